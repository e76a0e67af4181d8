#pragma once
// Reads one entry of the source archive, decompressed, or in raw mode as stored. Each stream
// has an entry reader of its own, so streams of one package are read side by side, each from
// where it stopped. Owned by its part (or by the commit for raw copies); holds plain pointers
// to its part and to the package's archive reader. One thread at a time per stream; the
// streams of different parts may be read on different threads at once (see ZipPhysicalPackage).
#include <opc/interfaces/IPhysicalInputStream.h>

#include <cstdint>
#include <memory>

namespace opc::zipio {
class ArchiveReader;
class EntryReader;
} // namespace opc::zipio

namespace opc::zippackage {

class ZipPart;

class ZipInputStream : public interfaces::IPhysicalInputStream {
public:
    // Opens the entry at once; a failure leaves no stream. The archive is null when the package
    // has no source archive.
    ZipInputStream(zipio::ArchiveReader* archive, ZipPart& part, bool rawMode);
    ~ZipInputStream() override;

    void open() override;
    std::int64_t read(void* buffer, std::uint64_t size) override;
    bool eof() override;
    void close() override;

private:
    void openEntry();

    zipio::ArchiveReader* archive;
    ZipPart* part;
    bool rawMode;
    // Set while the entry is open.
    std::unique_ptr<zipio::EntryReader> entry;
    // A read has returned 0 since the entry was opened.
    bool atEnd;
};

} // namespace opc::zippackage
