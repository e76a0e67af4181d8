#pragma once
// Reads the data of one entry with a cursor of its own (position, inflate state, input buffer),
// so that any number of entries of one archive are read side by side. Delivers the entry
// inflated, with a running CRC-32 and count checked against the directory record, or in raw
// mode exactly its stored bytes. Never delivers more than the record's size. Made by
// ArchiveReader, which must outlive its reads; the inflate state and input buffer come from the
// archive's pool, which the reader keeps alive, and are the reader's alone until its
// destruction gives them back. One thread at a time per reader; the readers of one archive may
// be read on different threads at once, sharing nothing but the source and the pool.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/Failure.h>
#include <opc/zipio/InflaterPool.h>

#include <cstdint>
#include <memory>

namespace opc::zipio {

class EntryReader {
public:
    enum class Delivery {
        // The uncompressed bytes, counted and checked against the record's CRC-32.
        Inflated,
        // The stored bytes as they are.
        Raw,
    };
    // lease: taken from the pool for an entry to be inflated, null for the others; it goes back
    // to the pool with the reader.
    EntryReader(ArchiveSource& source, std::uint64_t dataOffset, DirectoryRecord const& record, Delivery delivery,
                std::shared_ptr<InflaterPool> const& pool, std::unique_ptr<InflaterPool::Lease> lease);
    // An entry that cannot be read, for the reason given.
    explicit EntryReader(Failure refusal);
    ~EntryReader();
    EntryReader(EntryReader const&) = delete;
    EntryReader& operator=(EntryReader const&) = delete;

    // None while the entry reads; once set, every read fails with it.
    Failure failure() const { return why; }
    // For Io, the source's error of the system; the default code (0) otherwise.
    boost::system::error_code systemError() const noexcept;
    // The bytes delivered, 0 at the end; -1 when failure() is set: DamagedData when the data
    // does not inflate, ends before its size or runs past it; Io when the source fails. Fills
    // the buffer whole unless the entry ends.
    std::int64_t read(void* buffer, std::uint64_t size);
    // False when the whole entry was delivered and its CRC-32 disagrees with the record's.
    bool crcMatches() const;

private:
    std::int64_t readStored(unsigned char* buffer, std::uint64_t size);
    std::int64_t readInflated(unsigned char* buffer, std::uint64_t size);
    bool refill();
    bool endsHere();
    std::int64_t fail(Failure reason);

    ArchiveSource* source;
    std::uint64_t const dataOffset;
    std::uint64_t const compressedSize;
    // What the reader delivers: the uncompressed size, or in raw mode the compressed size.
    std::uint64_t const deliveredSize;
    std::uint32_t const expectedCrc;
    bool const checked;
    bool const inflating;
    std::uint64_t delivered = 0;
    std::uint64_t consumed = 0;
    std::uint32_t crc = 0;
    bool streamEnded = false;
    Failure why = Failure::None;
    std::shared_ptr<InflaterPool> pool;
    // The inflater and its input buffer, while the entry is inflated.
    std::unique_ptr<InflaterPool::Lease> lease;
};

} // namespace opc::zipio
