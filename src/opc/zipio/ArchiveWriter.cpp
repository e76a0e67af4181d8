#include <opc/zipio/ArchiveWriter.h>

#include <opc/platform/Text.h>
#include <opc/zipio/ByteWriter.h>
#include <opc/zipio/Crc32.h>
#include <opc/zipio/PieceDeflater.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <string>

namespace opc::zipio {

namespace {

// The local zip64 extra field: tag, length, and both sizes.
constexpr std::uint64_t zip64LocalExtraLength = 20;
constexpr std::uint64_t zip64LocalFieldsLength = 16;
constexpr std::uint64_t longestName = 0xFFFF;
// Bytes taken in at a time, which bounds the compressed output held before it is written.
constexpr std::uint64_t inputPiece = std::uint64_t(1) << 20;
// The directory is handed to the sink in pieces of about this size.
constexpr std::size_t directoryPiece = std::size_t(1) << 20;
// An entry whose input stays within this is deflated whole at its close (the deflater's first
// piece holds it all), and may then be queued.
constexpr std::uint64_t queuedInputLimit = PieceDeflater::pieceSize;
// An entry shorter than this is deflated on the caller's thread: handing it to a helper (a
// wake-up, a thread started) would cost about as much as deflating it.
constexpr std::uint64_t helperWorthy = 8 << 10;
// Nor does a writer start helpers before it has deflated this much: starting and joining them
// costs a writer 0.1-0.3 ms, and on a busy machine, where a helper waits for a processor before
// it can end, up to 2 ms, more than a small document takes to deflate on one thread.
constexpr std::uint64_t helpersAfter = PieceDeflater::pieceSize;
// How many queued entries writeQueued leaves: it waits for all of them, or for none.
constexpr std::size_t waitForAll = 0;
constexpr std::size_t waitForNone = SIZE_MAX;
// A raw entry is not compressed: any level does.
constexpr int noLevel = -1;

// The header as the records carry it: with the UTF-8 flag where its name is UTF-8 beyond ASCII.
// Other bytes (a name from an archive written in a code page) are left unflagged.
EntryHeader recorded(EntryHeader header) {
    if (detail::classifyUtf8(header.name) == detail::Utf8Class::BeyondAscii)
        header.flags = static_cast<std::uint16_t>(header.flags | format::utf8NameFlag);
    return header;
}

} // namespace

ArchiveWriter::ArchiveWriter(std::unique_ptr<ArchiveSink> sink, std::uint64_t archiveStart)
    : sink(std::move(sink)), archiveStart(archiveStart), streamed(!this->sink->canOverwrite()) {}

boost::system::error_code ArchiveWriter::systemError() const noexcept {
    return why == Failure::Io ? sink->systemError() : boost::system::error_code();
}

// The entries closed so far reach the sink as they would have unqueued: a stream's caller that
// discards the package keeps what was written before.
ArchiveWriter::~ArchiveWriter() { writeQueued(waitForAll); }

bool ArchiveWriter::fail() {
    failed = true;
    why = Failure::Io;
    return false;
}

bool ArchiveWriter::refuse(Failure reason) {
    why = failed ? Failure::Io : reason;
    return false;
}

bool ArchiveWriter::copyPending() {
    if (pendingLength == 0)
        return !failed;
    bool const copied = !failed && sink->copyFrom(*pendingSource, pendingOffset, pendingLength);
    pendingLength = 0;
    return copied || fail();
}

bool ArchiveWriter::append(void const* data, std::size_t size) {
    if (!copyPending() || !sink->write(data, size))
        return fail();
    position += size;
    return true;
}

bool ArchiveWriter::writeLocalHeader(Entry const& entry) {
    std::string const bytes = localHeader(entry);
    return append(bytes.data(), bytes.size());
}

std::string ArchiveWriter::localHeader(Entry const& entry) const {
    EntryHeader const& header = entry.header;
    bool const zip64 = entry.layout == LocalLayout::Zip64;
    bool const reserved = entry.layout != LocalLayout::Plain;
    std::string bytes;
    ByteWriter out(bytes);
    out.u32(format::localHeaderSignature)
        .u16(zip64 ? format::versionNeededZip64 : format::versionNeeded)
        .u16(header.flags) // general purpose: level bits, UTF-8 name, data descriptor when streamed
        .u16(header.method)
        .u16(header.modifiedTime)
        .u16(header.modifiedDate)
        .u32(entry.crc) // 0 until the entry is complete, and for good when streamed
        .u32(zip64 ? format::zip64Marker32 : entry.compressedSize) // compressed size
        .u32(zip64 ? format::zip64Marker32 : entry.uncompressedSize)
        .u16(header.name.size())
        .u16(reserved ? zip64LocalExtraLength : 0) // extra field length
        .text(header.name);
    if (zip64) // both sizes, uncompressed first, as the local zip64 field always holds them
        out.u16(format::zip64ExtraTag)
            .u16(zip64LocalFieldsLength)
            .u64(entry.uncompressedSize)
            .u64(entry.compressedSize);
    else if (reserved)
        out.u16(format::alignmentExtraTag)
            .u16(zip64LocalFieldsLength)
            .u16(format::noAlignment)
            .text(std::string(zip64LocalFieldsLength - 2, '\0'));
    return bytes;
}

std::string ArchiveWriter::openingHeader(Entry const& entry) const {
    Entry opening = entry;
    opening.crc = 0;
    opening.compressedSize = 0;
    opening.uncompressedSize = 0;
    return localHeader(opening);
}

bool ArchiveWriter::writeHeldHeader(bool pastFirstPiece) {
    headerHeld = false;
    if (!writeQueued(waitForAll))
        return false;
    if (pastFirstPiece)
        queue.stop();
    Entry& entry = entries.back();
    entry.offset = position;
    // The entry is open already: memory that runs out for its header ends the writer, rather
    // than leaving its data without one.
    std::string bytes;
    try {
        bytes = openingHeader(entry);
    } catch (std::bad_alloc const&) {
        return fail();
    }
    return append(bytes.data(), bytes.size());
}

bool ArchiveWriter::writeWhole(Entry& entry, std::vector<unsigned char> const& data) {
    entry.offset = position;
    entry.compressedSize = data.size();
    // As finishEntry leaves it: a reserved zip64 field the sizes do not need becomes padding.
    if (entry.layout == LocalLayout::Zip64 && !streamed &&
        !format::entryNeedsZip64(entry.compressedSize, entry.uncompressedSize))
        entry.layout = LocalLayout::Padded;
    // The entry is in the directory already and its bytes are nowhere else (a queued entry's
    // are the job's alone): memory that runs out for its header ends the writer, rather than
    // leaving a record that points at nothing, and never escapes the destructor.
    std::string header;
    try {
        header = streamed ? openingHeader(entry) : localHeader(entry);
    } catch (std::bad_alloc const&) {
        return fail();
    }
    return append(header.data(), header.size()) && (data.empty() || append(data.data(), data.size())) &&
           (!streamed || writeDataDescriptor(entry));
}

bool ArchiveWriter::writeQueued(std::size_t keep) {
    if (failed) {
        queue.stop();
        return false;
    }
    while (std::unique_ptr<DeflateQueue::Job> job = queue.pop(queue.size() > keep)) {
        Entry& entry = entries[job->tag];
        if (job->text)
            entry.header.internalAttributes = 1;
        if (!job->deflated)
            fail();
        if (failed || !writeWhole(entry, job->output)) {
            queue.stop();
            return false;
        }
    }
    return true;
}

bool ArchiveWriter::completeLocalHeader(Entry const& entry) {
    // The same layout as when it was written, now with the CRC and sizes.
    std::string const bytes = localHeader(entry);
    if (failed || !sink->writeAt(entry.offset, bytes.data(), bytes.size()))
        return fail();
    return true;
}

bool ArchiveWriter::writeDataDescriptor(Entry const& entry) {
    std::string bytes;
    ByteWriter out(bytes);
    out.u32(format::dataDescriptorSignature).u32(entry.crc);
    if (entry.layout == LocalLayout::Zip64)
        out.u64(entry.compressedSize).u64(entry.uncompressedSize);
    else
        out.u32(entry.compressedSize).u32(entry.uncompressedSize);
    return append(bytes.data(), bytes.size());
}

bool ArchiveWriter::finishEntry() {
    Entry& entry = entries.back();
    bool const needsZip64 = format::entryNeedsZip64(entry.compressedSize, entry.uncompressedSize);
    bool const fits = entry.layout == LocalLayout::Zip64 || !needsZip64;
    // Both records then hold the same sizes: a reader that compares them finds them equal. A
    // streamed local header keeps its zip64 field, and so its directory record has one too.
    if (entry.layout == LocalLayout::Zip64 && !needsZip64 && !streamed)
        entry.layout = LocalLayout::Padded;
    bool const complete = !failed && fits && (streamed ? writeDataDescriptor(entry) : completeLocalHeader(entry));
    if (!complete) {
        // The entry never reaches the directory: its bytes stay behind as unreferenced data.
        entries.pop_back();
        return failed ? fail() : refuse(Failure::EntryTooLarge);
    }
    return true;
}

bool ArchiveWriter::start(EntryHeader const& header, bool raw, int level) {
    assert(!entryOpen && "an entry is open already");
    if (failed || !writeQueued(waitForNone))
        return fail();
    if (header.name.size() > longestName)
        return refuse(Failure::NameTooLong);
    Entry entry;
    entry.header = recorded(header);
    if (streamed)
        entry.header.flags = static_cast<std::uint16_t>(entry.header.flags | format::dataDescriptorFlag);
    // The sizes are not known yet: zip64 fields are reserved where the header asks for them,
    // so that the entry may grow past 4 GiB.
    entry.layout = header.zip64 ? LocalLayout::Zip64 : LocalLayout::Plain;
    rawEntry = raw;
    deflater.reset();
    if (!raw && header.method == format::deflated) {
        deflater = std::make_unique<Deflater>();
        if (!deflater->start(level))
            return refuse(Failure::Io);
    }
    // A deflated entry's header waits for its data, which may be queued behind others; any
    // other entry goes after the queued ones.
    headerHeld = deflater != nullptr;
    if (!headerHeld) {
        if (!writeQueued(waitForAll))
            return fail();
        entry.offset = position;
        if (!writeLocalHeader(entry))
            return false;
    }
    entries.push_back(std::move(entry));
    entryOpen = true;
    return true;
}

bool ArchiveWriter::openEntry(EntryHeader const& header, int level) { return start(header, false, level); }

bool ArchiveWriter::openRawEntry(EntryHeader const& header) { return start(header, true, noLevel); }

bool ArchiveWriter::appendCompressed() {
    bool const written = compressed.empty() || append(compressed.data(), compressed.size());
    entries.back().compressedSize += compressed.size();
    compressed.clear();
    return written;
}

bool ArchiveWriter::write(void const* data, std::uint64_t size) {
    assert(entryOpen && "write with no entry open");
    if (failed || !writeQueued(waitForNone))
        return fail();
    Entry& entry = entries.back();
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::uint64_t done = 0; done < size;) {
        auto const piece = static_cast<std::size_t>(std::min(size - done, inputPiece));
        if (headerHeld && entry.uncompressedSize + done + piece > queuedInputLimit && !writeHeldHeader(true))
            return fail();
        if (!rawEntry)
            entry.crc = crc32Update(entry.crc, bytes + done, piece);
        if (deflater) {
            if (!deflater->compress(bytes + done, piece, compressed) ||
                (headerHeld && !compressed.empty() && !writeHeldHeader(false)) || !appendCompressed())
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
    assert(entryOpen && !rawEntry && "closeEntry of an entry that openEntry did not open");
    entryOpen = false;
    Entry& entry = entries.back();
    if (headerHeld)
        return closeWhole();
    if (deflater) {
        if (!deflater->finish(compressed) || !appendCompressed())
            fail();
        else if (deflater->sawText())
            entry.header.internalAttributes = 1;
        deflater.reset();
    }
    return finishEntry();
}

bool ArchiveWriter::closeWhole() {
    headerHeld = false;
    std::unique_ptr<DeflateQueue::Job> job;
    try {
        job = std::make_unique<DeflateQueue::Job>();
    } catch (...) {
        return fail();
    }
    job->tag = entries.size() - 1;
    job->deflater = std::move(deflater);
    job->inputSize = entries.back().uncompressedSize;
    deflatedInput += job->inputSize;
    // A small entry is deflated here, behind those queued; when the queue is full, its oldest
    // entry makes room.
    bool const small = job->inputSize < helperWorthy || deflatedInput <= helpersAfter;
    auto const push = [&] { return small ? queue.pushDeflated(job) : queue.push(job); };
    bool const queued = (!small || queue.size() > 0) &&
                        (push() || (queue.size() > 0 && writeQueued(queue.size() - 1) && push()));
    if (queued)
        return writeQueued(waitForNone) || fail();
    // Too small for a helper with nothing queued before it, or no helper to be had: deflated
    // here and written at once.
    if (!writeQueued(waitForAll))
        return fail();
    bool const deflated = job->deflater->finish(compressed);
    Entry& entry = entries.back();
    if (deflated && job->deflater->sawText())
        entry.header.internalAttributes = 1;
    job.reset();
    bool const written = deflated && writeWhole(entry, compressed);
    compressed.clear();
    return written || fail();
}

bool ArchiveWriter::closeRawEntry(std::uint32_t crc, std::uint64_t uncompressedSize, bool text) {
    assert(entryOpen && rawEntry && "closeRawEntry of an entry that openRawEntry did not open");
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
    assert(!entryOpen && "copyEntry while an entry is open");
    if (failed || !writeQueued(waitForAll))
        return fail();
    if (header.name.size() > longestName)
        return refuse(Failure::NameTooLong);
    Entry entry;
    entry.header = recorded(header);
    // The sizes are known: zip64 fields only where they need them.
    entry.header.zip64 = format::entryNeedsZip64(compressedSize, uncompressedSize);
    entry.layout = entry.header.zip64 ? LocalLayout::Zip64 : LocalLayout::Plain;
    entry.crc = crc;
    entry.compressedSize = compressedSize;
    entry.uncompressedSize = uncompressedSize;
    entry.offset = position;
    std::string const bytes = localHeader(entry);
    std::uint64_t rangeAt = headerOffset + sourceHeader.size();
    if (bytes == sourceHeader)
        rangeAt = headerOffset;
    else if (!append(bytes.data(), bytes.size()))
        return false;
    std::uint64_t const rangeLength = headerOffset + sourceHeader.size() + compressedSize - rangeAt;
    if (!pend(source, rangeAt, rangeLength))
        return false;
    entries.push_back(std::move(entry));
    return true;
}

bool ArchiveWriter::copyEntryAsIs(EntryHeader const& header, std::uint16_t versionNeeded, std::uint32_t crc,
                                  std::uint64_t compressedSize, std::uint64_t uncompressedSize, ArchiveSource& source,
                                  std::uint64_t offset, std::uint64_t length) {
    assert(!entryOpen && "copyEntryAsIs while an entry is open");
    if (failed || !writeQueued(waitForAll))
        return fail();
    Entry entry;
    // The flags stay as the local header has them: the directory record must agree with it.
    entry.header = header;
    entry.layout = format::entryNeedsZip64(compressedSize, uncompressedSize) ? LocalLayout::Zip64 : LocalLayout::Plain;
    entry.crc = crc;
    entry.compressedSize = compressedSize;
    entry.uncompressedSize = uncompressedSize;
    entry.offset = position;
    entry.copiedAsIs = true;
    entry.versionNeeded = versionNeeded;
    if (!pend(source, offset, length))
        return false;
    entries.push_back(std::move(entry));
    return true;
}

bool ArchiveWriter::pend(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) {
    if (pendingLength != 0 && (pendingSource != &source || pendingOffset + pendingLength != offset) && !copyPending())
        return false;
    if (pendingLength == 0) {
        pendingSource = &source;
        pendingOffset = offset;
    }
    pendingLength += length;
    position += length;
    return true;
}

std::string ArchiveWriter::directoryRecord(Entry const& entry) const {
    EntryHeader const& header = entry.header;
    std::uint64_t const offset = archiveStart + entry.offset;
    // The zip64 extra field holds, in this order, exactly the values whose field has the marker.
    // Where this writer wrote a zip64 local header, both sizes have the marker there and so
    // here; a header copied as it stood has its own, and only the values that need them do.
    bool const bothSizes = entry.layout == LocalLayout::Zip64 && !entry.copiedAsIs;
    bool const wideUncompressed = bothSizes || format::needsZip64(entry.uncompressedSize);
    bool const wideCompressed = bothSizes || format::needsZip64(entry.compressedSize);
    std::string values;
    ByteWriter fields(values);
    if (wideUncompressed)
        fields.u64(entry.uncompressedSize);
    if (wideCompressed)
        fields.u64(entry.compressedSize);
    if (format::needsZip64(offset))
        fields.u64(offset);
    std::string extra;
    if (!values.empty())
        ByteWriter(extra).u16(format::zip64ExtraTag).u16(values.size()).text(values);
    // As in the local header, which has zip64 fields where its sizes need them; an entry copied
    // as it stood keeps the source's, raised only for a zip64 field of this record's.
    std::uint16_t needed = extra.empty() && entry.layout != LocalLayout::Zip64 ? format::versionNeeded
                                                                                : format::versionNeededZip64;
    if (entry.copiedAsIs)
        needed = extra.empty() ? entry.versionNeeded : std::max(entry.versionNeeded, format::versionNeededZip64);
    std::string bytes;
    ByteWriter(bytes)
        .u32(format::directoryRecordSignature)
        .u16(header.versionMadeBy) // host in the high byte
        .u16(needed)
        .u16(header.flags)
        .u16(header.method)
        .u16(header.modifiedTime)
        .u16(header.modifiedDate)
        .u32(entry.crc)
        .u32(wideCompressed ? format::zip64Marker32 : entry.compressedSize)
        .u32(wideUncompressed ? format::zip64Marker32 : entry.uncompressedSize)
        .u16(header.name.size())
        .u16(extra.size())
        .u16(0) // comment length
        .u16(0) // disk number start
        .u16(header.internalAttributes)
        .u32(header.externalAttributes)
        .u32(format::field32(offset)) // local header offset
        .text(header.name)
        .text(extra);
    return bytes;
}

std::string ArchiveWriter::endRecords(std::uint64_t directoryAt, std::uint64_t directorySize) const {
    std::uint64_t const count = entries.size();
    std::string bytes;
    ByteWriter out(bytes);
    if (format::countNeedsZip64(count) || format::needsZip64(directorySize) || format::needsZip64(directoryAt)) {
        std::uint64_t const recordAt = archiveStart + position;
        out.u32(format::zip64EndRecordSignature)
            .u64(format::zip64EndRecordLength - 12) // size of the rest of the record
            .u16(format::versionNeededZip64)        // version made by
            .u16(format::versionNeededZip64)        // version needed
            .u32(0)                                 // this disk
            .u32(0)                                 // disk of the directory
            .u64(count)                             // entries on this disk
            .u64(count)                             // entries
            .u64(directorySize)
            .u64(directoryAt);
        out.u32(format::zip64LocatorSignature)
            .u32(0) // disk of the zip64 end record
            .u64(recordAt)
            .u32(1); // disks
    }
    std::uint64_t const count16 = std::min<std::uint64_t>(count, format::zip64Marker16);
    out.u32(format::endRecordSignature)
        .u16(0)       // this disk
        .u16(0)       // disk of the directory
        .u16(count16) // entries on this disk
        .u16(count16) // entries
        .u32(format::field32(directorySize))
        .u32(format::field32(directoryAt))
        .u16(0); // comment length
    return bytes;
}

bool ArchiveWriter::writeDirectory() {
    std::uint64_t const directoryAt = archiveStart + position;
    std::string bytes;
    for (Entry const& entry : entries) {
        bytes += directoryRecord(entry);
        if (bytes.size() >= directoryPiece) {
            if (!append(bytes.data(), bytes.size()))
                return false;
            bytes.clear();
        }
    }
    if (!bytes.empty() && !append(bytes.data(), bytes.size()))
        return false;
    std::string const end = endRecords(directoryAt, archiveStart + position - directoryAt);
    return append(end.data(), end.size());
}

std::vector<ArchiveWriter::Completed> ArchiveWriter::completedEntries() {
    writeQueued(waitForAll);
    std::vector<Completed> completed;
    completed.reserve(entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
        Entry const& entry = entries[at];
        if (entryOpen && at + 1 == entries.size())
            break;
        completed.push_back({entry.header, entry.crc, entry.compressedSize, entry.uncompressedSize, entry.offset,
                             localHeader(entry)});
    }
    return completed;
}

bool ArchiveWriter::finishWithoutDirectory() {
    assert(!entryOpen && "finishWithoutDirectory while an entry is open");
    queue.release();
    if (failed || !writeQueued(waitForAll))
        return fail();
    queue.stop();
    return (copyPending() && sink->finish()) || fail();
}

bool ArchiveWriter::close() {
    assert(!entryOpen && "close while an entry is open");
    queue.release();
    if (failed || !writeQueued(waitForAll))
        return fail();
    queue.stop();
    return (writeDirectory() && copyPending() && sink->finish()) || fail();
}

} // namespace opc::zipio
