#pragma once
// The writing side of the archive engine: entries one after another into an ArchiveSink, each
// a local header, its data and, once its sizes are known, the header completed in place (or,
// into a sink that cannot go back, a data descriptor after the data); at close the central
// directory and the end records, with zip64 records only where a count, size or offset needs
// them (or an entry's settings ask for them). Counts the bytes it writes. After
// a failure of the sink or the compressor every later call fails with it (failure()); a refused
// entry (a name too long, an entry too large for its header) leaves the writer usable. Calls
// out of order (a write with no entry open, say) are the caller's error and asserted.
// A deflated entry whose input stays within the deflater's first piece is, at its close (once
// the writer has deflated more than a piece), deflated on a helper thread (DeflateQueue) while
// the caller goes on; the writer's later calls write the entries done into the sink in the
// order they were opened, and anything else (a raw, stored or copied entry, an entry that grows
// past the piece, the directory, completedEntries) waits for all of them first, so that the sink
// gets the same bytes as if each had been deflated at its close (the destructor too writes those
// still queued). A failure while writing one ends the writer and is reported by the next call.
// Owned by the package; one thread at a time (the package's write lock serialises the cached
// streams' closes); the helpers touch only the deflaters handed to them.
#include <opc/zipio/ArchiveSink.h>
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/DeflateQueue.h>
#include <opc/zipio/Deflater.h>
#include <opc/zipio/EntryHeader.h>
#include <opc/zipio/Failure.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace opc::zipio {

class ArchiveWriter {
public:
    // archiveStart is where the archive begins in the file or stream that finally holds it
    // (after bytes a caller wrote there first): the records count their offsets from there.
    explicit ArchiveWriter(std::unique_ptr<ArchiveSink> sink, std::uint64_t archiveStart = 0);
    ~ArchiveWriter();

    // Why the last call that returned false failed: NameTooLong, EntryTooLarge (for that entry
    // alone), or Io, which ends the writer.
    Failure failure() const { return why; }
    // For Io, the system's error behind it where the system reported one (a full disk, a file
    // grown past its limit); the default code (0) otherwise.
    boost::system::error_code systemError() const noexcept;

    // Starts an entry whose bytes are counted (CRC-32 and size) and, for a deflated entry,
    // compressed at the level (zlib's numbering, -1 for its default).
    bool openEntry(EntryHeader const& header, int level);
    // Starts an entry whose bytes are its stored data already.
    bool openRawEntry(EntryHeader const& header);
    bool write(void const* data, std::uint64_t size);
    // Completes an entry opened by openEntry. Refuses (EntryTooLarge) an entry that outgrew
    // 4 GiB without zip64 fields in its local header.
    bool closeEntry();
    // Completes an entry opened by openRawEntry with the CRC-32 and size of its uncompressed
    // data; text marks data that the compressor took for text.
    bool closeRawEntry(std::uint32_t crc, std::uint64_t uncompressedSize, bool text);
    // Writes a whole entry whose stored bytes lie in the source after its local header (given
    // whole): the header, then the bytes copied as one range. Where the new header is the same
    // as the source's, the header is copied too, and entries that follow each other in the
    // source are copied as one range.
    bool copyEntry(EntryHeader const& header, std::uint32_t crc, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, ArchiveSource& source, std::uint64_t headerOffset,
                   std::string const& sourceHeader);
    // Writes a whole entry whose local header, data and data descriptor lie in the source as they
    // are, length bytes from offset on: copied unchanged, and as one range with the entries
    // before it that follow each other in the source. Its directory record gets the header's
    // fields as they stand (the flags as given, the version needed raised only for a zip64
    // field of the record's own) and the new offset.
    bool copyEntryAsIs(EntryHeader const& header, std::uint16_t versionNeeded, std::uint32_t crc,
                       std::uint64_t compressedSize, std::uint64_t uncompressedSize, ArchiveSource& source,
                       std::uint64_t offset, std::uint64_t length);
    // Writes the central directory and the end records, and finishes the sink.
    bool close();

    // An entry completed in this writer's sink, as another writer copies it (copyEntry).
    struct Completed {
        EntryHeader header;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        // From the start of the sink; its data follows it there.
        std::uint64_t headerOffset = 0;
        std::string localHeader;
    };
    // The entries completed so far, in the order they stand in the sink, once the queued ones
    // are written there (failure() tells whether they were); of a writer whose entries were all
    // written through openEntry or openRawEntry (a copied entry's header is the source's, which
    // the writer does not keep).
    std::vector<Completed> completedEntries();
    // Finishes the sink without a directory: for a sink whose entries another writer copies
    // into its own archive.
    bool finishWithoutDirectory();

private:
    // What the local header holds: the 32-bit sizes, or markers and a zip64 field with both
    // sizes. An entry that reserved zip64 fields (its size unknown at its start) and ended
    // small gets the 32-bit sizes, as its directory record holds them, and keeps the reserved
    // bytes as a padding field: the header's length cannot change behind its data.
    enum class LocalLayout { Plain, Zip64, Padded };

    struct Entry {
        EntryHeader header;
        LocalLayout layout = LocalLayout::Plain;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        // From the start of the sink.
        std::uint64_t offset = 0;
        // Copied as it stood in a source: the version its header needs, as recorded there.
        bool copiedAsIs = false;
        std::uint16_t versionNeeded = 0;
    };

    // Marks the writer failed for good; false, for the caller to return.
    bool fail();
    // Refuses one entry, the writer staying usable; false, for the caller to return.
    bool refuse(Failure reason);
    bool start(EntryHeader const& header, bool raw, int level);
    bool append(void const* data, std::size_t size);
    bool copyPending();
    // Adds the source's range to the copy pending, which it extends when it follows it.
    bool pend(ArchiveSource& source, std::uint64_t offset, std::uint64_t length);
    std::string localHeader(Entry const& entry) const;
    // The local header as it stands before the entry's data: no CRC-32 or sizes yet.
    std::string openingHeader(Entry const& entry) const;
    // Writes the open entry's local header that was held back, after the queued entries; past
    // the first piece, the queue's helpers are given back for the deflater's own.
    bool writeHeldHeader(bool pastFirstPiece);
    // Writes an entry whose deflated bytes are all known: its local header complete (or, when
    // streamed, followed by a data descriptor after the data).
    bool writeWhole(Entry& entry, std::vector<unsigned char> const& data);
    // Writes the queued entries done, in order, waiting for the oldest while more than keep
    // remain queued.
    bool writeQueued(std::size_t keep);
    // Closes the open entry whose header was held back: queued, or deflated here when no helper
    // can be had.
    bool closeWhole();
    bool appendCompressed();
    bool writeLocalHeader(Entry const& entry);
    bool completeLocalHeader(Entry const& entry);
    bool writeDataDescriptor(Entry const& entry);
    // Completes the last entry's local header, or drops the entry from the directory.
    bool finishEntry();
    std::string directoryRecord(Entry const& entry) const;
    std::string endRecords(std::uint64_t directoryAt, std::uint64_t directorySize) const;
    bool writeDirectory();

    std::unique_ptr<ArchiveSink> sink;
    std::uint64_t const archiveStart;
    // The sink takes bytes only in order: every entry defers its CRC-32 and sizes to a data
    // descriptor (8-byte sizes where its local header has a zip64 field).
    bool const streamed;
    // Bytes written into the sink, which counts from 0.
    std::uint64_t position = 0;
    bool failed = false;
    Failure why = Failure::None;
    std::vector<Entry> entries;
    bool entryOpen = false;
    bool rawEntry = false;
    std::unique_ptr<Deflater> deflater;
    std::vector<unsigned char> compressed;
    // The open entry's local header is not written yet: its data may still be queued.
    bool headerHeld = false;
    // Input of the entries deflated whole at their close, which decides when helpers pay.
    std::uint64_t deflatedInput = 0;
    // A range of a source not copied yet, so that adjacent ranges go as one.
    ArchiveSource* pendingSource = nullptr;
    std::uint64_t pendingOffset = 0;
    std::uint64_t pendingLength = 0;
    // Last, so that its helpers are joined first.
    DeflateQueue queue;
};

} // namespace opc::zipio
