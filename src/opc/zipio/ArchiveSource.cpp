/*
 * Keeps a source's last error as a bare atomic int and builds exact-size reads on readAt.
 */
#include <opc/zipio/ArchiveSource.h>

#include <opc/platform/NativeFile.h>

namespace opc::zipio {

ArchiveSource::~ArchiveSource() = default;

boost::system::error_code ArchiveSource::systemError() const noexcept {
    return boost::system::error_code(lastError.load(), boost::system::system_category());
}

void ArchiveSource::noteSystemError() noexcept { lastError = detail::lastSystemError().value(); }

bool readFully(ArchiveSource& source, std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    // A short count and the -1 of a failure both differ from size.
    return source.readAt(offset, buffer, size) == static_cast<std::int64_t>(size);
}

} // namespace opc::zipio
