#pragma once
// An output stream that keeps the part's bytes in memory and writes its entry only inside its
// own close. The close compresses the bytes on the calling thread, releasing them as it goes,
// and holds the package's write mutex only to write the finished entry raw, with its CRC and
// sizes. So any number of parts can be written at once and their closes compress in parallel;
// entries follow the order in which the closes take the lock. write touches only this stream's
// chunks (one thread at a time per stream).
#include <opc/zippackage/ZipOutputStream.h>

#include <list>
#include <memory>
#include <vector>

namespace opc::zippackage {

class CachedOutputStream : public ZipOutputStream {
public:
    CachedOutputStream(zipio::ArchiveWriter* archive, boost::recursive_mutex* writeMutex, ZipPart* part);
    // Bytes of a stream destroyed before close are dropped.
    ~CachedOutputStream() override;

    std::uint64_t write(void const* buffer, std::uint64_t size) override;
    bool isClosed() override;
    void flush() override;
    void close() override;

private:
    using Chunk = std::vector<unsigned char>;
    // The entry's stored bytes, its CRC-32 and size, and whether the compressor took it for text.
    struct Prepared {
        std::list<Chunk> stored;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        bool text = false;
    };
    Prepared prepare();
    void writePrepared(Prepared const& entry);

    std::list<Chunk> chunks;
    bool closed;
};

} // namespace opc::zippackage
