// The input streams of different parts of one package read on several threads at once: on a
// path (read by position) and on a caller's std::istream (reads under the package's lock), in
// Read and in ReadWrite. Every byte is checked; a damaged part fails on its own thread alone,
// and the inflaters that damaged parts leave behind read the next parts right.
#include <opc/platform/Exception.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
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
            for (std::size_t i : mine) {
                streams.push_back(i == parts.size() ? package.getContentTypeInputStream() : parts[i]->getInputStream());
                // A stream closed by an earlier round starts again at its first byte.
                streams.back()->open();
            }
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
                        // Closed, so that a later round reads it again from its start.
                        try {
                            streams[k]->close();
                        } catch (Exception const&) {
                        }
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

namespace {

// Where the named entry's data starts: after its local header.
std::size_t dataOffsetOf(std::string const& archive, std::string const& name) {
    std::string const signature("PK\x03\x04", 4);
    for (std::size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 1)) {
        auto const u16 = [&](std::size_t offset) {
            return static_cast<std::size_t>(static_cast<unsigned char>(archive[at + offset]) |
                                            static_cast<unsigned char>(archive[at + offset + 1]) << 8);
        };
        if (archive.compare(at + 30, u16(26), name) == 0 && u16(26) == name.size())
            return at + 30 + u16(26) + u16(28);
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// What each broken part does to the inflater it is read with: stops it at its first block,
// mid-stream on garbled codes, at the stream's end short of the recorded size, or with output
// still held back past the recorded size.
enum class Breakage { FirstBlock, Garbled, LongerRecord, ShorterRecord };

} // namespace

TEST(ParallelRead, DamagedPartsAmongGoodOnesFailAloneAndLeaveTheInflatersReadingRight) {
    std::vector<test::ArchiveEntry> made{{"[Content_Types].xml", test::contentTypesXml()}};
    std::vector<std::pair<std::string, Breakage>> broken;
    std::mt19937 random(7);
    for (int i = 0; i < 48; ++i) {
        std::string bytes(20000 + random() % 150000, '\0');
        for (char& c : bytes)
            c = "<si><t>total 12.5</t></si>"[random() % 26];
        made.push_back({"xl/part" + std::to_string(i) + ".xml", bytes});
        if (i % 6 == 2)
            broken.emplace_back(made.back().name, static_cast<Breakage>(i / 6 % 4));
    }
    std::string bytes = test::buildArchive(made);
    for (auto const& [name, breakage] : broken) {
        std::size_t const data = dataOffsetOf(bytes, name);
        auto const size = [&](int delta) {
            std::size_t const real = made[std::stoul(name.substr(7)) + 1].data.size();
            test::patchEntryField(bytes, name, 22, 24, static_cast<std::uint32_t>(real + delta));
        };
        switch (breakage) {
        case Breakage::FirstBlock:
            bytes[data] = '\x07'; // final, of the reserved block type
            break;
        case Breakage::Garbled:
            for (std::size_t k = 0; k < 64; ++k)
                bytes[data + 3000 + k] = static_cast<char>(0xff - k);
            break;
        case Breakage::LongerRecord:
            size(+1000);
            break;
        case Breakage::ShorterRecord:
            size(-1000);
            break;
        }
    }
    std::istringstream in(bytes);
    // Each broken part's failure read alone, by one thread, in a package of its own.
    std::map<std::u16string, std::string> alone;
    {
        ZipPhysicalPackage zip(in);
        IPhysicalPackage& api = zip;
        api.open(Read);
        for (IPhysicalPart* part : api.getParts()) {
            bool const isBroken = std::any_of(broken.begin(), broken.end(), [&](auto const& one) {
                return u"/" + toString(one.first, true) == part->getName();
            });
            if (!isBroken)
                continue;
            try {
                test::readAll(*part->getInputStream());
                part->getInputStream()->close();
                ADD_FAILURE() << toASCIIString(part->getName()) << " read whole";
            } catch (Exception const& failure) {
                alone[part->getName()] = failure.what();
            }
        }
    }
    std::map<std::u16string, std::string> expected;
    for (test::ArchiveEntry const& entry : made)
        expected[u"/" + toString(entry.name, true)] = entry.data;
    std::istringstream again(bytes);
    ZipPhysicalPackage zip(again);
    IPhysicalPackage& api = zip;
    api.open(Read);
    // Every round reads all parts with the inflaters the rounds before left, in any state.
    for (int round = 0; round < 3; ++round) {
        std::map<std::u16string, std::string> failures;
        std::map<std::u16string, std::string> const read = readOnThreads(api, failures);
        EXPECT_EQ(failures, alone) << "round " << round;
        for (auto const& [name, data] : expected)
            if (alone.count(name) == 0) {
                EXPECT_TRUE(read.at(name) == data) << "round " << round << ": " << toASCIIString(name);
            }
    }
    api.close(false);
}
