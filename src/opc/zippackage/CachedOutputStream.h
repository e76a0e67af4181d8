#pragma once
// An output stream that keeps the part's bytes in memory and writes its entry only inside its
// own close, holding the package's write mutex for the whole transfer. So any number of parts
// can be written at once: write touches only this stream's chunks (one thread at a time per
// stream), and closes on different threads are serialised in the order they take the lock.
#include <opc/zippackage/ZipOutputStream.h>

#include <boost/shared_ptr.hpp>

#include <list>
#include <vector>

namespace opc::zippackage {

class CachedOutputStream : public ZipOutputStream {
public:
    CachedOutputStream(zipFile archive, boost::recursive_mutex* writeMutex, ZipPart* part);
    // Bytes of a stream destroyed before close are dropped.
    ~CachedOutputStream() override;

    std::uint64_t write(void const* buffer, std::uint64_t size) override;
    bool isClosed() override;
    void flush() override;
    void close() override;

private:
    void transfer();

    std::list<boost::shared_ptr<std::vector<unsigned char>>> chunks;
    bool closed;
};

} // namespace opc::zippackage
