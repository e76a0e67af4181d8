// Cached output: parts written at once, from several threads, each becoming one entry when its
// stream is closed, in the order of the closes.
#include <opc/platform/Exception.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "FailingStreamBuffer.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

namespace {

std::string partBytes(int index, std::size_t size) {
    // The index is the seed, and the standard fixes this generator's sequence, so a test can
    // compute the expected bytes again instead of keeping them.
    std::mt19937 random(static_cast<unsigned>(index));
    std::string bytes(size, '\0');
    // About one byte in seven is random and the rest repeat a letter chosen by the index (1 gives
    // 'b'), so the data compresses in part and mixed-up parts are noticed.
    for (char& c : bytes)
        c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + index % 26);
    return bytes;
}

std::vector<std::string> entryNames(std::string const& archive) {
    std::vector<std::string> names;
    for (auto const& entry : test::rawEntries(archive))
        names.push_back(entry.name);
    return names;
}

} // namespace

TEST(CachedOutputStream, InterleavedPartsBecomeEntriesInTheOrderOfTheirCloses) {
    // Declared outside the scope, so the archive is examined after the package is gone.
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, true);
        IPhysicalPackage& api = zip;
        api.open(Write);
        IPhysicalOutputStream& a = *api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream();
        IPhysicalOutputStream& b = *api.createPart(u"/b.xml", u"", ZipPartInfo(None))->getOutputStream();
        EXPECT_FALSE(a.isClosed());
        // Two streams are open, yet neither is the current one: a cached stream does not hold the
        // writer's single entry while it is being filled.
        EXPECT_EQ(Probe::currentOutputStream(zip), nullptr);
        // The pieces alternate between the parts, so a buffer shared by both would show up as
        // mixed content below.
        for (int round = 0; round < 3; ++round) {
            test::writeAll(a, "a" + std::to_string(round));
            test::writeAll(b, "b" + std::to_string(round));
        }
        EXPECT_EQ(a.write("", 0), 0u);
        // Created second but closed first, so it must come first in the archive.
        b.close();
        EXPECT_TRUE(b.isClosed());
        // A closed stream takes nothing and reports 0 bytes instead of throwing.
        EXPECT_EQ(b.write("x", 1), 0u);
        // Closing again must not add a second entry; the list of names below holds b.xml once.
        b.close();
        EXPECT_FALSE(a.isClosed());
        a.close();
        // The close opened its entry and finished it, leaving no stream recorded as current.
        EXPECT_EQ(Probe::currentOutputStream(zip), nullptr);
        api.close(false);
    }
    // The content types come last because they are written at the commit, after both closes.
    EXPECT_EQ(entryNames(out.str()), (std::vector<std::string>{"b.xml", "a.xml", "[Content_Types].xml"}));
    auto const parts = test::readPackageBytes(out.str());
    EXPECT_EQ(parts.at(u"/a.xml"), "a0a1a2");
    EXPECT_EQ(parts.at(u"/b.xml"), "b0b1b2");
    EXPECT_EQ(parts.at(u"/[Content_Types].xml"), "");
}

TEST(CachedOutputStream, UnclosedStreamsAreWrittenAtCommitAndDroppedAtDiscard) {
    std::ostringstream committed;
    {
        ZipPhysicalPackage zip(committed, true);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/open.xml", u"", ZipPartInfo())->getOutputStream(), "never closed");
        // Asking for the stream without writing to it is enough to get an entry, an empty one.
        api.createPart(u"/given.xml", u"", ZipPartInfo())->getOutputStream();
        api.close(false);
    }
    auto const parts = test::readPackageBytes(committed.str());
    EXPECT_EQ(parts.at(u"/open.xml"), "never closed");
    EXPECT_EQ(parts.at(u"/given.xml"), "");

    std::ostringstream discarded;
    {
        ZipPhysicalPackage zip(discarded, true);
        IPhysicalPackage& api = zip;
        api.open(Write);
        // This stream is closed before the discard and the next one is not, which is the only
        // difference between the two.
        IPhysicalOutputStream& closed = *api.createPart(u"/closed.xml", u"", ZipPartInfo())->getOutputStream();
        test::writeAll(closed, "kept");
        closed.close();
        test::writeAll(*api.createPart(u"/open.xml", u"", ZipPartInfo())->getOutputStream(), "dropped");
        api.close(true);
    }
    // The closed stream's entry was written, the open one's never; a discarded archive gets no
    // directory.
    std::string const bytes = discarded.str();
    // Local headers begin with this signature, and they hold names uncompressed, so a plain search
    // of the bytes tells which entries were started.
    EXPECT_NE(bytes.find(std::string("PK\x03\x04", 4)), std::string::npos);
    EXPECT_NE(bytes.find("closed.xml"), std::string::npos);
    EXPECT_EQ(bytes.find("open.xml"), std::string::npos);
    // The signature of a central directory record; the one checked below belongs to the end
    // record.
    EXPECT_EQ(bytes.find(std::string("PK\x01\x02", 4)), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("PK\x05\x06", 4)), std::string::npos);
}

TEST(CachedOutputStream, CloseFailsInReadModeAndStaysClosed) {
    std::istringstream in(test::buildPackage({{"a.xml", "a"}}));
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    api.open(Read);
    // A source-only package never caches; a read-mode package with cached output does.
    std::ostringstream unused;
    std::istringstream again(in.str());
    ZipPhysicalPackage cached(again, unused, true);
    IPhysicalPackage& cachedApi = cached;
    cachedApi.open(Read);
    IPhysicalOutputStream& stream = *cachedApi.getParts()[0]->getOutputStream();
    // The write succeeds even in read mode because the bytes are only cached. The mode matters
    // once close tries to open the entry.
    test::writeAll(stream, "accepted");
    EXPECT_OPC_FAILURE(stream.close(), messages::cannotOpenEntryForWrite);
    // The failed close still counts, so the second close below neither tries again nor throws.
    EXPECT_TRUE(stream.isClosed());
    stream.close();
    EXPECT_EQ(stream.write("x", 1), 0u);
    cachedApi.close(false);
    api.close(false);
}

TEST(CachedOutputStream, WriteFailureInsideCloseLeavesNoCurrentStream) {
    // The part has 1 << 20, that is 1,048,576 bytes, against the 100,000 that this buffer accepts.
    // The entry therefore opens and the failure comes in the middle of its data.
    test::FailingStreamBuffer buffer(100000);
    std::ostream out(&buffer);
    ZipPhysicalPackage zip(out, true);
    IPhysicalPackage& api = zip;
    api.open(Write);
    IPhysicalOutputStream& big = *api.createPart(u"/big.bin", u"", ZipPartInfo(None))->getOutputStream();
    test::writeAll(big, partBytes(1, 1 << 20));
    // Nothing reached the destination during the writes above, so the close is the first call that
    // can fail.
    EXPECT_THROW(big.close(), Exception);
    EXPECT_TRUE(big.isClosed());
    // Cleared although the close threw; otherwise a later opening or commit would try to close
    // this stream again.
    EXPECT_EQ(Probe::currentOutputStream(zip), nullptr);
    // The truncated entry never passes for a complete part.
    EXPECT_THROW(api.close(false), Exception);
}

TEST(CachedOutputStream, AnEntryThatFailsToOpenFailsTheCommit) {
    // The destination refuses its first bytes: the writer fails at the first entry's header.
    test::FailingStreamBuffer buffer(0);
    std::ostream out(&buffer);
    ZipPhysicalPackage zip(out, true);
    IPhysicalPackage& api = zip;
    api.open(Write);
    IPhysicalOutputStream& stream = *api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream();
    test::writeAll(stream, "never stored");
    // The message is that of opening an entry, not of writing one, since the header already fails.
    EXPECT_OPC_FAILURE(stream.close(), messages::cannotOpenEntryForWrite);
    stream.close(); // a retry finds the stream closed
    // The earlier failure does not stop new parts from being created and cached; each one fails at
    // its own close.
    IPhysicalOutputStream& next = *api.createPart(u"/b.xml", u"", ZipPartInfo())->getOutputStream();
    test::writeAll(next, "after the failure");
    EXPECT_OPC_FAILURE(next.close(), messages::cannotOpenEntryForWrite);
    // Neither part passes for a complete one: the commit fails (here already at the entry of the
    // content types, which cannot open either).
    EXPECT_THROW(api.close(false), Exception);
    EXPECT_EQ(buffer.str(), "");
}

TEST(CachedOutputStreamThreads, ClosesInATurnOrderDecideTheEntryOrder) {
    int const threads = 6;
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, true);
        IPhysicalPackage& api = zip;
        api.open(Write);
        // The parts are all created here, on one thread; the workers only write and close.
        std::vector<IPhysicalOutputStream*> streams;
        for (int i = 0; i < threads; ++i)
            streams.push_back(api.createPart(u"/part" + toString(std::to_string(i), true) + u".bin", u"",
                                             ZipPartInfo(i % 2 ? Normal : Fast))
                                  ->getOutputStream());
        // Every thread writes at once; then they close in the turn order 5, 4, ..., 0.
        std::mutex turnMutex;
        std::condition_variable turnChanged;
        // Starts with the stream created last, so the expected order is the reverse of the
        // creation order and cannot come about by accident.
        int turn = threads - 1;
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            // i is captured by value because the loop goes on changing it. The rest is captured by
            // reference and has to outlive the threads, which the joins below ensure.
            workers.emplace_back([&, i] {
                std::string const bytes = partBytes(i, 200000 + 1000 * i);
                // An odd piece size makes the threads' writes interleave often. For part 0,
                // 200,000 bytes are 257 pieces of 777 and a last one of 311, which the min below
                // cuts to size.
                for (std::size_t at = 0; at < bytes.size(); at += 777)
                    streams[i]->write(bytes.data() + at, std::min<std::size_t>(777, bytes.size() - at));
                // Held across the close, so no two closes overlap and the turn changes only under
                // the lock.
                std::unique_lock<std::mutex> lock(turnMutex);
                // The predicate covers both spurious wake-ups and a turn that came before this
                // thread began to wait.
                turnChanged.wait(lock, [&] { return turn == i; });
                streams[i]->close();
                --turn;
                // All waiters must wake: notify_one could pick a thread whose turn it is not, and
                // the test would hang.
                turnChanged.notify_all();
            });
        }
        // The commit closes what is still open, so no worker may be using its stream by then.
        for (auto& worker : workers)
            worker.join();
        api.close(false);
    }
    std::vector<std::string> expected;
    for (int i = threads - 1; i >= 0; --i)
        expected.push_back("part" + std::to_string(i) + ".bin");
    expected.push_back("[Content_Types].xml");
    EXPECT_EQ(entryNames(out.str()), expected);
    auto const parts = test::readPackageBytes(out.str());
    // Nothing was kept from the workers; the same index and size give the same bytes again.
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(parts.at(u"/part" + toString(std::to_string(i), true) + u".bin"), partBytes(i, 200000 + 1000 * i));
}

TEST(CachedOutputStreamThreads, StressManyThreadsManyParts) {
    int const threads = 8;
    int const partsPerThread = 25;
    std::ostringstream out;
    std::map<std::u16string, std::string> expected;
    {
        ZipPhysicalPackage zip(out, true);
        IPhysicalPackage& api = zip;
        api.open(Write);
        // work[t] belongs to thread t alone, so the streams and their bytes need no lock.
        std::vector<std::vector<std::pair<IPhysicalOutputStream*, std::string>>> work(threads);
        std::mt19937 random(11);
        for (int t = 0; t < threads; ++t) {
            for (int p = 0; p < partsPerThread; ++p) {
                // Unique across the threads: thread 2 with part 3 gets 53, and the 200 parts are
                // numbered 0 to 199.
                int const index = t * partsPerThread + p;
                std::u16string const name = u"/t" + toString(std::to_string(index), true);
                // Sizes run from 0 to 29,999, so a part may be empty.
                std::string bytes = partBytes(index, random() % 30000);
                expected[name] = bytes;
                work[t].emplace_back(
                    api.createPart(name, u"", ZipPartInfo(static_cast<CompressionType>(index % 3)))->getOutputStream(),
                    bytes);
            }
        }
        // Atomic because all eight workers count into it.
        std::atomic<int> closed{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // Each thread has a generator of its own; sharing the one above would be a data
                // race.
                std::mt19937 local(static_cast<unsigned>(t));
                for (auto& [stream, bytes] : work[t]) {
                    // An empty part skips this loop and is only closed, which must still give it
                    // an entry.
                    for (std::size_t at = 0; at < bytes.size();) {
                        // Pieces of 1 to 5,000 bytes, cut to what is left, so at ends exactly at
                        // the size.
                        std::size_t const piece = std::min<std::size_t>(1 + local() % 5000, bytes.size() - at);
                        stream->write(bytes.data() + at, piece);
                        at += piece;
                    }
                    stream->close();
                    ++closed;
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(closed.load(), threads * partsPerThread);
        api.close(false);
    }
    auto parts = test::readPackageBytes(out.str());
    // The package adds this part itself, so it is not among the expected ones.
    parts.erase(u"/[Content_Types].xml");
    // Names and contents are compared through maps, which ignore the entry order: here it depends
    // on how the threads happen to run.
    EXPECT_EQ(parts, expected);
}
