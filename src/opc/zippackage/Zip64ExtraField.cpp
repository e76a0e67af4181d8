/*
 * Recovers the 64-bit sizes that a central-directory record moves into its zip64 extra field, and
 * finds out whether the linked minizip leaves that work undone. The probe writes a one-entry
 * archive in memory, opens it through zipio and looks at the size minizip reports for it. The
 * reader walks an extra field block by block and replaces only the sizes that were reported as
 * 0xFFFFFFFF. Both use helpers that handle one byte at a time, so the result does not depend on
 * the byte order of the host.
 */
#include <opc/zippackage/Zip64ExtraField.h>

#include <opc/platform/Exception.h>
#include <opc/zipio/ArchiveOpening.h>

#include <zlib.h>

#include <initializer_list>
#include <sstream>

namespace opc::zippackage {

namespace {

constexpr std::uint64_t deferred = 0xFFFFFFFFu;
constexpr std::uint16_t zip64BlockId = 0x0001;

struct Field {
    std::uint64_t value;
    int width;
};

// Appends the low bytes of each value, least significant first: {45, 2} gives 2D 00. Higher bytes
// are dropped unchecked, so a value must fit its width.
void put(std::string& bytes, std::initializer_list<Field> fields) {
    for (Field const& field : fields)
        for (int k = 0; k < field.width; ++k)
            bytes.push_back(static_cast<char>((field.value >> (8 * k)) & 0xFF));
}

// The caller must make sure that at + width stays within the bytes. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher bits.
std::uint64_t get(std::string const& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int k = 0; k < width; ++k)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return value;
}

// One stored entry "a" of one byte whose central record defers its uncompressed size.
std::string archiveWithDeferredSize() {
    std::uint64_t const crc = crc32(0, reinterpret_cast<Bytef const*>("x"), 1);
    std::uint64_t const dosDate = 0x21;
    std::string archive;
    // Local header: signature, version, flags, method, time, date, CRC, sizes, name and extra lengths.
    put(archive, {{0x04034b50, 4}, {45, 2}, {0, 2}, {0, 2}, {0, 2}, {dosDate, 2}, {crc, 4}, {1, 4}, {1, 4}, {1, 2},
                  {0, 2}});
    archive += "ax";
    std::size_t const central = archive.size();
    // Central record: as above after the version made by, then comment length, disk, attributes, offset.
    put(archive, {{0x02014b50, 4}, {45, 2}, {45, 2}, {0, 2}, {0, 2}, {0, 2}, {dosDate, 2}, {crc, 4}, {1, 4},
                  {deferred, 4}, {1, 2}, {12, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 4}, {0, 4}});
    archive += "a";
    // These 2 + 2 + 8 bytes are the extra length of 12 given in the record above; the true size
    // they carry is 1.
    put(archive, {{zip64BlockId, 2}, {8, 2}, {1, 8}});
    std::size_t const centralSize = archive.size() - central;
    // The directory's place and length are measured, not written by hand: it starts at 30 + 2 = 32
    // and is 46 + 1 + 12 = 59 bytes long.
    put(archive, {{0x06054b50, 4}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {centralSize, 4}, {central, 4}, {0, 2}});
    return archive;
}

bool detectIgnoredZip64Extra() {
    std::istringstream in(archiveWithDeferredSize());
    unzFile archive = zipio::openSourceArchive(in);
    if (archive == nullptr)
        return false;
    unz_file_info64 info{};
    bool ignored = false;
    // A build that applies the extra field reports 1 here. If the archive cannot be opened or
    // read, the answer stays false and minizip's own values are trusted.
    if (unzGoToFirstFile(archive) == UNZ_OK &&
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
        ignored = info.uncompressed_size == deferred;
    unzClose(archive);
    return ignored;
}

} // namespace

bool minizipIgnoresZip64Extra() {
    static bool const ignored = detectIgnoredZip64Extra();
    return ignored;
}

Zip64Fields readZip64Fields(std::string const& extraField, std::uint64_t reportedUncompressed,
                            std::uint64_t reportedCompressed) {
    Zip64Fields fields{reportedUncompressed, reportedCompressed, false};
    for (std::size_t at = 0; at + 4 <= extraField.size();) {
        auto const id = static_cast<std::uint16_t>(get(extraField, at, 2));
        std::size_t const size = get(extraField, at + 2, 2);
        std::size_t const start = at + 4;
        at = start + size;
        // The position has already moved past this block, so continue goes on to the next one; a
        // length that runs past the end also ends the loop.
        if (id != zip64BlockId || at > extraField.size())
            continue;
        std::size_t next = start;
        auto const take = [&](std::uint64_t& value) {
            throwIf(next + 8 > at, "Could not get zip entry information");
            value = get(extraField, next, 8);
            next += 8;
        };
        if (reportedUncompressed == deferred)
            take(fields.uncompressedSize);
        if (reportedCompressed == deferred)
            take(fields.compressedSize);
        // Eight bytes left after the sizes taken are the offset: with both sizes deferred, a block
        // of 24 bytes leaves 8, one of 16 leaves none.
        fields.offsetDeferred = next + 8 <= at;
        break;
    }
    return fields;
}

} // namespace opc::zippackage
