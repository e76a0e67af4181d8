/*
 * Provides the exact-length read: a short count and -1 both fail its comparison.
 */
#include <opc/zipio/ArchiveSource.h>

namespace opc::zipio {

ArchiveSource::~ArchiveSource() = default;

bool readFully(ArchiveSource& source, std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    return source.readAt(offset, buffer, size) == static_cast<std::int64_t>(size);
}

} // namespace opc::zipio
