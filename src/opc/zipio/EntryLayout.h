#pragma once
// Where the entries of an archive lie (local header, data, data descriptor), gathered during the
// directory walk and checked once it ends: each between the archive's start and its directory,
// apart from every other. Entries that share bytes (each quoting the next ones' local headers, all
// ending in one shared run of deflated data) inflate without bound; apart, all of them together
// inflate to at most about 1,032 times the archive's size. Owns its list; one thread.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/EntryFields.h>
#include <opc/zipio/Failure.h>

#include <cstdint>
#include <vector>

namespace opc::zipio {

class EntryLayout {
public:
    // Room for that many entries, added without moving the list.
    void reserve(std::size_t entries);
    void add(DirectoryRecord const& record);
    // OverlappingEntries when two entries share a byte, or one reaches into the directory or
    // past it; Io when the source cannot be read; None otherwise. archiveStart: where the
    // archive's own bytes begin in the source (after any prepended data); directoryOffset: where
    // the directory begins, counted from there. The local headers are read in order of position,
    // one read for each run of them that lie within a page of each other (up to 64 KiB): as many
    // reads as entries at most, and about as many bytes as those headers and the short gaps
    // between them, however large the data.
    // O(n log n) in the number of entries.
    Failure check(ArchiveSource& source, std::uint64_t archiveStart, std::uint64_t directoryOffset);

private:
    struct Entry {
        std::uint64_t offset;
        std::uint64_t nameLength;
        // The record's CRC-32 and sizes, against which a data descriptor is recognised.
        EntryFields fields;
    };
    std::vector<Entry> entries;
};

} // namespace opc::zipio
