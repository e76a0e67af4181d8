#include <opc/zipio/EntryLayout.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/DataDescriptor.h>
#include <opc/zipio/ExtraField.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>

namespace opc::zipio {

namespace {

constexpr std::uint64_t windowSize = 64 * 1024;
// Bytes between two local headers that are read rather than skipped: one more call costs more
// than copying a page.
constexpr std::uint64_t largestGap = 4096;

// The bytes of the archive read so far: one window, refilled from the position asked for.
class Window {
public:
    Window(ArchiveSource& source, std::uint64_t archiveStart, std::uint64_t limit)
        : source(source), archiveStart(archiveStart), limit(limit) {}

    bool holds(std::uint64_t at, std::size_t size) const {
        return at >= start && at - start <= bytes.size() && clipped(at, size) <= bytes.size() - (at - start);
    }
    // Reads [at, reach) (at least as far as the request, never past the limit).
    bool fill(std::uint64_t at, std::size_t size, std::uint64_t reach) {
        std::uint64_t const end = std::min(limit, std::max(at + clipped(at, size), reach));
        start = at;
        bytes.resize(static_cast<std::size_t>(end - at));
        return readFully(source, archiveStart + at, bytes.data(), bytes.size());
    }
    // What the window holds of [at, at + size): all of it but what lies past the limit.
    unsigned char const* data(std::uint64_t at) const { return bytes.data() + (at - start); }
    std::size_t clipped(std::uint64_t at, std::size_t size) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - at));
    }

private:
    ArchiveSource& source;
    std::uint64_t const archiveStart;
    std::uint64_t const limit;
    std::uint64_t start = 0;
    std::vector<unsigned char> bytes;
};

} // namespace

void EntryLayout::reserve(std::size_t count) { entries.reserve(count); }

void EntryLayout::add(DirectoryRecord const& record) {
    entries.push_back(Entry{record.localHeaderOffset, record.name.size(), record});
}

Failure EntryLayout::check(ArchiveSource& source, std::uint64_t archiveStart, std::uint64_t directoryOffset) {
    // Archives mostly list their entries in the order of their data: then nothing is sorted.
    auto const byOffset = [](Entry const& a, Entry const& b) { return a.offset < b.offset; };
    if (!std::is_sorted(entries.begin(), entries.end(), byOffset))
        std::sort(entries.begin(), entries.end(), byOffset);
    Window window(source, archiveStart, directoryOffset);
    // The bytes at at, read with the fixed parts of the following local headers that fit in one
    // window, starting with the one of entries[next].
    auto const fetch = [&](std::uint64_t at, std::size_t size, std::size_t next, unsigned char const*& bytes) {
        if (!window.holds(at, size)) {
            std::uint64_t reach = at + size;
            for (std::size_t k = next; k < entries.size() && entries[k].offset <= reach + largestGap &&
                                       entries[k].offset <= at + windowSize - format::localHeaderLength;
                 ++k)
                reach = std::max(reach, entries[k].offset + format::localHeaderLength);
            if (!window.fill(at, size, reach))
                return false;
        }
        bytes = window.data(at);
        return true;
    };
    std::uint64_t free = 0; // the first byte that no entry before takes
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry const& entry = entries[i];
        if (entry.offset < free || entry.offset > directoryOffset ||
            directoryOffset - entry.offset < format::localHeaderLength)
            return Failure::OverlappingEntries;
        unsigned char const* bytes = nullptr;
        if (!fetch(entry.offset, format::localHeaderLength, i, bytes))
            return Failure::Io;
        ByteCursor header(bytes, format::localHeaderLength);
        bool const isHeader = header.u32() == format::localHeaderSignature;
        header.u16(); // version needed
        std::uint16_t const flags = header.u16();
        header.take(18);
        std::uint16_t const nameLength = header.u16();
        std::uint16_t const extraLength = header.u16();
        // A header that is none, or not of this name, cannot be read; the entry still takes the
        // bytes of the header that the record describes and of its data.
        bool const readable = isHeader && header.ok() && nameLength == entry.nameLength;
        std::uint64_t const headerLength = format::localHeaderLength + entry.nameLength + (readable ? extraLength : 0);
        std::uint64_t const room = directoryOffset - entry.offset;
        if (headerLength > room || entry.fields.compressedSize > room - headerLength)
            return Failure::OverlappingEntries;
        std::uint64_t const dataEnd = entry.offset + headerLength + entry.fields.compressedSize;
        free = dataEnd;
        if (!readable || (flags & format::dataDescriptorFlag) == 0)
            continue;
        // The descriptor's form as the reader of the entry takes it: 8-byte sizes first after a
        // local zip64 field.
        std::uint64_t const extraAt = entry.offset + format::localHeaderLength + nameLength;
        if (!fetch(extraAt, extraLength, i, bytes))
            return Failure::Io;
        ByteCursor zip64(nullptr, 0);
        bool const wideSizes = findExtraBlock(ByteCursor(bytes, extraLength), format::zip64ExtraTag, zip64);
        if (!fetch(dataEnd, longestDataDescriptor, i + 1, bytes))
            return Failure::Io;
        free += dataDescriptorLength(bytes, window.clipped(dataEnd, longestDataDescriptor), entry.fields, wideSizes);
    }
    return Failure::None;
}

} // namespace opc::zipio
