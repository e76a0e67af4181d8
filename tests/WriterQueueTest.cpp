// The writer's entries deflated on helper threads while its caller goes on: the archive holds
// the same bytes as when every entry is deflated on the caller's thread (no helper to be had),
// for every kind of entry behind queued ones and into a sink that can go back or one that
// cannot; a sink that fails while entries are queued fails a later call and the close, never
// silently, and a commit then leaves the previous package as it was; a writer dropped with
// entries queued joins its helpers (no leak under AddressSanitizer); writers on several threads
// at once; memory that runs out while the writer writes an entry it alone holds loses none;
// the queue's bound on its input. All of it runs under ThreadSanitizer too (label threads).
#include <opc/platform/Exception.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/DeflateQueue.h>
#include <opc/zipio/Deflater.h>
#include <opc/zipio/HelperBudget.h>
#include <opc/zipio/PieceDeflater.h>
#include <opc/zipio/StreamSink.h>
#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "FaultInjectingStorage.h"
#include "MemoryStorage.h"
#include "OnceFailingSink.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "RawEntries.h"
#include "UnseekableStreamBuffer.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

using namespace opc;
using opc::zipio::ArchiveWriter;
using opc::zipio::Failure;

namespace {

std::string xmlLike(std::size_t size, unsigned seed) {
    static char const* const words[] = {"paragraph", "run", "text", "style", "table", "cell", "row", "field"};
    std::mt19937 random(seed);
    std::string text = "<?xml version=\"1.0\"?><w:document>";
    while (text.size() < size) {
        text += "<w:p w:rsidR=\"" + std::to_string(random() % 100000) + "\"><w:t>";
        for (unsigned k = 0, n = 2 + random() % 9; k < n; ++k)
            text += std::string(words[random() % 8]) + ' ';
        text += "</w:t></w:p>";
    }
    text.resize(size);
    return text;
}

std::string inflated(std::string const& deflated) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    char buffer[1 << 14];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

enum class Kind { Deflated, Stored, Raw };

struct Entry {
    char const* name;
    Kind kind;
    std::string bytes;
    int level = -1;
    bool zip64 = false;
};

// Every kind of entry, each behind entries that are queued: after a first piece's worth (a
// writer starts no helpers before), small ones deflated on the caller's thread, longer ones on
// helpers, one of exactly a piece (the longest queued), one past it (which waits for the queue
// and deflates in pieces), stored, raw, empty, zip64 fields reserved, the Fast level.
std::vector<Entry> const& mixedEntries() {
    static std::vector<Entry> const entries = [] {
        std::size_t const piece = zipio::PieceDeflater::pieceSize;
        std::vector<Entry> list{
            {"first.xml", Kind::Deflated, xmlLike(piece, 14)},
            {"tiny.xml", Kind::Deflated, xmlLike(600, 1)},
            {"document.xml", Kind::Deflated, xmlLike(30000, 2)},
            {"image.png", Kind::Deflated, test::randomBytes(100000, 3)},
            {"styles.xml", Kind::Deflated, xmlLike(12000, 4)},
            {"stored.bin", Kind::Stored, xmlLike(5000, 5)},
            {"a.xml", Kind::Deflated, xmlLike(20000, 6)},
            {"raw.bin", Kind::Raw, "raw bytes as they are stored"},
            {"b.xml", Kind::Deflated, xmlLike(piece, 7)},
            {"c.xml", Kind::Deflated, xmlLike(9000, 8)},
            {"long.xml", Kind::Deflated, xmlLike(piece + 1, 9)},
            {"d.xml", Kind::Deflated, xmlLike(40000, 10)},
            {"empty.xml", Kind::Deflated, ""},
            {"wide.xml", Kind::Deflated, xmlLike(20000, 11), -1, true},
            {"fast.xml", Kind::Deflated, xmlLike(50000, 12), 1},
            {"e.xml", Kind::Deflated, xmlLike(70000, 13)},
        };
        return list;
    }();
    return entries;
}

// Writes the entries, each in writes of step bytes; false at the first call that fails.
bool writeEntries(ArchiveWriter& writer, std::vector<Entry> const& entries, std::size_t step = 1 << 16) {
    for (Entry const& entry : entries) {
        zipio::EntryHeader header;
        header.name = entry.name;
        header.zip64 = entry.zip64;
        header.method = entry.kind == Kind::Stored ? zipio::format::stored : zipio::format::deflated;
        header.flags = zipio::format::levelFlags(entry.level);
        bool const opened = entry.kind == Kind::Raw ? writer.openRawEntry(header) : writer.openEntry(header, entry.level);
        if (!opened)
            return false;
        for (std::size_t at = 0; at < entry.bytes.size(); at += step)
            if (!writer.write(entry.bytes.data() + at, std::min(step, entry.bytes.size() - at)))
                return false;
        bool const closed =
            entry.kind == Kind::Raw
                ? writer.closeRawEntry(0x12345678, 99, false)
                : writer.closeEntry();
        if (!closed)
            return false;
    }
    return true;
}

std::string written(std::vector<Entry> const& entries, bool seekable) {
    test::UnseekableStreamBuffer unseekable;
    std::ostringstream seekableStream;
    std::ostream unseekableStream(&unseekable);
    std::ostream& out = seekable ? static_cast<std::ostream&>(seekableStream) : unseekableStream;
    ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
    EXPECT_TRUE(writeEntries(writer, entries));
    EXPECT_TRUE(writer.close());
    return seekable ? seekableStream.str() : unseekable.str();
}

// Takes every helper the process has while it lives: the writer then deflates each entry on its
// caller's thread at its close.
class NoHelpers {
public:
    NoHelpers() : taken(zipio::HelperBudget::take(1 << 20)) {}
    ~NoHelpers() { zipio::HelperBudget::give(taken); }

private:
    int taken;
};

} // namespace

TEST(WriterQueue, TheBytesAreThoseOfEntriesDeflatedOneAfterAnother) {
    for (bool seekable : {true, false}) {
        std::string unqueued;
        {
            NoHelpers none;
            unqueued = written(mixedEntries(), seekable);
        }
        std::string const queued = written(mixedEntries(), seekable);
        EXPECT_EQ(queued, unqueued) << (seekable ? "seekable" : "streamed");
        // Every entry reads back whole, with its CRC-32, in the order written.
        std::vector<test::RawEntry> const entries = test::rawEntries(queued);
        ASSERT_EQ(entries.size(), mixedEntries().size());
        for (std::size_t at = 0; at < entries.size(); ++at) {
            Entry const& entry = mixedEntries()[at];
            EXPECT_EQ(entries[at].name, entry.name);
            if (entry.kind == Kind::Raw)
                continue;
            EXPECT_EQ(entries[at].crc, crc32(0, reinterpret_cast<Bytef const*>(entry.bytes.data()),
                                             static_cast<uInt>(entry.bytes.size())))
                << entry.name;
            EXPECT_EQ(entry.kind == Kind::Stored ? entries[at].storedBytes : inflated(entries[at].storedBytes),
                      entry.bytes)
                << entry.name;
        }
    }
}

TEST(WriterQueue, ASinkThatFailsWhileEntriesAreQueuedFailsALaterCallAndTheClose) {
    // The number of writes of a whole run, counted by a sink that lets them all pass.
    int writes = 0;
    {
        auto counting = std::make_unique<test::OnceFailingSink>(0);
        test::OnceFailingSink const& counter = *counting;
        ArchiveWriter writer(std::move(counting));
        ASSERT_TRUE(writeEntries(writer, mixedEntries()));
        ASSERT_TRUE(writer.close());
        writes = counter.writes;
    }
    ASSERT_GT(writes, 30);
    for (int failing = 1; failing <= writes; ++failing) {
        ArchiveWriter writer(std::make_unique<test::OnceFailingSink>(failing));
        bool const allWritten = writeEntries(writer, mixedEntries());
        EXPECT_FALSE(allWritten && writer.close()) << failing;
        EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::Io)) << failing;
        // The writer stays failed: the second call after the fault fails too.
        zipio::EntryHeader header;
        header.name = "after.xml";
        EXPECT_FALSE(writer.openEntry(header, -1)) << failing;
        EXPECT_FALSE(writer.close()) << failing;
    }
}

TEST(WriterQueue, AWriterDroppedWithEntriesQueuedJoinsItsHelpers) {
    std::vector<Entry> entries;
    for (unsigned k = 0; k < 12; ++k)
        entries.push_back({"part.xml", Kind::Deflated, xmlLike(100000 + 1000 * k, k)});
    for (bool seekable : {true, false}) {
        test::UnseekableStreamBuffer unseekable;
        std::ostream unseekableStream(&unseekable);
        std::ostringstream seekableStream;
        std::ostream& out = seekable ? static_cast<std::ostream&>(seekableStream) : unseekableStream;
        {
            ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
            ASSERT_TRUE(writeEntries(writer, entries));
            // And one left open, its bytes held.
            zipio::EntryHeader header;
            header.name = "open.xml";
            header.method = zipio::format::deflated;
            ASSERT_TRUE(writer.openEntry(header, -1));
            ASSERT_TRUE(writer.write("held", 4));
        }
        // The closed entries reached the stream, as they would have unqueued; no directory.
        std::string const bytes = seekable ? seekableStream.str() : unseekable.str();
        EXPECT_EQ(bytes.find("open.xml"), std::string::npos);
        EXPECT_EQ(bytes.find(std::string("PK\x01\x02", 4)), std::string::npos);
        std::size_t headers = 0;
        for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 1))
            ++headers;
        EXPECT_EQ(headers, entries.size());
    }
}

namespace {

std::u16string const folder = u"/data";
std::u16string const package = u"/data/p.zip";

using Parts = std::map<std::u16string, std::string>;

Parts const newParts = [] {
    Parts parts{{u"/[Content_Types].xml", test::contentTypesXml()}};
    // Enough incompressible bytes that the file's buffer is written out while entries are queued.
    for (unsigned k = 0; k < 8; ++k)
        parts[u"/word/part" + std::u16string(1, static_cast<char16_t>(u'a' + k)) + u".xml"] =
            k % 2 == 0 ? xmlLike(9000 + 7000 * k, 100 + k) : test::randomBytes(400000 + k, 100 + k);
    return parts;
}();

// Writes the new parts into the package over the previous one and commits; the failure's
// message, empty on success.
std::string writeAndCommit(Storage& storage) {
    LocalFileSystemOps files(storage);
    try {
        zippackage::ZipPhysicalPackage zip(package, files, files, false);
        zippackage::ZipPhysicalPackageProbe::useStorage(zip, storage, true);
        zippackage::ZipPhysicalPackageProbe::useTemporaryStorage(zip, storage);
        interfaces::IPhysicalPackage& api = zip;
        api.open(interfaces::Write);
        for (auto const& [name, bytes] : newParts)
            if (name == u"/[Content_Types].xml")
                test::writeAll(*api.getContentTypeOutputStream(), bytes);
            else
                test::writeAll(*api.createPart(name, u"", zippackage::ZipPartInfo())->getOutputStream(), bytes);
        api.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

} // namespace

TEST(WriterQueue, AStorageThatFailsWhileEntriesAreQueuedFailsTheCommitAndKeepsThePreviousPackage) {
    std::string const previous = test::buildPackage({{"doc.xml", "previous"}});
    auto withPrevious = [&] {
        auto memory = std::make_unique<test::MemoryStorage>();
        memory->addFolder(folder);
        memory->putFile(package, previous);
        return memory;
    };
    std::unique_ptr<test::MemoryStorage> memory = withPrevious();
    test::FaultInjectingStorage counter(*memory);
    ASSERT_EQ(writeAndCommit(counter), "");
    // Compared whole: a difference would print megabytes.
    ASSERT_TRUE(test::readPackageBytesIfWhole(*memory->contents(package)) == std::optional<Parts>(newParts));
    std::uint64_t const calls = counter.calls();
    for (std::uint64_t call = 1; call <= calls; ++call) {
        memory = withPrevious();
        test::FaultInjectingStorage faulty(*memory);
        faulty.failCall(call);
        std::string const failure = writeAndCommit(faulty);
        std::optional<std::string> const bytes = memory->contents(package);
        ASSERT_TRUE(bytes) << call;
        if (failure.empty())
            EXPECT_TRUE(test::readPackageBytesIfWhole(*bytes) == std::optional<Parts>(newParts)) << call;
        else
            EXPECT_TRUE(*bytes == previous) << call << ": " << failure;
    }
}

TEST(WriterQueue, WritersOnSeveralThreadsAtOnce) {
    std::string const expected = written(mixedEntries(), true);
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = written(mixedEntries(), t % 2 == 0); });
    for (std::thread& thread : threads)
        thread.join();
    std::string const streamed = written(mixedEntries(), false);
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(results[t], t % 2 == 0 ? expected : streamed) << t;
}

namespace {

// A job of a small stream that the queue counts as inputSize bytes of input.
std::unique_ptr<zipio::DeflateQueue::Job> jobOf(std::uint64_t inputSize) {
    auto job = std::make_unique<zipio::DeflateQueue::Job>();
    job->deflater = std::make_unique<zipio::Deflater>();
    EXPECT_TRUE(job->deflater->start(-1));
    std::vector<unsigned char> out;
    EXPECT_TRUE(job->deflater->compress("queued", 6, out));
    job->inputSize = inputSize;
    return job;
}

// How many jobs of a piece's input each the queue takes before it refuses one (none popped).
std::size_t piecesTaken(zipio::DeflateQueue& queue) {
    std::size_t taken = 0;
    for (; taken < 100; ++taken) {
        std::unique_ptr<zipio::DeflateQueue::Job> job = jobOf(zipio::PieceDeflater::pieceSize);
        if (!queue.push(job))
            break;
    }
    return taken;
}

} // namespace

// Jobs deflated on the caller's thread hold no input in the queue: once popped, they leave the
// queue's bound on input in flight as it was (a piece more than its helpers, at most seven,
// deflate at once: two pieces with one helper), however many of them went through it. Counted
// off when popped, they left it short, and it then took one job at a time.
TEST(WriterQueue, JobsDeflatedOnTheCallersThreadLeaveTheBoundOnQueuedInputAsItWas) {
    int const helper = zipio::HelperBudget::take(1);
    zipio::HelperBudget::give(helper);
    if (helper == 0)
        GTEST_SKIP() << "no helper thread to be had";
    std::size_t const most = 8;
    {
        zipio::DeflateQueue fresh;
        std::size_t const taken = piecesTaken(fresh);
        EXPECT_GE(taken, 2u);
        EXPECT_LE(taken, most);
    }
    zipio::DeflateQueue queue;
    for (int k = 0; k < 40; ++k) {
        std::unique_ptr<zipio::DeflateQueue::Job> small = jobOf(zipio::PieceDeflater::pieceSize);
        ASSERT_TRUE(queue.pushDeflated(small));
        std::unique_ptr<zipio::DeflateQueue::Job> done = queue.pop(true);
        ASSERT_TRUE(done && done->deflated);
    }
    std::size_t const taken = piecesTaken(queue);
    EXPECT_GE(taken, 2u);
    EXPECT_LE(taken, most);
}

namespace {

// The allocations on this thread that succeed before one fails; negative: none fails.
thread_local long allocationsBeforeFailure = -1;

} // namespace

// The program's allocations, of which one on the test's thread can be made to fail: the writer's
// helpers allocate as they would.
void* operator new(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    try {
        return operator new(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const& nothrow) noexcept { return operator new(size, nothrow); }
// Not inlined, so that the compiler does not see the free of what new returned.
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete[](void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// Where an allocation fails: as an entry opens behind queued ones (which are written first), as
// a write takes an entry past the first piece (its held header written), as an entry closes with
// no helper (deflated and written at once).
enum class Phase { Open, Write, Close };
struct Shortage {
    char const* where;
    std::size_t entry;
    Phase phase;
    bool helpers;
};

// Writes the mixed entries with the failing-th allocation of the shortage's call made to fail,
// and goes on as a caller that caught the failure would. Whether that call made an allocation
// fail; closed: whether the writer's close succeeded; expected: the entries whose calls all did.
bool writeShort(Shortage const& shortage, long failing, std::string& archive, bool& closed,
                std::vector<Entry>& expected) {
    std::vector<Entry> const& entries = mixedEntries();
    std::optional<NoHelpers> none;
    if (!shortage.helpers)
        none.emplace();
    bool consumed = false;
    auto call = [&](bool armed, auto&& operation) {
        if (armed)
            allocationsBeforeFailure = failing;
        bool done = false;
        try {
            done = operation();
        } catch (std::bad_alloc const&) {
        }
        if (armed)
            consumed = allocationsBeforeFailure < 0;
        allocationsBeforeFailure = -1;
        return done;
    };
    std::ostringstream out;
    {
        ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
        for (std::size_t k = 0; k < entries.size(); ++k) {
            Entry const& entry = entries[k];
            bool const here = k == shortage.entry;
            zipio::EntryHeader header;
            header.name = entry.name;
            header.zip64 = entry.zip64;
            header.method = entry.kind == Kind::Stored ? zipio::format::stored : zipio::format::deflated;
            header.flags = zipio::format::levelFlags(entry.level);
            bool const opened = call(here && shortage.phase == Phase::Open, [&] {
                return entry.kind == Kind::Raw ? writer.openRawEntry(header) : writer.openEntry(header, entry.level);
            });
            if (!opened)
                continue;
            bool whole = true;
            bool armedWrite = false;
            std::size_t const step = 1 << 16;
            for (std::size_t at = 0; whole && at < entry.bytes.size(); at += step) {
                std::size_t const size = std::min(step, entry.bytes.size() - at);
                bool const arm = here && shortage.phase == Phase::Write && !armedWrite &&
                                 at + size > zipio::PieceDeflater::pieceSize;
                armedWrite = armedWrite || arm;
                whole = call(arm, [&] { return writer.write(entry.bytes.data() + at, size); });
            }
            bool const closedEntry = call(here && shortage.phase == Phase::Close, [&] {
                return entry.kind == Kind::Raw ? writer.closeRawEntry(0x12345678, 99, false) : writer.closeEntry();
            });
            if (whole && closedEntry)
                expected.push_back(entry);
        }
        closed = call(false, [&] { return writer.close(); });
    }
    archive = out.str();
    return consumed;
}

} // namespace

// Memory that runs out while the writer writes an entry it holds alone (one queued, a header
// held back, one deflated at its close): the call fails or throws, and no entry is lost or
// broken behind the caller's back. Either the close fails, or the archive holds exactly the
// entries whose calls all succeeded, each whole.
TEST(WriterQueue, MemoryThatRunsOutWhileTheWriterWritesLosesNoEntry) {
    std::vector<Shortage> const shortages{
        {"a stored entry opens behind queued ones", 5, Phase::Open, true},
        {"a write takes the entry past the first piece", 10, Phase::Write, true},
        {"an entry closes with no helper", 2, Phase::Close, false},
    };
    ASSERT_EQ(mixedEntries()[5].kind, Kind::Stored);
    ASSERT_GT(mixedEntries()[10].bytes.size(), zipio::PieceDeflater::pieceSize);
    for (Shortage const& shortage : shortages) {
        bool consumed = true;
        for (long failing = 0; consumed; ++failing) {
            std::string archive;
            bool closed = false;
            std::vector<Entry> expected;
            consumed = writeShort(shortage, failing, archive, closed, expected);
            if (!closed)
                continue;
            std::vector<test::RawEntry> found;
            try {
                found = test::rawEntries(archive);
            } catch (Exception const& failure) {
                ADD_FAILURE() << shortage.where << ", " << failing << ": " << failure.what();
                continue;
            }
            ASSERT_EQ(found.size(), expected.size()) << shortage.where << ", " << failing;
            for (std::size_t at = 0; at < found.size(); ++at) {
                Entry const& entry = expected[at];
                EXPECT_EQ(found[at].name, entry.name) << shortage.where << ", " << failing;
                if (entry.kind == Kind::Raw)
                    continue;
                EXPECT_EQ(entry.kind == Kind::Stored ? found[at].storedBytes : inflated(found[at].storedBytes),
                          entry.bytes)
                    << shortage.where << ", " << failing << ": " << entry.name;
            }
        }
    }
}
