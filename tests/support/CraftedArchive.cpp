#include "CraftedArchive.h"

#include "ArchiveBuilder.h"
#include "HandBuiltArchive.h"

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace opc::test {

namespace {

void put(std::string& bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k)
        bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
}

std::uint32_t crcOf(std::string const& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One entry as both its headers record it.
struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t offset = 0;
};

Entry storedEntry(std::string name, std::string const& data) {
    Entry entry;
    entry.name = std::move(name);
    entry.crc = crcOf(data);
    entry.compressedSize = entry.uncompressedSize = data.size();
    return entry;
}

std::string localHeader(Entry const& entry) {
    std::string bytes;
    put(bytes, 0x04034b50, 4);
    put(bytes, 20, 2);   // version needed
    put(bytes, 0, 2);    // flags
    put(bytes, entry.method, 2);
    put(bytes, 0, 2);    // time
    put(bytes, 0x21, 2); // 1 January 1980
    put(bytes, entry.crc, 4);
    put(bytes, entry.compressedSize, 4);
    put(bytes, entry.uncompressedSize, 4);
    put(bytes, entry.name.size(), 2);
    put(bytes, 0, 2); // extra field
    return bytes + entry.name;
}

std::string directoryRecord(Entry const& entry) {
    std::string bytes;
    put(bytes, 0x02014b50, 4);
    put(bytes, 20, 2); // made by MS-DOS
    std::string const local = localHeader(entry);
    bytes += local.substr(4, 26 - 4); // version needed to the uncompressed size, as the local header
    put(bytes, entry.name.size(), 2);
    put(bytes, 0, 2); // extra field
    put(bytes, 0, 2); // comment
    put(bytes, 0, 2); // disk
    put(bytes, 0, 2); // internal attributes
    put(bytes, 0, 4); // external attributes
    put(bytes, entry.offset, 4);
    return bytes + entry.name;
}

std::string endRecord(std::size_t count, std::uint64_t directorySize, std::uint64_t directoryOffset) {
    std::string bytes;
    put(bytes, 0x06054b50, 4);
    put(bytes, 0, 4); // disks
    put(bytes, count, 2);
    put(bytes, count, 2);
    put(bytes, directorySize, 4);
    put(bytes, directoryOffset, 4);
    put(bytes, 0, 2); // comment
    return bytes;
}

// The archive's bytes so far, with the directory of the entries and the end record after them.
CraftedArchive finish(std::string bytes, std::vector<Entry> const& entries) {
    CraftedArchive archive;
    std::uint64_t const directoryOffset = bytes.size();
    for (Entry const& entry : entries) {
        bytes += directoryRecord(entry);
        archive.inflatedSize += entry.uncompressedSize;
    }
    bytes += endRecord(entries.size(), bytes.size() - directoryOffset, directoryOffset);
    archive.bytes = std::move(bytes);
    return archive;
}

// The content types, stored, at the start of bytes.
Entry contentTypes(std::string& bytes) {
    std::string const xml = contentTypesXml();
    Entry entry = storedEntry("[Content_Types].xml", xml);
    entry.offset = bytes.size();
    bytes += localHeader(entry) + xml;
    return entry;
}

std::string deflatedZeros(std::size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> zeros(size);
    std::string out(deflateBound(&stream, static_cast<uLong>(size)), '\0');
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int const result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace

CraftedArchive quotedOverlap(std::size_t parts, std::size_t kernelSize) {
    std::string bytes;
    std::vector<Entry> entries{contentTypes(bytes)};
    std::string const kernel = deflatedZeros(kernelSize);
    std::vector<unsigned char> zeros(kernelSize);
    auto const kernelCrc = static_cast<std::uint32_t>(crc32(0, zeros.data(), static_cast<uInt>(kernelSize)));
    // Every part's local header has one length: the names have one length.
    std::vector<Entry> quoted(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        std::string number = std::to_string(i);
        quoted[i].name = "word/part" + std::string(6 - number.size(), '0') + number + ".xml";
        quoted[i].method = 8;
    }
    std::uint64_t const headerLength = 30 + quoted[0].name.size();
    std::uint64_t const blockHeader = 5; // a stored block's: its type byte, LEN and NLEN
    std::uint64_t const first = bytes.size();
    std::uint64_t const kernelAt = first + (parts - 1) * (headerLength + blockHeader) + headerLength;
    // From the last part back: each part inflates to the headers of the parts after it and then
    // the kernel's zeros, so its CRC-32 combines theirs.
    for (std::size_t i = parts; i-- > 0;) {
        Entry& entry = quoted[i];
        entry.offset = first + i * (headerLength + blockHeader);
        entry.compressedSize = kernelAt + kernel.size() - (entry.offset + headerLength);
        if (i + 1 == parts) {
            entry.crc = kernelCrc;
            entry.uncompressedSize = kernelSize;
        } else {
            Entry const& next = quoted[i + 1];
            std::string const nextHeader = localHeader(next);
            entry.crc = static_cast<std::uint32_t>(
                crc32_combine(crcOf(nextHeader), next.crc, static_cast<z_off_t>(next.uncompressedSize)));
            entry.uncompressedSize = headerLength + next.uncompressedSize;
        }
    }
    for (std::size_t i = 0; i < parts; ++i) {
        bytes += localHeader(quoted[i]);
        if (i + 1 < parts) {
            bytes += '\0'; // not the final block, stored
            put(bytes, headerLength, 2);
            put(bytes, ~headerLength & 0xFFFF, 2);
        }
    }
    bytes += kernel;
    entries.insert(entries.end(), quoted.begin(), quoted.end());
    return finish(std::move(bytes), entries);
}

CraftedArchive entryInsideAnother() {
    std::string bytes;
    std::vector<Entry> entries{contentTypes(bytes)};
    std::string const innerData = "<inner/>";
    Entry inner = storedEntry("inner.xml", innerData);
    std::string const outerData = localHeader(inner) + innerData + "<outer/>";
    Entry outer = storedEntry("outer.bin", outerData);
    outer.offset = bytes.size();
    bytes += localHeader(outer);
    inner.offset = bytes.size();
    bytes += outerData;
    entries.push_back(outer);
    entries.push_back(inner);
    return finish(std::move(bytes), entries);
}

CraftedArchive entryRunningIntoTheDirectory() {
    std::string bytes;
    Entry const types = contentTypes(bytes);
    std::string const data = "<part/>";
    // Its data: its own bytes and the directory's first record, the content types', which does
    // not depend on them.
    std::string const covered = directoryRecord(types);
    Entry runner = storedEntry("runner.xml", data + covered);
    runner.offset = bytes.size();
    bytes += localHeader(runner) + data;
    return finish(std::move(bytes), {types, runner});
}

CraftedArchive headerListedTwice() {
    std::string bytes;
    std::vector<Entry> entries{contentTypes(bytes)};
    std::string const data = "<part/>";
    Entry part = storedEntry("part.xml", data);
    part.offset = bytes.size();
    bytes += localHeader(part) + data;
    entries.push_back(part);
    entries.push_back(part);
    return finish(std::move(bytes), entries);
}

CraftedArchive inflatedCount(std::uint64_t count) {
    HandBuiltLayout layout;
    layout.declaredCount = count;
    layout.zip64EndRecord = count > 0xFFFF;
    CraftedArchive archive;
    archive.bytes = handBuiltArchive(
        {HandBuiltEntry{"[Content_Types].xml", contentTypesXml()}, HandBuiltEntry{"a.xml", "<a/>"}}, layout);
    return archive;
}

} // namespace opc::test
