/*
 * Decodes the record in front of an entry's data and compares it with what the directory says of
 * the same entry. Parsing replaces 32-bit sizes that are only markers with their 64-bit values. A
 * value that cannot be found does not fail the parse: it is noted in a flag, which the comparison
 * weighs later.
 */
#include <opc/zipio/LocalHeader.h>

#include <opc/zipio/ExtraField.h>
#include <opc/zipio/ZipFormat.h>

namespace opc::zipio {

namespace {

// The local zip64 extra field holds both sizes, uncompressed first, when either is deferred;
// writers that put only the deferred ones there are read too.
bool resolveZip64(ByteCursor extra, LocalHeader& header) {
    bool const uncompressed = header.uncompressedSize == format::zip64Marker32;
    bool const compressed = header.compressedSize == format::zip64Marker32;
    if (!uncompressed && !compressed)
        return true;
    ByteCursor block(nullptr, 0);
    if (!findExtraBlock(extra, format::zip64ExtraTag, block))
        return false;
    // Sixteen bytes hold both sizes, so the first is read past even when it is not wanted: with
    // only the compressed size deferred, 16 bytes give it from the second value, 8 bytes from the
    // first.
    bool const both = block.remaining() >= 16;
    if (uncompressed || both) {
        std::uint64_t const value = block.u64();
        if (uncompressed)
            header.uncompressedSize = value;
    }
    if (compressed || both) {
        std::uint64_t const value = block.u64();
        if (compressed)
            header.compressedSize = value;
    }
    return block.ok();
}

} // namespace

bool parseLocalHeader(ByteCursor& cursor, LocalHeader& header) {
    if (cursor.u32() != format::localHeaderSignature || !cursor.ok())
        return false;
    readEntryFields(cursor, header);
    std::uint16_t const nameLength = cursor.u16();
    std::uint16_t const extraLength = cursor.u16();
    header.name = cursor.textInPlace(nameLength);
    ByteCursor const extra = cursor.take(extraLength);
    if (!cursor.ok())
        return false;
    // Noted before resolveZip64 runs, since that overwrites the markers looked for here.
    header.sizesDeferred = header.compressedSize == format::zip64Marker32 ||
                           header.uncompressedSize == format::zip64Marker32;
    header.zip64FieldMissing = !resolveZip64(extra, header);
    ByteCursor block(nullptr, 0);
    // Searched for again because resolveZip64 returns before looking when neither size is
    // deferred.
    header.hasZip64Field = findExtraBlock(extra, format::zip64ExtraTag, block);
    return true;
}

bool agrees(LocalHeader const& header, DirectoryRecord const& record) {
    if (header.name != record.name || header.method != record.method)
        return false;
    if ((header.flags & format::dataDescriptorFlag) != 0)
        return true;
    return !header.zip64FieldMissing && header.crc == record.crc && header.compressedSize == record.compressedSize &&
           header.uncompressedSize == record.uncompressedSize;
}

} // namespace opc::zipio
