#include <opc/zipio/FileSource.h>

#include <utility>

namespace opc::zipio {

std::unique_ptr<FileSource> FileSource::open(std::u16string const& path) {
    detail::FileHandle file = detail::FileHandle::openForReading(path);
    if (!file.valid())
        return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(std::move(file)));
}

FileSource::FileSource(detail::FileHandle file) : file(std::move(file)) {}

std::int64_t FileSource::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::int64_t const done = file.readAt(offset, buffer, size);
    if (done < 0)
        noteSystemError();
    return done;
}

bool FileSource::length(std::uint64_t& result) noexcept {
    if (file.size(result))
        return true;
    noteSystemError();
    return false;
}

} // namespace opc::zipio
