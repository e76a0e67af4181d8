#pragma once
// An archive written into a new file of a storage, through a buffer that grows with what is
// written up to 1 MiB (a small archive never takes more than it needs), positionally, so
// that local headers are completed in the buffer where they still are, and ranges of another
// file are copied by the storage where it can (inside the kernel, on the disk). Owns its file.
#include <opc/platform/Storage.h>
#include <opc/zipio/ArchiveSink.h>

#include <memory>
#include <string>
#include <vector>

namespace opc::zipio {

class FileSink : public ArchiveSink {
public:
    // Null when the file cannot be created.
    static std::unique_ptr<FileSink> create(Storage& storage, std::u16string const& path);

    bool write(void const* data, std::size_t size) noexcept override;
    bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept override;
    bool copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept override;
    bool finish() noexcept override;

private:
    explicit FileSink(std::unique_ptr<StorageFile> file);
    bool flush() noexcept;
    // Makes room for at least wanted bytes where it can, within the largest buffer.
    void grow(std::size_t wanted) noexcept;

    std::unique_ptr<StorageFile> file;
    std::vector<unsigned char> buffer;
    std::size_t buffered = 0;
    // Bytes already in the file; the buffer holds the ones after them.
    std::uint64_t flushed = 0;
};

} // namespace opc::zipio
