#pragma once
// An archive in a file of the local disk, read positionally through one descriptor (pread, or
// ReadFile at an offset), so that any number of entry readers share it without seeking and
// without a lock, also on several threads at once.
#include <opc/platform/FileHandle.h>
#include <opc/zipio/ArchiveSource.h>

#include <memory>
#include <string>

namespace opc::zipio {

class FileSource : public ArchiveSource {
public:
    // Null when the file cannot be opened for reading.
    static std::unique_ptr<FileSource> open(std::u16string const& path);

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;
    // For copies of byte ranges inside the kernel.
    detail::FileHandle& handle() { return file; }

private:
    explicit FileSource(detail::FileHandle file);

    detail::FileHandle file;
};

} // namespace opc::zipio
