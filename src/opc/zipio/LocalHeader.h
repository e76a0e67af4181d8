#pragma once
// The local header in front of an entry's data, and its agreement with the entry's directory
// record: two views of one entry that let different tools see different files when they
// disagree, so the reader holds them to each other.
#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/EntryFields.h>

#include <string_view>

namespace opc::zipio {

struct LocalHeader : EntryFields {
    // Within the bytes parsed, valid as long as they are.
    std::string_view name;
    // A size deferred to the zip64 extra field that the field does not hold.
    bool zip64FieldMissing = false;
    // The extra field holds a zip64 block.
    bool hasZip64Field = false;
    // A 32-bit size field holds the marker that defers it to the zip64 block.
    bool sizesDeferred = false;
};

// Parses the whole header at the cursor; false when it is not one or does not fit.
bool parseLocalHeader(ByteCursor& cursor, LocalHeader& header);

// The name byte for byte and the method; and, unless the sizes follow the data in a data
// descriptor (bit 3), the CRC-32 and both sizes.
bool agrees(LocalHeader const& header, DirectoryRecord const& record);

} // namespace opc::zipio
