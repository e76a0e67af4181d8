#pragma once
// Writes small archives of stored entries byte by byte, with control over the fields that
// other writers get wrong or use rarely: counts that wrap, zip64 fields that are not needed,
// zip64 end records, comments, data prepended to the archive, encryption flags, data
// descriptors, local extra fields.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace opc::test {

struct HandBuiltEntry {
    HandBuiltEntry(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}

    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    // The central record's sizes, or its local header offset, are 0xFFFFFFFF and their true
    // values sit in a zip64 extra field.
    bool zip64Sizes = false;
    bool zip64Offset = false;
    // A zip64 extra field is marked as needed but left out.
    bool zip64FieldMissing = false;
    std::string comment;
    // As streaming writers do: the local header's CRC and sizes are 0 and follow the data in a
    // data descriptor (flag bit 3), with its signature or without.
    bool dataDescriptor = false;
    bool descriptorSignature = true;
    // The local header's extra field (a time stamp, say), which the central record lacks.
    std::string localExtra;
};

struct HandBuiltLayout {
    // The end record's count, when not the number of entries (taken modulo 65,536).
    std::optional<std::uint64_t> declaredCount;
    bool zip64EndRecord = false;
    std::string archiveComment;
    std::string prefix;
    // Added to the directory size recorded in the end records.
    std::int64_t directorySizeError = 0;
};

std::string handBuiltArchive(std::vector<HandBuiltEntry> const& entries, HandBuiltLayout const& layout = {});

} // namespace opc::test
