#pragma once
// An archive in a file of a storage, read positionally through one open file (pread, or
// ReadFile at an offset, on the disk), so that any number of entry readers share it without
// seeking and without a lock, also on several threads at once. Owns the file.
#include <opc/platform/Storage.h>
#include <opc/zipio/ArchiveSource.h>

#include <memory>
#include <string>

namespace opc::zipio {

class FileSource : public ArchiveSource {
public:
    // Null when the file cannot be opened for reading.
    static std::unique_ptr<FileSource> open(Storage& storage, std::u16string const& path);

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;
    // For copies of byte ranges by the storage.
    StorageFile& file() { return *opened; }

private:
    explicit FileSource(std::unique_ptr<StorageFile> file);

    std::unique_ptr<StorageFile> opened;
};

} // namespace opc::zipio
