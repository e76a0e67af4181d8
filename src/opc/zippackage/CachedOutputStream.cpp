#include <opc/zippackage/CachedOutputStream.h>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

namespace opc::zippackage {

CachedOutputStream::CachedOutputStream(zipFile archive, boost::recursive_mutex* writeMutex, ZipPart* part)
    : ZipOutputStream(archive, writeMutex, part, false, false), closed(false) {}

CachedOutputStream::~CachedOutputStream() = default;

std::uint64_t CachedOutputStream::write(void const* buffer, std::uint64_t size) {
    if (closed || size == 0)
        return 0;
    auto const* bytes = static_cast<unsigned char const*>(buffer);
    chunks.push_back(boost::make_shared<std::vector<unsigned char>>(bytes, bytes + size));
    return size;
}

bool CachedOutputStream::isClosed() { return closed; }

void CachedOutputStream::flush() {}

void CachedOutputStream::close() {
    if (closed)
        return;
    closed = true;
    boost::unique_lock<boost::recursive_mutex> lock(*writeMutex);
    ZipOutputStream::openEntry();
    try {
        transfer();
    } catch (...) {
        // Complete the entry now, so that no later operation silently finishes a truncated one
        // and the package stops designating this stream as its current output.
        try {
            ZipOutputStream::close();
        } catch (...) {
        }
        throw;
    }
    ZipOutputStream::close();
}

void CachedOutputStream::transfer() {
    for (auto const& chunk : chunks)
        ZipOutputStream::write(chunk->data(), chunk->size());
    chunks.clear();
}

} // namespace opc::zippackage
