#include <opc/zipio/EntryReader.h>

#include <opc/zipio/Crc32.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>
#include <cassert>
#include <utility>

namespace opc::zipio {

namespace {
// The inflaters count in 32 bits: larger requests are served in pieces.
constexpr std::uint64_t maxPiece = std::uint64_t(1) << 30;
} // namespace

EntryReader::EntryReader(ArchiveSource& source, std::uint64_t dataOffset, DirectoryRecord const& record,
                         Delivery delivery, std::shared_ptr<InflaterPool> const& pool,
                         std::unique_ptr<InflaterPool::Lease> lease)
    : source(&source), dataOffset(dataOffset), compressedSize(record.compressedSize),
      deliveredSize(delivery == Delivery::Raw ? record.compressedSize : record.uncompressedSize),
      expectedCrc(record.crc), checked(delivery == Delivery::Inflated),
      inflating(delivery == Delivery::Inflated && record.method == format::deflated), pool(pool),
      lease(std::move(lease)) {
    assert(inflating == (this->lease != nullptr) && "an inflated entry's reader, and it alone, has a lease");
}

EntryReader::EntryReader(Failure refusal)
    : source(nullptr), dataOffset(0), compressedSize(0), deliveredSize(0), expectedCrc(0), checked(false),
      inflating(false), why(refusal) {}

// Given back in whatever state the entry left it (damaged, cut short): the pool starts it
// afresh for the next reader.
EntryReader::~EntryReader() {
    if (lease)
        pool->give(std::move(lease));
}

boost::system::error_code EntryReader::systemError() const noexcept {
    return why == Failure::Io && source != nullptr ? source->systemError() : boost::system::error_code();
}

std::int64_t EntryReader::fail(Failure reason) {
    why = reason;
    return -1;
}

std::int64_t EntryReader::read(void* buffer, std::uint64_t size) {
    if (why != Failure::None)
        return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::int64_t const count = inflating ? readInflated(bytes, size) : readStored(bytes, size);
    if (count < 0)
        return -1;
    if (checked)
        crc = crc32Update(crc, bytes, static_cast<std::size_t>(count));
    delivered += static_cast<std::uint64_t>(count);
    return count;
}

bool EntryReader::crcMatches() const { return !checked || delivered != deliveredSize || crc == expectedCrc; }

std::int64_t EntryReader::readStored(unsigned char* buffer, std::uint64_t size) {
    std::uint64_t const want = std::min(size, deliveredSize - delivered);
    if (want == 0)
        return 0;
    // A stored entry cannot hold more bytes than are stored.
    if (delivered + want > compressedSize)
        return fail(Failure::DamagedData);
    if (!readFully(*source, dataOffset + delivered, buffer, static_cast<std::size_t>(want)))
        return fail(Failure::Io);
    return static_cast<std::int64_t>(want);
}

bool EntryReader::refill() {
    auto const piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(lease->inputCapacity, compressedSize - consumed));
    if (!readFully(*source, dataOffset + consumed, lease->input.get(), piece))
        return false;
    consumed += piece;
    lease->inflater.supply(lease->input.get(), piece);
    return true;
}

std::int64_t EntryReader::readInflated(unsigned char* buffer, std::uint64_t size) {
    std::uint64_t const want = std::min(size, deliveredSize - delivered);
    if (want == 0) {
        if (size == 0 || endsHere())
            return 0;
        return fail(why != Failure::None ? why : Failure::DamagedData);
    }
    std::uint64_t total = 0;
    while (total < want) {
        if (lease->inflater.available() == 0 && consumed < compressedSize && !refill())
            return fail(Failure::Io);
        auto const room = static_cast<std::size_t>(std::min(want - total, maxPiece));
        std::size_t produced = 0;
        Inflater::Status const result = lease->inflater.run(buffer + total, room, produced);
        total += produced;
        if (result == Inflater::Status::Ended) {
            streamEnded = true;
            // The stream ended before the record's size: the data is short.
            if (total != want || delivered + total != deliveredSize)
                return fail(Failure::DamagedData);
            return static_cast<std::int64_t>(total);
        }
        bool const stuck = produced == 0 && (lease->inflater.available() != 0 || consumed == compressedSize);
        if (result == Inflater::Status::Damaged || stuck)
            return fail(Failure::DamagedData);
    }
    return static_cast<std::int64_t>(total);
}

// After the record's size was delivered: the data must not yield another byte, not even one
// that the inflater holds back from input it has taken in. Input that ends without the stream's
// final block is accepted, the CRC-32 then vouching for the bytes.
bool EntryReader::endsHere() {
    unsigned char extra = 0;
    while (!streamEnded) {
        if (lease->inflater.available() == 0 && consumed < compressedSize && !refill()) {
            why = Failure::Io;
            return false;
        }
        std::size_t produced = 0;
        Inflater::Status const result = lease->inflater.run(&extra, 1, produced);
        if (produced != 0)
            return false;
        if (result == Inflater::Status::Ended)
            streamEnded = true;
        else if (result == Inflater::Status::Damaged)
            return false;
        else if (lease->inflater.available() == 0 && consumed == compressedSize)
            return true;
        else if (result == Inflater::Status::Stalled && lease->inflater.available() != 0)
            return false;
    }
    return true;
}

} // namespace opc::zipio
