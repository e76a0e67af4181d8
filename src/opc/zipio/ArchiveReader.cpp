#include <opc/zipio/ArchiveReader.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/LocalHeader.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace opc::zipio {

std::unique_ptr<ArchiveReader> ArchiveReader::open(std::unique_ptr<ArchiveSource> source) {
    std::uint64_t length = 0;
    DirectoryEnd end;
    if (!source->length(length) || !findDirectoryEnd(*source, length, end))
        return nullptr;
    return std::unique_ptr<ArchiveReader>(new ArchiveReader(std::move(source), length, end));
}

ArchiveReader::ArchiveReader(std::unique_ptr<ArchiveSource> source, std::uint64_t length, DirectoryEnd const& end)
    : archiveSource(std::move(source)), length(length), end(end) {}

std::unique_ptr<CentralDirectory> ArchiveReader::readDirectory() {
    // The directory ends where the end records begin; what lies before its recorded start is
    // data prepended to the archive.
    if (end.directorySize > end.directoryEndsAt || end.directoryOffset > end.directoryEndsAt - end.directorySize)
        return nullptr;
    prefixLength = end.directoryEndsAt - end.directorySize - end.directoryOffset;
    std::vector<unsigned char> bytes(end.directorySize);
    if (archiveSource->readAt(prefixLength + end.directoryOffset, bytes.data(), bytes.size()) !=
        static_cast<std::int64_t>(bytes.size()))
        return nullptr;
    return std::make_unique<CentralDirectory>(std::move(bytes), end);
}

std::unique_ptr<EntryReader> ArchiveReader::openEntry(DirectoryRecord const& record, bool raw) {
    if (record.isEncrypted() || (!raw && record.method != format::stored && record.method != format::deflated))
        return nullptr;
    std::uint64_t headerAt = 0;
    std::string header;
    if (!readLocalHeader(record, headerAt, header))
        return nullptr;
    auto entry = std::make_unique<EntryReader>(*archiveSource, headerAt + header.size(), record, raw);
    if (!entry->start())
        return nullptr;
    return entry;
}

bool ArchiveReader::readLocalHeader(DirectoryRecord const& record, std::uint64_t& headerOffset, std::string& header) {
    // One read in the common case: the header's fixed part, a name as long as the directory's
    // and a short extra field.
    headerOffset = prefixLength + record.localHeaderOffset;
    if (record.localHeaderOffset > length || headerOffset >= length)
        return false;
    std::uint64_t const guess = std::min<std::uint64_t>(format::localHeaderLength + record.name.size() + 64,
                                                        length - headerOffset);
    header.resize(static_cast<std::size_t>(guess));
    if (archiveSource->readAt(headerOffset, header.data(), header.size()) != static_cast<std::int64_t>(header.size()))
        return false;
    ByteCursor cursor(reinterpret_cast<unsigned char const*>(header.data()), header.size());
    if (cursor.u32() != format::localHeaderSignature)
        return false;
    cursor.take(22);
    std::uint64_t const whole = format::localHeaderLength + cursor.u16() + cursor.u16();
    if (!cursor.ok() || whole > length - headerOffset || record.compressedSize > length - headerOffset - whole)
        return false;
    std::size_t const known = header.size();
    header.resize(static_cast<std::size_t>(whole));
    if (whole > known &&
        archiveSource->readAt(headerOffset + known, header.data() + known, header.size() - known) !=
            static_cast<std::int64_t>(header.size() - known))
        return false;
    ByteCursor parsed(reinterpret_cast<unsigned char const*>(header.data()), header.size());
    LocalHeader local;
    return parseLocalHeader(parsed, local) && agrees(local, record);
}

} // namespace opc::zipio
