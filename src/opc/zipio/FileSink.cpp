#include <opc/zipio/FileSink.h>

#include <opc/zipio/FileSource.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace opc::zipio {

namespace {
constexpr std::size_t bufferSize = std::size_t(1) << 20;
constexpr std::size_t firstBufferSize = std::size_t(1) << 16;
} // namespace

std::unique_ptr<FileSink> FileSink::create(Storage& storage, std::u16string const& path) {
    std::unique_ptr<StorageFile> file = storage.createForWriting(path);
    if (!file)
        return nullptr;
    return std::unique_ptr<FileSink>(new FileSink(std::move(file)));
}

FileSink::FileSink(std::unique_ptr<StorageFile> file) : file(std::move(file)) {}

void FileSink::grow(std::size_t wanted) noexcept {
    if (buffer.size() >= bufferSize)
        return;
    std::size_t const size = std::min(bufferSize, std::max({wanted, 2 * buffer.size(), firstBufferSize}));
    try {
        buffer.resize(size);
    } catch (std::bad_alloc const&) {
        // The buffer in hand serves, flushed more often; with none, every write goes to the file.
    }
}

bool FileSink::flush() noexcept {
    if (buffered == 0)
        return true;
    if (!file->writeAt(flushed, buffer.data(), buffered))
        return failWithSystemError();
    flushed += buffered;
    buffered = 0;
    return true;
}

bool FileSink::write(void const* data, std::size_t size) noexcept {
    if (buffered + size > buffer.size())
        grow(buffered + size);
    if (buffered + size > buffer.size() && !flush())
        return false;
    if (size >= buffer.size()) {
        if (!file->writeAt(flushed, data, size))
            return failWithSystemError();
        flushed += size;
        return true;
    }
    std::memcpy(buffer.data() + buffered, data, size);
    buffered += size;
    return true;
}

bool FileSink::writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept {
    if (offset >= flushed && offset + size <= flushed + buffered) {
        std::memcpy(buffer.data() + (offset - flushed), data, size);
        return true;
    }
    return flush() && (file->writeAt(offset, data, size) || failWithSystemError());
}

bool FileSink::copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept {
    auto* other = dynamic_cast<FileSource*>(&source);
    if (other == nullptr)
        return ArchiveSink::copyFrom(source, offset, length);
    if (!flush())
        return false;
    std::uint64_t const copied = file->copyRangeFrom(other->file(), offset, length, flushed);
    flushed += copied;
    // Where the storage cannot copy (another file system, an older kernel), through the buffer.
    return copied == length || ArchiveSink::copyFrom(source, offset + copied, length - copied);
}

// The descriptor is closed here rather than by the destructor, so that a failing close (with
// --no-sync nothing else would see it) fails the archive.
bool FileSink::finish() noexcept {
    bool const flushed = flush();
    bool const closed = file->close();
    // The first failure's error is kept: a failed flush has noted its own.
    if (flushed && !closed)
        return failWithSystemError();
    return flushed && closed;
}

} // namespace opc::zipio
