/*
 * Wraps one open storage file as an archive source: reads and length queries go straight to it,
 * and a failure has the system's error noted before the caller hears of it.
 */
#include <opc/zipio/FileSource.h>

#include <utility>

namespace opc::zipio {

std::unique_ptr<FileSource> FileSource::open(Storage& storage, std::u16string const& path) {
    std::unique_ptr<StorageFile> file = storage.openForReading(path);
    if (!file)
        return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(std::move(file)));
}

FileSource::FileSource(std::unique_ptr<StorageFile> file) : opened(std::move(file)) {}

std::int64_t FileSource::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::int64_t const done = opened->readAt(offset, buffer, size);
    // Only a negative count is a failure; a short one is returned as it is.
    if (done < 0)
        noteSystemError();
    return done;
}

bool FileSource::length(std::uint64_t& result) noexcept {
    if (opened->size(result))
        return true;
    noteSystemError();
    return false;
}

} // namespace opc::zipio
