#pragma once
// The inflaters and input buffers of one archive's entry readers, kept from one entry to the
// next, so that reading a package of many parts does not make, and fault in, an inflate state
// (some 90 KB with ISA-L, 40 KB with zlib) and an input buffer for every part. Shared by the
// ArchiveReader and its entry readers that inflate (a reader may outlive the archive's reader
// while its package closes); owns what it keeps, at most a few. take and give may be called
// from any thread at once (the readers of one archive read on several threads); a lease taken
// is its reader's alone until given back.
#include <opc/zipio/Inflater.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace opc::zipio {

class InflaterPool {
public:
    // What one entry reader inflates with: the inflater, the buffer it takes its input from,
    // and room for the entry's local header while it is read (kept with its capacity).
    struct Lease {
        Inflater inflater;
        std::unique_ptr<unsigned char[]> input;
        std::size_t inputCapacity = 0;
        std::string header;
    };
    // The most bytes of a lease's input buffer: large enough for few reads of the source, small
    // enough for the allocator to keep out of mmap.
    static constexpr std::size_t mostInput = 64 * 1024;

    InflaterPool() = default;
    InflaterPool(InflaterPool const&) = delete;
    InflaterPool& operator=(InflaterPool const&) = delete;

    // An inflater started for a new stream, whatever its last one left, and an input buffer
    // for input bytes of the stream (at least 16 KiB, at most mostInput: many streams of small
    // entries open at once hold little more than they need): kept ones, or new ones; null when
    // memory runs out.
    std::unique_ptr<Lease> take(std::uint64_t input);
    // Keeps the lease, in any state, for a later take, or frees it when enough are kept.
    void give(std::unique_ptr<Lease> lease) noexcept;

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Lease>> kept;
};

} // namespace opc::zipio
