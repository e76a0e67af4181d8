#include "ArchiveBuilder.h"

#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/StreamSink.h>
#include <opc/zipio/ZipFormat.h>

#include <sstream>
#include <stdexcept>

namespace opc::test {

std::string buildArchive(std::vector<ArchiveEntry> const& entries) {
    std::ostringstream out;
    zipio::ArchiveWriter archive(std::make_unique<zipio::StreamSink>(out));
    for (ArchiveEntry const& entry : entries) {
        zipio::EntryHeader header;
        header.name = entry.name;
        header.versionMadeBy = static_cast<std::uint16_t>(entry.versionMadeBy);
        header.flags = static_cast<std::uint16_t>(entry.flagBase | zipio::format::levelFlags(entry.level));
        header.method = static_cast<std::uint16_t>(entry.method);
        // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day
        // below: 19, 6 and 1 give 0x26C1. The fixed stamp keeps the output independent of the
        // clock.
        header.modifiedDate = static_cast<std::uint16_t>((1999 - 1980) << 9 | 6 << 5 | 1); // 1 June 1999
        header.modifiedTime = static_cast<std::uint16_t>(12 << 11);                         // noon
        header.externalAttributes = static_cast<std::uint32_t>(entry.externalAttributes);
        header.zip64 = entry.zip64;
        if (!archive.openEntry(header, entry.level) || !archive.write(entry.data.data(), entry.data.size()) ||
            !archive.closeEntry())
            throw std::runtime_error("cannot write entry " + entry.name);
    }
    // A ZIP archive ends with its central directory, so the bytes are taken only after close has
    // succeeded.
    if (!archive.close())
        throw std::runtime_error("cannot close archive");
    return out.str();
}

std::string contentTypesXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
}

// Names become entry names unchanged, and the parts keep the order given, after the content types.
std::string buildPackage(std::vector<std::pair<std::string, std::string>> const& parts) {
    std::vector<ArchiveEntry> entries;
    entries.push_back({"[Content_Types].xml", contentTypesXml()});
    for (auto const& [name, data] : parts)
        entries.push_back({name, data});
    return buildArchive(entries);
}

} // namespace opc::test

namespace opc::test {

namespace {

// Lowest byte first: 50 4B 03 04 reads as 0x04034b50. The width is at most 4, and the caller keeps
// at + width within the string.
std::uint32_t readLittle(std::string const& bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return value;
}

void writeLittle(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k)
        bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

} // namespace

// Tries every byte position, so all headers bearing the name are patched, duplicates included; an
// unknown name changes nothing. The bound of 46 is the fixed length of a central header and also
// covers the 30 of a local one, so the fixed fields can be read without a further check.
void patchEntryField(std::string& archive, std::string const& name, std::size_t localOffset,
                     std::size_t centralOffset, std::uint32_t value, std::size_t width) {
    for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
        std::uint32_t const signature = readLittle(archive, at, 4);
        if (signature == 0x04034b50) {
            std::size_t const nameLength = readLittle(archive, at + 26, 2);
            if (localOffset != notPatched && nameLength == name.size() && archive.compare(at + 30, nameLength, name) == 0)
                writeLittle(archive, at + localOffset, value, width);
        } else if (signature == 0x02014b50) {
            std::size_t const nameLength = readLittle(archive, at + 28, 2);
            if (centralOffset != notPatched && nameLength == name.size() &&
                archive.compare(at + 46, nameLength, name) == 0)
                writeLittle(archive, at + centralOffset, value, width);
        }
    }
}

void patchCrc(std::string& archive, std::string const& name, std::uint32_t crc) {
    patchEntryField(archive, name, 14, 16, crc);
}

std::string withZip64LocalHeader(std::string archive, std::string const& name) {
    for (std::size_t at = 0; at + 30 <= archive.size(); ++at) {
        if (readLittle(archive, at, 4) != 0x04034b50 || readLittle(archive, at + 26, 2) != name.size() ||
            archive.compare(at + 30, name.size(), name) != 0)
            continue;
        std::size_t const extra = at + 30 + name.size();
        if (readLittle(archive, at + 28, 2) != 20 || readLittle(archive, extra, 2) != zipio::format::alignmentExtraTag)
            throw std::runtime_error("no reserved zip64 field in the local header of " + name);
        std::uint32_t const compressed = readLittle(archive, at + 18, 4);
        std::uint32_t const uncompressed = readLittle(archive, at + 22, 4);
        writeLittle(archive, at + 4, zipio::format::versionNeededZip64, 2);
        writeLittle(archive, at + 18, zipio::format::zip64Marker32, 4);
        writeLittle(archive, at + 22, zipio::format::zip64Marker32, 4);
        writeLittle(archive, extra, zipio::format::zip64ExtraTag, 2);
        writeLittle(archive, extra + 2, 16, 2);
        writeLittle(archive, extra + 4, uncompressed, 4);
        writeLittle(archive, extra + 8, 0, 4);
        writeLittle(archive, extra + 12, compressed, 4);
        writeLittle(archive, extra + 16, 0, 4);
        return archive;
    }
    throw std::runtime_error("no local header of " + name);
}

} // namespace opc::test
