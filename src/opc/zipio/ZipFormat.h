#pragma once
// The constants of the ZIP format that the reader and the writer share: record signatures and
// lengths, general-purpose flags, methods, hosts, and the markers of zip64 values.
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

constexpr std::uint16_t msDosHost = 0;
constexpr std::uint16_t unixHost = 3;

// A 32-bit (or 16-bit) field of this value defers to the zip64 extra field or end record.
constexpr std::uint32_t zip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t zip64Marker16 = 0xFFFF;
constexpr std::uint16_t zip64ExtraTag = 0x0001;

} // namespace opc::zipio::format
