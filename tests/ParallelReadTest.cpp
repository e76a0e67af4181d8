// The input streams of different parts of one package read on several threads at once: on a
// path (read by position) and on a caller's std::istream (reads under the package's lock), in
// Read and in ReadWrite. Every byte is checked; a damaged part fails on its own thread alone.
#include <opc/platform/Exception.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

constexpr int threadCount = 8;
std::string const damagedName = "damaged.xml";

// Parts of many sizes, stored and deflated, text-like and noisy.
std::vector<test::ArchiveEntry> const entries = [] {
    std::vector<test::ArchiveEntry> made{{"[Content_Types].xml", test::contentTypesXml()}};
    std::mt19937 random(19);
    for (int i = 0; i < 40; ++i) {
        std::size_t const size = i % 5 == 0 ? 0 : static_cast<std::size_t>(random() % 300000);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(i % 3 == 0 ? random() : "<row r=\"1\"><c>7</c></row>"[random() % 24]);
        test::ArchiveEntry entry{"xl/part" + std::to_string(i) + ".xml", bytes};
        entry.method = i % 4 == 1 ? 0 : 8;
        made.push_back(entry);
    }
    made.push_back({damagedName, std::string(100000, 'd')});
    return made;
}();

std::string const archive = [] {
    std::string bytes = test::buildArchive(entries);
    test::patchCrc(bytes, damagedName, 0x12345678);
    return bytes;
}();

// Reads every part on threadCount threads, each thread taking every threadCount-th part and
// reading its parts in turns of a few bytes, so that the reads of all threads interleave.
// The bytes read, by part name; the damaged part's failure in failures.
std::map<std::u16string, std::string> readOnThreads(IPhysicalPackage& package, std::map<std::u16string, std::string>& failures) {
    std::vector<IPhysicalPart*> const parts = package.getParts();
    std::vector<std::string> bytes(parts.size() + 1);
    std::vector<std::string> failed(parts.size() + 1);
    std::vector<std::thread> threads;
    // All threads start reading together, so that their reads meet.
    std::atomic<int> ready{0};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < threadCount)
                std::this_thread::yield();
            std::vector<std::size_t> mine;
            for (std::size_t i = static_cast<std::size_t>(t); i <= parts.size(); i += threadCount)
                mine.push_back(i);
            std::vector<IPhysicalInputStream*> streams;
            for (std::size_t i : mine)
                streams.push_back(i == parts.size() ? package.getContentTypeInputStream() : parts[i]->getInputStream());
            char buffer[5000];
            for (bool reading = true; reading;) {
                reading = false;
                for (std::size_t k = 0; k < mine.size(); ++k) {
                    if (streams[k] == nullptr)
                        continue;
                    std::size_t const i = mine[k];
                    try {
                        std::int64_t const count = streams[k]->read(buffer, 1000 + 997 * (i % 5));
                        bytes[i].append(buffer, static_cast<std::size_t>(count));
                        if (count == 0) {
                            streams[k]->close();
                            streams[k] = nullptr;
                        }
                    } catch (Exception const& failure) {
                        failed[i] = failure.what();
                        streams[k] = nullptr;
                    }
                    reading = true;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::map<std::u16string, std::string> read;
    for (std::size_t i = 0; i <= parts.size(); ++i) {
        std::u16string const name = i == parts.size() ? u"/[Content_Types].xml" : parts[i]->getName();
        read[name] = bytes[i];
        if (!failed[i].empty())
            failures[name] = failed[i];
    }
    return read;
}

struct Case {
    char const* label;
    bool onPath;
    OpenMode mode;
};

} // namespace

TEST(ParallelRead, PartsOfOnePackageReadOnEightThreadsDeliverEveryByte) {
    test::TempDir dir;
    test::writeFile(dir.path("p.xlsx"), archive);
    std::map<std::u16string, std::string> expected;
    for (test::ArchiveEntry const& entry : entries)
        expected[u"/" + toString(entry.name, true)] = entry.data;
    for (Case const& each : {Case{"path, Read", true, Read}, Case{"path, ReadWrite", true, ReadWrite},
                             Case{"std::istream, Read", false, Read}, Case{"std::istream, ReadWrite", false, ReadWrite}}) {
        std::istringstream in(archive);
        std::ostringstream out;
        std::unique_ptr<ZipPhysicalPackage> zip;
        if (each.onPath)
            zip = std::make_unique<ZipPhysicalPackage>(dir.upath("p.xlsx"), false);
        else if (each.mode == Read)
            zip = std::make_unique<ZipPhysicalPackage>(in);
        else
            zip = std::make_unique<ZipPhysicalPackage>(in, out, false);
        IPhysicalPackage& api = *zip;
        api.open(each.mode);
        std::map<std::u16string, std::string> failures;
        std::map<std::u16string, std::string> const read = readOnThreads(api, failures);
        api.close(false);
        ASSERT_EQ(read.size(), expected.size()) << each.label;
        for (auto const& [name, bytes] : expected) {
            EXPECT_TRUE(read.at(name) == bytes) << each.label << ": " << toASCIIString(name);
        }
        // The damaged part is read whole, and its close finds the CRC-32 wrong.
        EXPECT_EQ(failures, (std::map<std::u16string, std::string>{{u"/" + toString(damagedName, true),
                                                                    messages::cannotCloseEntryForRead}}))
            << each.label;
    }
}
