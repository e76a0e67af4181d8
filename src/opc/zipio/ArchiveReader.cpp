#include <opc/zipio/ArchiveReader.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/ZipFormat.h>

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
    std::uint64_t dataAt = 0;
    if (!findData(record, dataAt))
        return nullptr;
    auto entry = std::make_unique<EntryReader>(*archiveSource, dataAt, record, raw);
    if (!entry->start())
        return nullptr;
    return entry;
}

bool ArchiveReader::findData(DirectoryRecord const& record, std::uint64_t& dataOffset) {
    std::uint64_t const headerAt = prefixLength + record.localHeaderOffset;
    if (length < format::localHeaderLength || record.localHeaderOffset > length ||
        headerAt > length - format::localHeaderLength)
        return false;
    unsigned char header[format::localHeaderLength];
    if (archiveSource->readAt(headerAt, header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        return false;
    ByteCursor cursor(header, sizeof header);
    if (cursor.u32() != format::localHeaderSignature)
        return false;
    cursor.take(22); // version, flags, method, time, date, CRC and sizes: the directory's count
    std::uint64_t const nameLength = cursor.u16();
    std::uint64_t const extraLength = cursor.u16();
    std::uint64_t const dataAt = headerAt + format::localHeaderLength + nameLength + extraLength;
    if (dataAt > length || record.compressedSize > length - dataAt)
        return false;
    dataOffset = dataAt;
    return true;
}

} // namespace opc::zipio
