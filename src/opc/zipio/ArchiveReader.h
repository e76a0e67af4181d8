#pragma once
// The reading side of the archive engine: an archive held in an ArchiveSource, its directory
// found from the end record, its entries read by EntryReaders that share the source. Data
// prepended to an archive (a self-extracting stub, say) is allowed for: offsets are counted
// from where the directory says the archive starts. Owned by the package; the entry readers
// it makes must not outlive it. One thread at a time.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/CentralDirectory.h>
#include <opc/zipio/DirectoryEnd.h>
#include <opc/zipio/EntryReader.h>

#include <memory>
#include <string>

namespace opc::zipio {

class ArchiveReader {
public:
    // Null when the source cannot tell its length or holds no end record.
    static std::unique_ptr<ArchiveReader> open(std::unique_ptr<ArchiveSource> source);

    // Null when the directory lies outside the archive or cannot be read.
    std::unique_ptr<CentralDirectory> readDirectory();
    // Null when the entry's data cannot be reached: an encrypted entry, a method that cannot
    // be inflated, a local header that is not one or disagrees with the record, or data past
    // the end of the archive.
    std::unique_ptr<EntryReader> openEntry(DirectoryRecord const& record, bool raw);
    // The entry's local header, whole, and where it starts (the stored bytes follow it); false
    // when the header is not one, disagrees with the record (see LocalHeader) or the bytes lie
    // outside the archive.
    bool readLocalHeader(DirectoryRecord const& record, std::uint64_t& headerOffset, std::string& header);
    ArchiveSource& source() { return *archiveSource; }

private:
    ArchiveReader(std::unique_ptr<ArchiveSource> source, std::uint64_t length, DirectoryEnd const& end);

    std::unique_ptr<ArchiveSource> archiveSource;
    std::uint64_t length;
    DirectoryEnd end;
    // Bytes before the archive proper, by which every recorded offset is shifted.
    std::uint64_t prefixLength = 0;
};

} // namespace opc::zipio
