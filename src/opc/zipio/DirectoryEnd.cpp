#include <opc/zipio/DirectoryEnd.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace opc::zipio {

namespace {

// An end record as found, with the disk numbers that tell a split archive.
struct Candidate {
    DirectoryEnd end;
    std::uint32_t thisDisk = 0;
    std::uint32_t directoryDisk = 0;
};

// The zip64 end record at recordAt, if it is one.
bool parseZip64End(ArchiveSource& source, std::uint64_t recordAt, Candidate& candidate) {
    std::vector<unsigned char> record(format::zip64EndRecordLength);
    if (!readFully(source, recordAt, record.data(), record.size()))
        return false;
    ByteCursor fields(record.data(), record.size());
    if (fields.u32() != format::zip64EndRecordSignature)
        return false;
    fields.u64(); // size of the rest of the record
    fields.u16(); // version made by
    fields.u16(); // version needed
    std::uint32_t const thisDisk = fields.u32();
    std::uint32_t const directoryDisk = fields.u32();
    fields.u64(); // entries on this disk
    std::uint64_t const entryCount = fields.u64();
    std::uint64_t const directorySize = fields.u64();
    std::uint64_t const directoryOffset = fields.u64();
    if (!fields.ok())
        return false;
    // The 16-bit disk numbers defer to these only where they hold the marker.
    if (candidate.thisDisk == format::zip64Marker16)
        candidate.thisDisk = thisDisk;
    if (candidate.directoryDisk == format::zip64Marker16)
        candidate.directoryDisk = directoryDisk;
    candidate.end.entryCount = entryCount;
    candidate.end.directorySize = directorySize;
    candidate.end.directoryOffset = directoryOffset;
    candidate.end.zip64 = true;
    candidate.end.directoryEndsAt = recordAt;
    return true;
}

// The zip64 end record that the locator just before the end record leads to: where the locator
// says, or, in an archive behind prepended data (whose offsets do not count that data), right
// before the locator.
bool readZip64End(ArchiveSource& source, std::uint64_t endRecordAt, Candidate& candidate) {
    if (endRecordAt < format::zip64LocatorLength)
        return false;
    std::uint64_t const locatorAt = endRecordAt - format::zip64LocatorLength;
    std::vector<unsigned char> locator(format::zip64LocatorLength);
    if (!readFully(source, locatorAt, locator.data(), locator.size()))
        return false;
    ByteCursor cursor(locator.data(), locator.size());
    if (cursor.u32() != format::zip64LocatorSignature)
        return false;
    cursor.u32(); // disk of the zip64 end record
    std::uint64_t const recordAt = cursor.u64();
    if (recordAt <= locatorAt && locatorAt - recordAt >= format::zip64EndRecordLength &&
        parseZip64End(source, recordAt, candidate))
        return true;
    return locatorAt >= format::zip64EndRecordLength &&
           parseZip64End(source, locatorAt - format::zip64EndRecordLength, candidate);
}

// The directory lies before its end records and starts with a directory record, or is empty
// and counts no entry. Offsets are shifted by the data prepended to the archive, as the reader
// shifts them.
bool directoryChecksOut(ArchiveSource& source, DirectoryEnd const& end) {
    if (end.directorySize > end.directoryEndsAt || end.directoryOffset > end.directoryEndsAt - end.directorySize)
        return false;
    if (end.directorySize == 0)
        return end.entryCount == 0;
    std::vector<unsigned char> signature(4);
    if (!readFully(source, end.directoryEndsAt - end.directorySize, signature.data(), signature.size()))
        return false;
    return ByteCursor(signature.data(), signature.size()).u32() == format::directoryRecordSignature;
}

} // namespace

Failure findDirectoryEnd(ArchiveSource& source, std::uint64_t archiveLength, DirectoryEnd& end) {
    std::uint64_t const tailLength = std::min(archiveLength, format::endSearchLength);
    if (tailLength < format::endRecordLength)
        return Failure::NotAnArchive;
    std::uint64_t const tailAt = archiveLength - tailLength;
    std::vector<unsigned char> tail(tailLength);
    if (!readFully(source, tailAt, tail.data(), tail.size()))
        return Failure::Io;
    // When no candidate's directory checks out, the last one is taken, and the directory walk
    // tells what is wrong with it. A candidate whose comment reaches the end of the file (or
    // runs past it, cut short) is the archive's own end record, unless it lies in the comment of
    // an earlier one: when its directory does not check out, only such an earlier one may stand
    // in for it, and none that lies in the data (an archive stored in a part); else it is
    // taken, its damage reported.
    std::optional<DirectoryEnd> last;
    std::optional<DirectoryEnd> endOfFile;
    for (std::size_t at = tail.size() - format::endRecordLength + 1; at-- > 0;) {
        ByteCursor cursor(tail.data() + at, tail.size() - at);
        if (cursor.u32() != format::endRecordSignature)
            continue;
        Candidate candidate;
        candidate.thisDisk = cursor.u16();
        candidate.directoryDisk = cursor.u16();
        cursor.u16(); // entries on this disk
        candidate.end.entryCount = cursor.u16();
        candidate.end.directorySize = cursor.u32();
        candidate.end.directoryOffset = cursor.u32();
        // A comment that runs past the end of the file was cut short, and is no reason to
        // look for another end record further back.
        std::uint16_t const commentLength = cursor.u16();
        if (!cursor.ok())
            continue;
        bool const commentReachesTheEnd = commentLength >= cursor.remaining();
        if (endOfFile && !commentReachesTheEnd)
            continue;
        candidate.end.directoryEndsAt = tailAt + at;
        Candidate zip64 = candidate;
        bool const hasZip64 = readZip64End(source, tailAt + at, zip64);
        // Split archives are not supported, and their last piece is no archive of its own.
        Candidate const& disks = hasZip64 ? zip64 : candidate;
        if (disks.thisDisk != 0 || disks.directoryDisk != 0)
            return Failure::SplitArchive;
        // The zip64 view first; the plain one where a locator was found by chance.
        for (Candidate const* view : {hasZip64 ? &zip64 : nullptr, &candidate}) {
            if (view != nullptr && directoryChecksOut(source, view->end)) {
                end = view->end;
                return Failure::None;
            }
        }
        if (commentReachesTheEnd && !endOfFile)
            endOfFile = disks.end;
        if (!last)
            last = disks.end;
    }
    if (!last)
        return Failure::NotAnArchive;
    end = endOfFile ? *endOfFile : *last;
    return Failure::None;
}

} // namespace opc::zipio
