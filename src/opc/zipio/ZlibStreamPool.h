#pragma once
// zlib's raw deflate streams kept from one entry to the next, so that the state of each (some
// 270 KB: window, hash chains, pending output) is reset instead of freed and allocated again:
// freed, it often lies on top of the heap, which the allocator then gives back to the system,
// and the next entry's first touch of it faults every page in again, which can cost more than
// deflating a small part. Owns the streams it keeps, a few, until the process ends. Any thread.
#include <zlib.h>

#include <memory>
#include <mutex>
#include <vector>

namespace opc::zipio {

class ZlibStreamPool {
public:
    static ZlibStreamPool& instance();

    ZlibStreamPool() = default;
    ~ZlibStreamPool();
    ZlibStreamPool(ZlibStreamPool const&) = delete;
    ZlibStreamPool& operator=(ZlibStreamPool const&) = delete;

    // A stream ready to deflate at the level from its start: one kept for that level and reset,
    // or a new one; null when zlib cannot start one (memory).
    std::unique_ptr<z_stream> take(int level);
    // Keeps a started stream, in any state, for a later take at its level, or ends it.
    void give(std::unique_ptr<z_stream> stream, int level);

private:
    struct Kept {
        int level = 0;
        std::unique_ptr<z_stream> stream;
    };

    std::mutex mutex;
    std::vector<Kept> kept;
};

} // namespace opc::zipio
