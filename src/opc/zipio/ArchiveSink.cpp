/*
 * Gives sinks their shared part: a copy loop that passes a source's bytes through the sink's own
 * write, and the error kept for systemError.
 */
#include <opc/zipio/ArchiveSink.h>

#include <opc/platform/NativeFile.h>

#include <algorithm>
#include <memory>
#include <new>

namespace opc::zipio {

namespace {
constexpr std::uint64_t copyBufferSize = 1 << 20;
} // namespace

ArchiveSink::~ArchiveSink() = default;

bool ArchiveSink::failWithSystemError() noexcept {
    lastError = detail::lastSystemError();
    return false;
}

bool ArchiveSink::canOverwrite() const noexcept { return true; }

bool ArchiveSink::copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow)
                                                unsigned char[std::min(length, copyBufferSize) + 1]);
    if (!buffer)
        return false;
    for (std::uint64_t done = 0; done < length;) {
        // A length of 2.5 MiB goes out as pieces of 1 MiB, 1 MiB and 0.5 MiB.
        auto const piece = static_cast<std::size_t>(std::min(length - done, copyBufferSize));
        if (!readFully(source, offset + done, buffer.get(), piece)) {
            // The read failed, not the sink, so the source's error is taken over for this sink's
            // systemError to report.
            lastError = source.systemError();
            return false;
        }
        if (!write(buffer.get(), piece))
            return false;
        done += piece;
    }
    return true;
}

} // namespace opc::zipio
