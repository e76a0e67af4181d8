#pragma once
// The reading side of the archive engine: an archive held in an ArchiveSource, its directory
// found from the end record, its entries read by EntryReaders that share the source. Data
// prepended to an archive (a self-extracting stub, say) is allowed for: offsets are counted
// from where the directory says the archive starts. Owned by the package; the entry readers
// it makes must not outlive it. open, readDirectory and checkLayout run on one thread;
// afterwards openEntry and openRawEntry may be called from several threads at once, since they
// only read what open and readDirectory set, the source reads by position (see ArchiveSource)
// and the entry readers' inflaters come from a pool that locks (see InflaterPool).
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/CentralDirectory.h>
#include <opc/zipio/DirectoryEnd.h>
#include <opc/zipio/EntryLayout.h>
#include <opc/zipio/EntryReader.h>
#include <opc/zipio/Failure.h>
#include <opc/zipio/InflaterPool.h>
#include <opc/zipio/LocalHeader.h>
#include <opc/zipio/ReadAhead.h>
#include <opc/zipio/StoredEntry.h>

#include <memory>
#include <string>

namespace opc::zipio {

class ArchiveReader {
public:
    // Never null: failure() is NotAnArchive (a source that cannot tell its length or holds no
    // end record), SplitArchive or Io when the source holds no archive to read.
    static std::unique_ptr<ArchiveReader> open(std::unique_ptr<ArchiveSource> source);
    // The failure of open or of readDirectory; once set, it stays.
    Failure failure() const { return why; }
    // The source's error of the system behind a failure (a read that failed, which may also
    // leave the end record unfound); the default code (0) otherwise.
    boost::system::error_code systemError() const noexcept;

    // Null when the directory lies outside the archive (DirectoryOutOfRange) or cannot be read
    // (Io). Only for an archive that opened.
    std::unique_ptr<CentralDirectory> readDirectory();
    // Whether the entries of the directory, gathered in the layout while it was walked, lie
    // apart before it (see EntryLayout). Only after readDirectory.
    Failure checkLayout(EntryLayout& layout);
    // Never null. The entry's data inflated and checked against the record, or its stored bytes
    // as they are; an entry reader whose failure() is set when the data cannot be reached:
    // Encrypted, UnsupportedMethod (not for raw bytes), the local header's failures, Io.
    std::unique_ptr<EntryReader> openEntry(DirectoryRecord const& record);
    std::unique_ptr<EntryReader> openRawEntry(DirectoryRecord const& record);
    // Where the entry's local header lies in the source, as far as its first read takes it (the
    // header with a short extra field): for a ReadAhead over the headers of several entries.
    ReadAhead::Span localHeaderSpan(DirectoryRecord const& record) const;
    // The entry's local header, read through another source over this archive's bytes (a
    // ReadAhead), and whether it can be copied as it stands, with its data and data descriptor
    // (see StoredEntry); the failures of opening the entry's stream, and Io where the data
    // descriptor cannot be read.
    Failure readStoredEntry(DirectoryRecord const& record, ArchiveSource& through, StoredEntry& entry);
    std::uint64_t sourceLength() const { return length; }
    ArchiveSource& source() { return *archiveSource; }

private:
    ArchiveReader(std::unique_ptr<ArchiveSource> source, std::uint64_t length, DirectoryEnd const& end, Failure why);
    std::unique_ptr<EntryReader> makeEntryReader(DirectoryRecord const& record, EntryReader::Delivery delivery);
    // The entry's local header read through the source, whole and parsed, and where it starts
    // (the stored bytes follow it). None, or BadLocalHeader when the header is not one or
    // disagrees with the record (see LocalHeader), DataPastTheEnd when it or the data lies
    // beyond the archive, Io.
    Failure readLocalHeader(DirectoryRecord const& record, ArchiveSource& through, std::uint64_t& headerOffset,
                            std::string& header, LocalHeader& parsed);

    std::unique_ptr<ArchiveSource> archiveSource;
    std::uint64_t length;
    DirectoryEnd end;
    Failure why;
    // Bytes before the archive proper, by which every recorded offset is shifted.
    std::uint64_t prefixLength = 0;
    // The inflate states and input buffers of the entry readers, reused from entry to entry;
    // shared with the readers, which may be destroyed after this reader when a package closes.
    std::shared_ptr<InflaterPool> inflaters = std::make_shared<InflaterPool>();
};

} // namespace opc::zipio
