#include <opc/zipio/ArchiveReader.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/DataDescriptor.h>
#include <opc/zipio/LocalHeader.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>
#include <vector>

namespace opc::zipio {

namespace {

// What the first read of a local header takes: its fixed part, a name as long as the
// directory's and a short extra field.
std::uint64_t firstHeaderRead(DirectoryRecord const& record) {
    return format::localHeaderLength + record.name.size() + 64;
}

} // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::open(std::unique_ptr<ArchiveSource> source) {
    std::uint64_t length = 0;
    DirectoryEnd end;
    Failure const why = source->length(length) ? findDirectoryEnd(*source, length, end) : Failure::NotAnArchive;
    return std::unique_ptr<ArchiveReader>(new ArchiveReader(std::move(source), length, end, why));
}

ArchiveReader::ArchiveReader(std::unique_ptr<ArchiveSource> source, std::uint64_t length, DirectoryEnd const& end,
                             Failure why)
    : archiveSource(std::move(source)), length(length), end(end), why(why) {}

boost::system::error_code ArchiveReader::systemError() const noexcept {
    return why != Failure::None ? archiveSource->systemError() : boost::system::error_code();
}

std::unique_ptr<CentralDirectory> ArchiveReader::readDirectory() {
    assert(why == Failure::None && "readDirectory of a source that holds no archive");
    // The directory ends where the end records begin; what lies before its recorded start is
    // data prepended to the archive.
    if (end.directorySize > end.directoryEndsAt || end.directoryOffset > end.directoryEndsAt - end.directorySize) {
        why = Failure::DirectoryOutOfRange;
        return nullptr;
    }
    // With end records at 1000, a directory of 200 bytes and a recorded offset of 700, the prefix
    // is 100 and the directory is read at 800. The check above compares before it subtracts, so
    // neither difference can wrap.
    prefixLength = end.directoryEndsAt - end.directorySize - end.directoryOffset;
    std::vector<unsigned char> bytes(end.directorySize);
    if (!readFully(*archiveSource, prefixLength + end.directoryOffset, bytes.data(), bytes.size())) {
        why = Failure::Io;
        return nullptr;
    }
    return std::make_unique<CentralDirectory>(std::move(bytes), end);
}

Failure ArchiveReader::checkLayout(EntryLayout& layout) {
    assert(why == Failure::None && "checkLayout of an archive whose directory was not read");
    return layout.check(*archiveSource, prefixLength, end.directoryOffset);
}

std::unique_ptr<EntryReader> ArchiveReader::openEntry(DirectoryRecord const& record) {
    return makeEntryReader(record, EntryReader::Delivery::Inflated);
}

std::unique_ptr<EntryReader> ArchiveReader::openRawEntry(DirectoryRecord const& record) {
    return makeEntryReader(record, EntryReader::Delivery::Raw);
}

std::unique_ptr<EntryReader> ArchiveReader::makeEntryReader(DirectoryRecord const& record,
                                                            EntryReader::Delivery delivery) {
    if (record.isEncrypted())
        return std::make_unique<EntryReader>(Failure::Encrypted);
    if (delivery == EntryReader::Delivery::Inflated && !format::isSupportedMethod(record.method))
        return std::make_unique<EntryReader>(Failure::UnsupportedMethod);
    // An entry to be inflated gets its inflater and buffers from the pool, its header read into
    // the lease's room for it.
    std::unique_ptr<InflaterPool::Lease> lease;
    if (delivery == EntryReader::Delivery::Inflated && record.method == format::deflated) {
        lease = inflaters->take(record.compressedSize);
        if (!lease)
            return std::make_unique<EntryReader>(Failure::Io);
    }
    std::uint64_t headerAt = 0;
    std::string stored;
    std::string& header = lease ? lease->header : stored;
    LocalHeader parsed;
    Failure const local = readLocalHeader(record, *archiveSource, headerAt, header, parsed);
    if (local != Failure::None) {
        inflaters->give(std::move(lease));
        return std::make_unique<EntryReader>(local);
    }
    std::uint64_t const dataOffset = headerAt + header.size();
    return std::make_unique<EntryReader>(*archiveSource, dataOffset, record, delivery, inflaters, std::move(lease));
}

ReadAhead::Span ArchiveReader::localHeaderSpan(DirectoryRecord const& record) const {
    std::uint64_t const begin = prefixLength + record.localHeaderOffset;
    return {begin, begin + firstHeaderRead(record)};
}

Failure ArchiveReader::readStoredEntry(DirectoryRecord const& record, ArchiveSource& through, StoredEntry& entry) {
    entry.wholeLength = 0;
    LocalHeader parsed;
    Failure const local = readLocalHeader(record, through, entry.headerOffset, entry.header, parsed);
    if (local != Failure::None)
        return local;
    // The directory record written for it repeats the record's fields: the header stays only
    // where it holds the same, so that the two views of the entry keep agreeing. Sizes that
    // the header defers to a zip64 field while the record holds them in 32 bits (a writer that
    // reserved the field for a stream that ended small) count as disagreeing: readers that
    // compare the two views refuse them.
    bool const deferredAlone = parsed.sizesDeferred && (parsed.flags & format::dataDescriptorFlag) == 0 &&
                               !format::entryNeedsZip64(record.compressedSize, record.uncompressedSize);
    if (parsed.flags != record.flags || parsed.versionNeeded != record.versionNeeded ||
        parsed.modifiedDate != record.modifiedDate || parsed.modifiedTime != record.modifiedTime || deferredAlone)
        return Failure::None;
    std::uint64_t const dataEnd = entry.headerOffset + entry.header.size() + record.compressedSize;
    std::uint64_t descriptor = 0;
    if ((parsed.flags & format::dataDescriptorFlag) != 0) {
        Failure const found = findDataDescriptor(through, length, dataEnd, record, parsed.hasZip64Field, descriptor);
        if (found != Failure::None || descriptor == 0)
            return found;
    }
    entry.wholeLength = dataEnd + descriptor - entry.headerOffset;
    return Failure::None;
}

Failure ArchiveReader::readLocalHeader(DirectoryRecord const& record, ArchiveSource& through,
                                       std::uint64_t& headerOffset, std::string& header, LocalHeader& parsed) {
    // One read in the common case: the header's fixed part, a name as long as the directory's
    // and a short extra field.
    headerOffset = prefixLength + record.localHeaderOffset;
    if (record.localHeaderOffset > length || headerOffset >= length)
        return Failure::DataPastTheEnd;
    std::uint64_t const guess = std::min<std::uint64_t>(firstHeaderRead(record), length - headerOffset);
    header.resize(static_cast<std::size_t>(guess));
    if (!readFully(through, headerOffset, header.data(), header.size()))
        return Failure::Io;
    ByteCursor cursor(reinterpret_cast<unsigned char const*>(header.data()), header.size());
    if (cursor.u32() != format::localHeaderSignature)
        return Failure::BadLocalHeader;
    cursor.take(22);
    std::uint64_t const whole = format::localHeaderLength + cursor.u16() + cursor.u16();
    if (!cursor.ok())
        return Failure::BadLocalHeader;
    if (whole > length - headerOffset || record.compressedSize > length - headerOffset - whole)
        return Failure::DataPastTheEnd;
    std::size_t const known = header.size();
    header.resize(static_cast<std::size_t>(whole));
    if (whole > known && !readFully(through, headerOffset + known, header.data() + known, header.size() - known))
        return Failure::Io;
    ByteCursor all(reinterpret_cast<unsigned char const*>(header.data()), header.size());
    return parseLocalHeader(all, parsed) && agrees(parsed, record) ? Failure::None : Failure::BadLocalHeader;
}

} // namespace opc::zipio
