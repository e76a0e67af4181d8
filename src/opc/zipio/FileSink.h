#pragma once
// An archive written into a new file of the local disk, through a buffer of 1 MiB, positionally,
// so that local headers are completed in the buffer where they still are, and ranges of
// another file are copied inside the kernel where it can. Owns its descriptor.
#include <opc/platform/FileHandle.h>
#include <opc/zipio/ArchiveSink.h>

#include <memory>
#include <string>
#include <vector>

namespace opc::zipio {

class FileSink : public ArchiveSink {
public:
    // Null when the file cannot be created.
    static std::unique_ptr<FileSink> create(std::u16string const& path);

    bool write(void const* data, std::size_t size) noexcept override;
    bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept override;
    bool copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept override;
    bool finish() noexcept override;
    boost::system::error_code systemError() const noexcept override { return error; }

private:
    explicit FileSink(detail::FileHandle file);
    bool flush() noexcept;
    // Keeps the system's error of the call that just failed, the first one only; false.
    bool failed() noexcept;

    detail::FileHandle file;
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t buffered = 0;
    // Bytes already in the file; the buffer holds the ones after them.
    std::uint64_t flushed = 0;
    boost::system::error_code error;
};

} // namespace opc::zipio
