#include <opc/zipio/ArchiveWriter.h>

#include <opc/zipio/ByteWriter.h>
#include <opc/zipio/Crc32.h>
#include <opc/zipio/ZipFormat.h>

#include <zlib.h>

#include <algorithm>
#include <string>

namespace opc::zipio {

namespace {

constexpr std::uint16_t versionNeeded = 20;
constexpr std::uint16_t versionNeededZip64 = 45;
constexpr std::uint64_t zip64LocalExtraLength = 20;
// Bytes taken in at a time, which bounds the compressed output held before it is written.
constexpr std::uint64_t inputPiece = std::uint64_t(1) << 20;

bool needsZip64(std::uint64_t value) { return value >= format::zip64Marker32; }

// A name that is valid UTF-8 and not plain ASCII: readers must be told so by the UTF-8 flag.
// Other bytes (a name from an archive written in a code page) are left unflagged.
bool isUtf8BeyondAscii(std::string const& name) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < name.size();) {
        auto const lead = static_cast<unsigned char>(name[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                          : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                                           : 0;
        if (length == 0 || i + length > name.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        bool const overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    return beyondAscii;
}

// The header as the records carry it: with the UTF-8 flag where its name needs one.
EntryHeader recorded(EntryHeader header) {
    if (isUtf8BeyondAscii(header.name))
        header.flags = static_cast<std::uint16_t>(header.flags | format::utf8NameFlag);
    return header;
}

std::uint32_t marked(std::uint64_t value) {
    return needsZip64(value) ? format::zip64Marker32 : static_cast<std::uint32_t>(value);
}

} // namespace

ArchiveWriter::ArchiveWriter(std::unique_ptr<ArchiveSink> sink, std::uint64_t archiveStart)
    : sink(std::move(sink)), archiveStart(archiveStart) {}

ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::fail() {
    failed = true;
    return false;
}

bool ArchiveWriter::copyPending() {
    if (pendingLength == 0)
        return !failed;
    bool const copied = !failed && sink->copyFrom(*pendingSource, pendingOffset, pendingLength);
    pendingLength = 0;
    if (!copied)
        failed = true;
    return copied;
}

bool ArchiveWriter::append(void const* data, std::size_t size) {
    if (!copyPending() || !sink->write(data, size)) {
        failed = true;
        return false;
    }
    position += size;
    return true;
}

bool ArchiveWriter::writeLocalHeader(Entry const& entry, bool sizesKnown) {
    std::string const bytes = localHeader(entry, sizesKnown);
    return append(bytes.data(), bytes.size());
}

std::string ArchiveWriter::localHeader(Entry const& entry, bool sizesKnown) const {
    EntryHeader const& header = entry.header;
    bool const zip64 =
        header.zip64 || (sizesKnown && (needsZip64(entry.compressedSize) || needsZip64(entry.uncompressedSize)));
    std::string bytes;
    ByteWriter out(bytes);
    out.u32(format::localHeaderSignature)
        .u16(zip64 ? versionNeededZip64 : versionNeeded)
        .u16(header.flags)
        .u16(header.method)
        .u16(header.modifiedTime)
        .u16(header.modifiedDate)
        .u32(entry.crc)
        .u32(zip64 ? format::zip64Marker32 : entry.compressedSize)
        .u32(zip64 ? format::zip64Marker32 : entry.uncompressedSize)
        .u16(header.name.size())
        .u16(zip64 ? zip64LocalExtraLength : 0)
        .text(header.name);
    if (zip64)
        out.u16(format::zip64ExtraTag).u16(16).u64(entry.uncompressedSize).u64(entry.compressedSize);
    return bytes;
}

bool ArchiveWriter::completeLocalHeader(Entry const& entry) {
    // The same layout as when it was written (zip64 fields or not), now with the CRC and sizes.
    std::string const bytes = localHeader(entry, false);
    if (failed || !sink->writeAt(entry.offset, bytes.data(), bytes.size()))
        return fail();
    return true;
}

bool ArchiveWriter::finishEntry() {
    Entry const& entry = entries.back();
    bool const fits = entry.header.zip64 || (!needsZip64(entry.compressedSize) && !needsZip64(entry.uncompressedSize));
    if (failed || !fits || !completeLocalHeader(entry)) {
        // The entry never reaches the directory: its bytes stay behind as unreferenced data.
        entries.pop_back();
        return false;
    }
    return true;
}

bool ArchiveWriter::openEntry(EntryHeader const& header, bool raw, int level) {
    if (failed || entryOpen || header.name.size() > 0xFFFF)
        return false;
    Entry entry;
    entry.header = recorded(header);
    entry.offset = position;
    rawEntry = raw;
    deflater.reset();
    if (!raw && header.method == format::deflated) {
        deflater = std::make_unique<Deflater>();
        if (!deflater->start(level))
            return false;
    }
    if (!writeLocalHeader(entry, false))
        return false;
    entries.push_back(std::move(entry));
    entryOpen = true;
    return true;
}

bool ArchiveWriter::appendCompressed() {
    bool const written = compressed.empty() || append(compressed.data(), compressed.size());
    entries.back().compressedSize += compressed.size();
    compressed.clear();
    return written;
}

bool ArchiveWriter::write(void const* data, std::uint64_t size) {
    if (!entryOpen || failed)
        return false;
    Entry& entry = entries.back();
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::uint64_t done = 0; done < size;) {
        auto const piece = static_cast<std::size_t>(std::min(size - done, inputPiece));
        if (!rawEntry)
            entry.crc = crc32Update(entry.crc, bytes + done, piece);
        if (deflater) {
            if (!deflater->compress(bytes + done, piece, compressed) || !appendCompressed())
                return fail();
        } else {
            if (!append(bytes + done, piece))
                return false;
            entry.compressedSize += piece;
        }
        done += piece;
    }
    if (!rawEntry)
        entry.uncompressedSize += size;
    return true;
}

bool ArchiveWriter::closeEntry() {
    if (!entryOpen || rawEntry)
        return false;
    entryOpen = false;
    Entry& entry = entries.back();
    if (deflater) {
        if (!deflater->finish(compressed) || !appendCompressed())
            failed = true;
        else if (deflater->sawText())
            entry.header.internalAttributes = 1;
        deflater.reset();
    }
    return finishEntry();
}

bool ArchiveWriter::closeRawEntry(std::uint32_t crc, std::uint64_t uncompressedSize, bool text) {
    if (!entryOpen || !rawEntry)
        return false;
    entryOpen = false;
    Entry& entry = entries.back();
    entry.crc = crc;
    entry.uncompressedSize = uncompressedSize;
    if (text)
        entry.header.internalAttributes = 1;
    return finishEntry();
}

bool ArchiveWriter::copyEntry(EntryHeader const& header, std::uint32_t crc, std::uint64_t compressedSize,
                              std::uint64_t uncompressedSize, ArchiveSource& source, std::uint64_t headerOffset,
                              std::string const& sourceHeader) {
    if (failed || entryOpen || header.name.size() > 0xFFFF)
        return false;
    Entry entry;
    entry.header = recorded(header);
    entry.header.zip64 = needsZip64(compressedSize) || needsZip64(uncompressedSize);
    entry.crc = crc;
    entry.compressedSize = compressedSize;
    entry.uncompressedSize = uncompressedSize;
    entry.offset = position;
    std::string const bytes = localHeader(entry, true);
    std::uint64_t rangeAt = headerOffset + sourceHeader.size();
    if (bytes == sourceHeader)
        rangeAt = headerOffset;
    else if (!append(bytes.data(), bytes.size()))
        return false;
    std::uint64_t const rangeLength = headerOffset + sourceHeader.size() + compressedSize - rangeAt;
    if (pendingLength != 0 && (pendingSource != &source || pendingOffset + pendingLength != rangeAt) &&
        !copyPending())
        return false;
    if (pendingLength == 0) {
        pendingSource = &source;
        pendingOffset = rangeAt;
    }
    pendingLength += rangeLength;
    position += rangeLength;
    entries.push_back(std::move(entry));
    return !failed;
}

bool ArchiveWriter::writeDirectory() {
    std::uint64_t const directoryAt = archiveStart + position;
    std::string bytes;
    for (Entry const& entry : entries) {
        EntryHeader const& header = entry.header;
        std::uint64_t const offset = archiveStart + entry.offset;
        std::string extra;
        ByteWriter fields(extra);
        if (needsZip64(entry.uncompressedSize))
            fields.u64(entry.uncompressedSize);
        if (needsZip64(entry.compressedSize))
            fields.u64(entry.compressedSize);
        if (needsZip64(offset))
            fields.u64(offset);
        if (!extra.empty()) {
            std::string block;
            ByteWriter(block).u16(format::zip64ExtraTag).u16(extra.size());
            extra = block + extra;
        }
        ByteWriter(bytes)
            .u32(format::directoryRecordSignature)
            .u16(header.versionMadeBy)
            // As in the local header, which has zip64 fields whenever the header asks for them.
            .u16(extra.empty() && !header.zip64 ? versionNeeded : versionNeededZip64)
            .u16(header.flags)
            .u16(header.method)
            .u16(header.modifiedTime)
            .u16(header.modifiedDate)
            .u32(entry.crc)
            .u32(marked(entry.compressedSize))
            .u32(marked(entry.uncompressedSize))
            .u16(header.name.size())
            .u16(extra.size())
            .u16(0) // comment
            .u16(0) // disk
            .u16(header.internalAttributes)
            .u32(header.externalAttributes)
            .u32(marked(offset))
            .text(header.name)
            .text(extra);
        if (bytes.size() >= (1u << 20)) {
            if (!append(bytes.data(), bytes.size()))
                return false;
            bytes.clear();
        }
    }
    if (!bytes.empty() && !append(bytes.data(), bytes.size()))
        return false;
    std::uint64_t const directorySize = archiveStart + position - directoryAt;
    std::uint64_t const count = entries.size();
    bytes.clear();
    ByteWriter out(bytes);
    if (count >= format::zip64Marker16 || needsZip64(directorySize) || needsZip64(directoryAt)) {
        std::uint64_t const recordAt = archiveStart + position;
        out.u32(format::zip64EndRecordSignature)
            .u64(format::zip64EndRecordLength - 12)
            .u16(versionNeededZip64)
            .u16(versionNeededZip64)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directorySize)
            .u64(directoryAt);
        out.u32(format::zip64LocatorSignature).u32(0).u64(recordAt).u32(1);
    }
    std::uint64_t const count16 = std::min<std::uint64_t>(count, format::zip64Marker16);
    out.u32(format::endRecordSignature)
        .u16(0)
        .u16(0)
        .u16(count16)
        .u16(count16)
        .u32(marked(directorySize))
        .u32(marked(directoryAt))
        .u16(0);
    return append(bytes.data(), bytes.size());
}

bool ArchiveWriter::close() {
    if (entryOpen || failed)
        return false;
    return writeDirectory() && copyPending() && sink->finish();
}

} // namespace opc::zipio
