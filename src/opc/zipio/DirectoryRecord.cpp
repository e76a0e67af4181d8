#include <opc/zipio/DirectoryRecord.h>

#include <opc/zipio/ExtraField.h>
#include <opc/zipio/ZipFormat.h>

namespace opc::zipio {

bool DirectoryRecord::isEncrypted() const { return (flags & format::encryptedFlag) != 0; }

namespace {

// The zip64 extra field holds, in this order, exactly the values whose 32-bit field carries the
// marker: uncompressed size, compressed size, local header offset (the disk number after them
// is of no use to a single-file archive).
bool resolveZip64(ByteCursor extra, DirectoryRecord& record) {
    bool const uncompressed = record.uncompressedSize == format::zip64Marker32;
    bool const compressed = record.compressedSize == format::zip64Marker32;
    bool const offset = record.localHeaderOffset == format::zip64Marker32;
    if (!uncompressed && !compressed && !offset)
        return true;
    ByteCursor block(nullptr, 0);
    if (!findExtraBlock(extra, format::zip64ExtraTag, block))
        return false;
    if (uncompressed)
        record.uncompressedSize = block.u64();
    if (compressed)
        record.compressedSize = block.u64();
    if (offset)
        record.localHeaderOffset = block.u64();
    return block.ok();
}

} // namespace

Failure parseDirectoryRecord(ByteCursor& cursor, DirectoryRecord& record) {
    if (cursor.u32() != format::directoryRecordSignature || !cursor.ok())
        return Failure::MalformedRecord;
    record.versionMadeBy = cursor.u16();
    readEntryFields(cursor, record);
    std::uint16_t const nameLength = cursor.u16();
    std::uint16_t const extraLength = cursor.u16();
    std::uint16_t const commentLength = cursor.u16();
    cursor.u16(); // disk number start
    record.internalAttributes = cursor.u16();
    record.externalAttributes = cursor.u32();
    record.localHeaderOffset = cursor.u32();
    cursor.text(nameLength, record.name);
    ByteCursor const extra = cursor.take(extraLength);
    cursor.take(commentLength);
    if (!cursor.ok())
        return Failure::MalformedRecord;
    return resolveZip64(extra, record) ? Failure::None : Failure::Zip64FieldMissing;
}

} // namespace opc::zipio
