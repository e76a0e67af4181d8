#include <opc/zipio/DirectoryEnd.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <vector>

namespace opc::zipio {

namespace {

bool readExactly(ArchiveSource& source, std::uint64_t offset, std::vector<unsigned char>& bytes) {
    return source.readAt(offset, bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

// The zip64 end record that the locator just before the end record points at, if it is one.
bool readZip64End(ArchiveSource& source, std::uint64_t endRecordAt, DirectoryEnd& end) {
    if (endRecordAt < format::zip64LocatorLength)
        return false;
    std::uint64_t const locatorAt = endRecordAt - format::zip64LocatorLength;
    std::vector<unsigned char> locator(format::zip64LocatorLength);
    if (!readExactly(source, locatorAt, locator))
        return false;
    ByteCursor cursor(locator.data(), locator.size());
    if (cursor.u32() != format::zip64LocatorSignature)
        return false;
    cursor.u32(); // disk of the zip64 end record
    std::uint64_t const recordAt = cursor.u64();
    if (recordAt > locatorAt || locatorAt - recordAt < format::zip64EndRecordLength)
        return false;
    std::vector<unsigned char> record(format::zip64EndRecordLength);
    if (!readExactly(source, recordAt, record))
        return false;
    ByteCursor fields(record.data(), record.size());
    if (fields.u32() != format::zip64EndRecordSignature)
        return false;
    fields.u64(); // size of the rest of the record
    fields.u16(); // version made by
    fields.u16(); // version needed
    fields.u32(); // this disk
    fields.u32(); // disk of the directory
    fields.u64(); // entries on this disk
    end.entryCount = fields.u64();
    end.directorySize = fields.u64();
    end.directoryOffset = fields.u64();
    end.zip64 = true;
    end.directoryEndsAt = recordAt;
    return fields.ok();
}

} // namespace

bool findDirectoryEnd(ArchiveSource& source, std::uint64_t archiveLength, DirectoryEnd& end) {
    std::uint64_t const tailLength = std::min(archiveLength, format::endSearchLength);
    if (tailLength < format::endRecordLength)
        return false;
    std::uint64_t const tailAt = archiveLength - tailLength;
    std::vector<unsigned char> tail(tailLength);
    if (!readExactly(source, tailAt, tail))
        return false;
    // The last signature whose record, comment included, fits before the end.
    for (std::size_t at = tail.size() - format::endRecordLength + 1; at-- > 0;) {
        ByteCursor cursor(tail.data() + at, tail.size() - at);
        if (cursor.u32() != format::endRecordSignature)
            continue;
        cursor.u16(); // this disk
        cursor.u16(); // disk of the directory
        cursor.u16(); // entries on this disk
        end.entryCount = cursor.u16();
        end.directorySize = cursor.u32();
        end.directoryOffset = cursor.u32();
        std::uint16_t const commentLength = cursor.u16();
        if (!cursor.ok() || commentLength > cursor.remaining())
            continue;
        end.zip64 = false;
        end.directoryEndsAt = tailAt + at;
        DirectoryEnd zip64 = end;
        if (readZip64End(source, tailAt + at, zip64))
            end = zip64;
        return true;
    }
    return false;
}

} // namespace opc::zipio
