/*
 * Finds the end record, walks the central directory from there and holds each record against the
 * local header it points to, field by field as raw bytes. Sizes that both sides defer to zip64 are
 * compared by value through zip64Sizes. The archive must be complete, with the entry count and
 * directory offset in its ordinary end record and offsets that count from its first byte.
 */
#include "HeaderAgreement.h"

#include <cstdint>

namespace opc::test {

namespace {

// Starts at the last, most significant byte: 34 12 with width 2 gives 0x12, then 0x1234. The cast
// keeps bytes from 0x80 up from being sign-extended.
std::uint64_t little(std::string const& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t k = width; k-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

constexpr std::uint64_t marker = 0xFFFFFFFF;

// The sizes that the zip64 field of the extra field at [at, at + length) holds for the size
// fields with the marker, uncompressed first; empty when there is no such field.
std::vector<std::uint64_t> zip64Sizes(std::string const& bytes, std::size_t at, std::size_t length,
                                      bool uncompressed, bool compressed) {
    std::vector<std::uint64_t> sizes;
    // Each field is a 2-byte id, a 2-byte size and its data, so one with 5 bytes of data advances
    // at by 9.
    for (std::size_t end = at + length; at + 4 <= end;) {
        std::size_t const size = little(bytes, at + 2, 2);
        if (little(bytes, at, 2) == 1) {
            std::size_t value = at + 4;
            // Only deferred sizes are stored, without gaps: if the compressed size alone is
            // deferred, it is the first value. A field too short for both yields one, which then
            // differs from a list of two.
            for (bool deferred : {uncompressed, compressed})
                if (deferred && value + 8 <= at + 4 + size) {
                    sizes.push_back(little(bytes, value, 8));
                    value += 8;
                }
            return sizes;
        }
        at += 4 + size;
    }
    return sizes;
}

} // namespace

std::vector<std::string> headerDisagreements(std::string const& archive) {
    std::size_t const end = archive.rfind(std::string("PK\x05\x06", 4));
    std::size_t record = little(archive, end + 16, 4);
    std::vector<std::string> found;
    for (std::uint64_t i = 0, count = little(archive, end + 10, 2); i < count; ++i) {
        std::size_t const local = little(archive, record + 42, 4);
        std::string const name = archive.substr(record + 46, little(archive, record + 28, 2));
        bool const deferred = (little(archive, local + 6, 2) & 0x0008) != 0;
        struct Field {
            char const* what;
            std::size_t localAt, centralAt, width;
        };
        // The central record has an additional 2-byte version at offset 4, so the shared fields
        // lie 2 bytes further on than in the local header. The last 12 bytes are the CRC-32 and
        // both sizes.
        for (Field const& field : {Field{"version needed", 4, 6, 2}, Field{"flags", 6, 8, 2}, Field{"method", 8, 10, 2},
                                   Field{"date", 10, 12, 4}, Field{"crc and sizes", 14, 16, 12}}) {
            // With a data descriptor the local fields may be 0, which would be reported as a
            // disagreement.
            if (deferred && field.localAt == 14)
                continue;
            if (archive.compare(local + field.localAt, field.width, archive, record + field.centralAt,
                                field.width) != 0)
                found.push_back(name + ": " + field.what);
        }
        if (!deferred) {
            bool const uncompressed = little(archive, local + 22, 4) == marker;
            bool const compressed = little(archive, local + 18, 4) == marker;
            std::size_t const localName = little(archive, local + 26, 2);
            std::size_t const centralName = little(archive, record + 28, 2);
            if ((uncompressed || compressed) &&
                zip64Sizes(archive, local + 30 + localName, little(archive, local + 28, 2), uncompressed, compressed) !=
                    zip64Sizes(archive, record + 46 + centralName, little(archive, record + 30, 2), uncompressed,
                               compressed))
                found.push_back(name + ": zip64 sizes");
        }
        // The fixed 46 bytes are followed by name, extra field and comment, each of its own
        // length.
        record +=
            46 + little(archive, record + 28, 2) + little(archive, record + 30, 2) + little(archive, record + 32, 2);
    }
    return found;
}

} // namespace opc::test
