/*
 * Collects a part's bytes as chunks, one per write, and turns them into an entry at close. prepare
 * moves or compresses the chunks into a Prepared that is local to the close; writePrepared then
 * opens the entry, writes the stored chunks and closes it with their CRC and size, all under the
 * write mutex. After the first close, write takes nothing and another close does nothing.
 */
#include <opc/zippackage/CachedOutputStream.h>

#include <opc/platform/Exception.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/Crc32.h>
#include <opc/zipio/Deflater.h>
#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/EntrySettings.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPart.h>

#include <boost/thread/lock_types.hpp>


namespace opc::zippackage {

namespace {
std::uint32_t crcOf(std::uint32_t crc, std::vector<unsigned char> const& bytes) {
    return zipio::crc32Update(crc, bytes.data(), bytes.size());
}
} // namespace

CachedOutputStream::CachedOutputStream(zipio::ArchiveWriter* archive, boost::recursive_mutex* writeMutex,
                                       ZipPart* part)
    : ZipOutputStream(archive, writeMutex, part, false, false), closed(false) {}

CachedOutputStream::~CachedOutputStream() = default;

std::uint64_t CachedOutputStream::write(void const* buffer, std::uint64_t size) {
    if (closed || size == 0)
        return 0;
    auto const* bytes = static_cast<unsigned char const*>(buffer);
    chunks.emplace_back(bytes, bytes + size);
    return size;
}

bool CachedOutputStream::isClosed() { return closed; }

void CachedOutputStream::flush() {}

CachedOutputStream::Prepared CachedOutputStream::prepare() {
    Prepared entry;
    ZipPartInfoImpl const& settings = settingsOf(*part);
    if (settings.isRaw()) {
        // The caller's bytes are the stored data already, described by the settings.
        entry.stored.swap(chunks);
        entry.crc = settings.getCrc();
        entry.size = settings.getUncompressedSize();
        return entry;
    }
    // Stored bytes need no change, so the chunks move over by swap; only CRC and size are worked
    // out, chunks of 3 and 5 bytes giving 8.
    if (settings.getMethod() != zipio::format::deflated) {
        for (Chunk const& chunk : chunks) {
            entry.crc = crcOf(entry.crc, chunk);
            entry.size += chunk.size();
        }
        entry.stored.swap(chunks);
        return entry;
    }
    zipio::Deflater deflater;
    Chunk compressed;
    bool ok = deflater.start(settings.getLevel());
    // CRC and size cover the bytes before compression. A chunk is dropped only after the
    // compressor has taken it, as the reference points into the list.
    while (ok && !chunks.empty()) {
        Chunk const& chunk = chunks.front();
        entry.crc = crcOf(entry.crc, chunk);
        entry.size += chunk.size();
        ok = deflater.compress(chunk.data(), chunk.size(), compressed);
        chunks.pop_front();
    }
    // Runs for a part without bytes too, since even an empty deflate stream needs its end.
    ok = ok && deflater.finish(compressed);
    chunks.clear();
    if (!ok) {
        part->markEntryBroken();
        failAt(ArchiveStep::WriteEntry, zipio::Failure::Io);
    }
    entry.text = deflater.sawText();
    entry.stored.push_back(std::move(compressed));
    return entry;
}

void CachedOutputStream::close() {
    if (closed)
        return;
    // Set before the work, so that a close that throws is not tried again.
    closed = true;
    Prepared const entry = prepare();
    boost::unique_lock<boost::recursive_mutex> lock(*writeMutex);
    writePrepared(entry);
}

void CachedOutputStream::writePrepared(Prepared const& entry) {
    ZipOutputStream::openEntry(true);
    // After a failed write the remaining chunks are skipped, but the entry is still closed.
    bool written = true;
    for (Chunk const& chunk : entry.stored)
        written = written && archive->write(chunk.data(), chunk.size());
    entryOpen = false;
    bool const finished = archive->closeRawEntry(entry.crc, entry.size, entry.text);
    // A failed write outranks a failed close when the step is chosen.
    entryClosed(written && finished, written ? ArchiveStep::CloseEntryForWrite : ArchiveStep::WriteEntry);
}

} // namespace opc::zippackage
