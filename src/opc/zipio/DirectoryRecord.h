#pragma once
// One record of the central directory: what the catalogue needs of an entry and what a reader
// needs to reach its data. Values deferred to the zip64 extra field are resolved on parsing.
#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/EntryFields.h>
#include <opc/zipio/Failure.h>

#include <cstdint>
#include <string>

namespace opc::zipio {

struct DirectoryRecord : EntryFields {
    std::uint16_t versionMadeBy = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    // From the start of the archive's own bytes (after any data prepended to the archive).
    std::uint64_t localHeaderOffset = 0;
    std::string name;

    std::uint16_t host() const { return static_cast<std::uint16_t>(versionMadeBy >> 8); }
    bool isEncrypted() const;
};

// Parses the record at the cursor and moves past it; the extra field and the comment are read
// only for the zip64 values. MalformedRecord for bytes that are not a directory record or one
// that does not fit the bytes left; Zip64FieldMissing when a value marked as deferred is missing
// from the zip64 extra field.
Failure parseDirectoryRecord(ByteCursor& cursor, DirectoryRecord& record);

} // namespace opc::zipio
