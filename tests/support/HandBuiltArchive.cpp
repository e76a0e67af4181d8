/*
 * Lays out a ZIP archive number by number: local headers with their data, then the central
 * directory, then the optional zip64 records and the end record. The first loop notes where each
 * local header starts, and the second writes those offsets into the central records. Entries are
 * stored uncompressed, so one length serves for both size fields.
 */
#include "HandBuiltArchive.h"

#include <zlib.h>

#include <initializer_list>

namespace opc::test {

namespace {

struct Field {
    std::uint64_t value;
    int width;
};

// Appends each value in the given number of bytes, lowest first, and drops what does not fit:
// 0x12345 in width 2 becomes 45 23.
void put(std::string& bytes, std::initializer_list<Field> fields) {
    for (Field const& field : fields)
        for (int k = 0; k < field.width; ++k)
            bytes.push_back(static_cast<char>((field.value >> (8 * k)) & 0xFF));
}

// In a 32-bit size or offset field this value sends the reader to the zip64 data for the real one.
constexpr std::uint64_t marker = 0xFFFFFFFF;

} // namespace

std::string handBuiltArchive(std::vector<HandBuiltEntry> const& entries, HandBuiltLayout const& layout) {
    std::string archive;
    std::vector<std::uint64_t> offsets;
    for (HandBuiltEntry const& entry : entries) {
        // Offsets count from the start of the archive proper. The prefix is added only on return,
        // so with a prefix of 10 bytes the first header sits at 10 while its recorded offset is 0.
        offsets.push_back(archive.size());
        auto const crc = crc32(0, reinterpret_cast<Bytef const*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
        std::uint64_t const flags = entry.flags | (entry.dataDescriptor ? 0x0008u : 0u);
        // A factor: 0 blanks the CRC and sizes in the local header when a descriptor follows the
        // data, 1 keeps them.
        std::uint64_t const deferred = entry.dataDescriptor ? 0 : 1;
        put(archive, {{0x04034b50, 4}, {20, 2}, {flags, 2}, {0, 2}, {0, 2}, {0x21, 2}, {crc * deferred, 4},
                      {entry.data.size() * deferred, 4}, {entry.data.size() * deferred, 4}, {entry.name.size(), 2},
                      {entry.localExtra.size(), 2}});
        archive += entry.name + entry.localExtra + entry.data;
        if (entry.dataDescriptor) {
            if (entry.descriptorSignature)
                put(archive, {{0x08074b50, 4}});
            put(archive, {{crc, 4}, {entry.data.size(), 4}, {entry.data.size(), 4}});
        }
    }
    std::uint64_t const directoryAt = archive.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        HandBuiltEntry const& entry = entries[i];
        std::uint64_t const size = entry.data.size();
        auto const crc = crc32(0, reinterpret_cast<Bytef const*>(entry.data.data()), static_cast<uInt>(size));
        std::string extra;
        // The order is fixed by the format: uncompressed size, compressed size, then offset, each
        // present only if its 32-bit field holds the marker.
        if (entry.zip64Sizes)
            put(extra, {{size, 8}, {size, 8}});
        if (entry.zip64Offset)
            put(extra, {{offsets[i], 8}});
        // With sizes and offset the values take 24 bytes, and the tag and length in front make 28.
        // If the field is to be missing, it is dropped here while the markers below remain.
        if (!extra.empty() && !entry.zip64FieldMissing) {
            std::string block;
            put(block, {{0x0001, 2}, {extra.size(), 2}});
            extra = block + extra;
        } else {
            extra.clear();
        }
        std::uint64_t const flags = entry.flags | (entry.dataDescriptor ? 0x0008u : 0u);
        put(archive, {{0x02014b50, 4}, {0x0314, 2}, {20, 2}, {flags, 2}, {0, 2}, {0, 2}, {0x21, 2}, {crc, 4},
                      {entry.zip64Sizes ? marker : size, 4}, {entry.zip64Sizes ? marker : size, 4},
                      {entry.name.size(), 2}, {extra.size(), 2}, {entry.comment.size(), 2}, {0, 2}, {0, 2},
                      {0100644u << 16, 4}, {entry.zip64Offset ? marker : offsets[i], 4}});
        archive += entry.name + extra + entry.comment;
    }
    // A negative error works through unsigned wraparound: 100 bytes with an error of -1 are
    // recorded as 99.
    std::uint64_t const directorySize = archive.size() - directoryAt + static_cast<std::uint64_t>(layout.directorySizeError);
    std::uint64_t const count = layout.declaredCount.value_or(entries.size());
    if (layout.zip64EndRecord) {
        std::uint64_t const recordAt = archive.size();
        // The 44 is the record's length of 56 without its signature and this size field, which
        // take 12.
        put(archive, {{0x06064b50, 4}, {44, 8}, {45, 2}, {45, 2}, {0, 4}, {0, 4}, {count, 8}, {count, 8},
                      {directorySize, 8}, {directoryAt, 8}});
        put(archive, {{0x07064b50, 4}, {0, 4}, {recordAt, 8}, {1, 4}});
    }
    // Without zip64 only the low 16 bits are kept, so 65,537 entries are declared as 1.
    std::uint64_t const count16 = layout.zip64EndRecord ? 0xFFFF : count & 0xFFFF;
    put(archive, {{0x06054b50, 4}, {0, 2}, {0, 2}, {count16, 2}, {count16, 2},
                  {layout.zip64EndRecord ? marker : directorySize, 4}, {layout.zip64EndRecord ? marker : directoryAt, 4},
                  {layout.archiveComment.size(), 2}});
    return layout.prefix + archive + layout.archiveComment;
}

} // namespace opc::test
