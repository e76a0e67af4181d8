#pragma once
// The rules of the ZIP format that the reader, the writer, the package and the tool share, each
// in one place (as Go keeps them in struct.go): record signatures and lengths, general-purpose
// flags and the deflate level they tell, methods, hosts, when a value needs zip64, and the
// MS-DOS date in both directions.
#include <cstdint>

namespace opc::zipio::format {

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t directoryRecordSignature = 0x02014b50;
constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t dataDescriptorSignature = 0x08074b50;

constexpr std::uint64_t localHeaderLength = 30;
constexpr std::uint64_t directoryRecordLength = 46;
constexpr std::uint64_t endRecordLength = 22;
constexpr std::uint64_t zip64EndRecordLength = 56;
constexpr std::uint64_t zip64LocatorLength = 20;
// The end record and the longest comment it can carry.
constexpr std::uint64_t endSearchLength = endRecordLength + 0xFFFF;

constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t dataDescriptorFlag = 0x0008;
constexpr std::uint16_t utf8NameFlag = 0x0800;

constexpr std::uint16_t stored = 0;
constexpr std::uint16_t deflated = 8;
constexpr bool isSupportedMethod(std::uint32_t method) { return method == stored || method == deflated; }

// zlib's numbering of deflate levels, which the library's settings keep: 1 is the fastest (the
// Fast compression type), -1 zlib's default (Normal), 0 no compression.
constexpr int fastestLevel = 1;
constexpr int defaultLevel = -1;

// Bits 1 and 2 of a deflated entry's flags tell the compression level it was written at.
constexpr std::uint16_t levelFlagsMask = 0x0006;
constexpr std::uint16_t maximumLevelFlags = 0x0002;
constexpr std::uint16_t fastLevelFlags = 0x0004;
constexpr std::uint16_t superFastLevelFlags = 0x0006;
// zlib's levels (-1 its default): 8 and 9 are maximum, 2 fast, 1 super fast, others normal.
constexpr std::uint16_t levelFlags(int level) {
    return level == 8 || level == 9 ? maximumLevelFlags
           : level == 2             ? fastLevelFlags
           : level == 1             ? superFastLevelFlags
                                    : 0;
}
// The level that the flags tell, as a reader takes it.
constexpr int levelOfFlags(std::uint16_t flags) {
    switch (flags & levelFlagsMask) {
    case maximumLevelFlags:
        return 9;
    case fastLevelFlags:
        return 2;
    case superFastLevelFlags:
        return 1;
    default:
        return 6;
    }
}

constexpr std::uint16_t msDosHost = 0;
constexpr std::uint16_t unixHost = 3;

// A 32-bit (or 16-bit) field of this value defers to the zip64 extra field or end record.
constexpr std::uint32_t zip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t zip64Marker16 = 0xFFFF;
constexpr std::uint16_t zip64ExtraTag = 0x0001;
// The registered data-stream-alignment field, which readers skip: a 16-bit alignment (1, none)
// and padding. It fills the bytes that a local header reserved for zip64 fields it did not need.
constexpr std::uint16_t alignmentExtraTag = 0xa11e;
constexpr std::uint16_t noAlignment = 1;

// A size or offset that its 32-bit field cannot hold (the marker itself included).
constexpr bool needsZip64(std::uint64_t value) { return value >= zip64Marker32; }
// An entry count that the end record's 16-bit fields cannot hold.
constexpr bool countNeedsZip64(std::uint64_t count) { return count >= zip64Marker16; }
// An entry whose sizes need zip64 fields in its local header.
constexpr bool entryNeedsZip64(std::uint64_t compressedSize, std::uint64_t uncompressedSize) {
    return needsZip64(compressedSize) || needsZip64(uncompressedSize);
}
// The 32-bit field of a value: the value, or the marker that defers it to the zip64 field.
constexpr std::uint32_t field32(std::uint64_t value) {
    return needsZip64(value) ? zip64Marker32 : static_cast<std::uint32_t>(value);
}

constexpr std::uint16_t versionNeeded = 20;
constexpr std::uint16_t versionNeededZip64 = 45;

// An MS-DOS date and time, field by field: the full year (1980 to 2107), the month counted
// from 0, the second in steps of two.
struct DateFields {
    std::uint32_t year = 1980;
    std::uint32_t month = 0;
    std::uint32_t day = 1;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
};

constexpr DateFields fromMsDos(std::uint16_t date, std::uint16_t time) {
    DateFields fields;
    fields.second = 2u * (time & 0x1Fu);
    fields.minute = (time >> 5) & 0x3Fu;
    fields.hour = time >> 11u;
    fields.day = date & 0x1Fu;
    fields.month = ((date >> 5) & 0x0Fu) - 1u;
    fields.year = (date >> 9u) + 1980u;
    return fields;
}

// The date in its high 16 bits, the time in its low ones. Years before 1980 cannot be stored;
// two-digit years from 80 on are taken as 19xx. Fields out of their range spill into the next,
// as they always have in this format's writers.
constexpr std::uint32_t toMsDos(DateFields const& fields) {
    std::uint32_t year = fields.year;
    if (year >= 1980)
        year -= 1980;
    else if (year >= 80)
        year -= 80;
    return ((fields.day + 32 * (fields.month + 1) + 512 * year) << 16) |
           (fields.second / 2 + 32 * fields.minute + 2048 * fields.hour);
}

} // namespace opc::zipio::format
