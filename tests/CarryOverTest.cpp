// The carry-over of unchanged entries on commit: in the order of the source, entries of another
// writer (data descriptors, local extra fields) copied as they stand, a run of them in a few
// large reads and writes, and a failure in the middle of a run losing nothing.
#include <opc/platform/Exception.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "HandBuiltArchive.h"
#include "HeaderAgreement.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

constexpr int sheetCount = 400;
std::string const oddName = "xl/worksheets/sheet200.xml";

std::string sheetName(int i) { return "xl/worksheets/sheet" + std::to_string(i) + ".xml"; }

// As a streaming writer makes them: every entry with a data descriptor (with and without its
// signature) and a time stamp in its local extra field only. One entry's local flags differ
// from its record's: it cannot stay as it is and splits the run in two.
std::string const source = [] {
    std::vector<test::HandBuiltEntry> entries{{"[Content_Types].xml", test::contentTypesXml()}};
    for (int i = 0; i < sheetCount; ++i) {
        test::HandBuiltEntry entry(sheetName(i), "<row r=\"" + std::to_string(i) + "\"/>" + std::string(i % 50, 'x'));
        entry.dataDescriptor = true;
        entry.descriptorSignature = i % 3 != 0;
        entry.localExtra = std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9);
        entries.push_back(entry);
    }
    std::string archive = test::handBuiltArchive(entries);
    test::patchEntryField(archive, oddName, 6, test::notPatched, 0x0008 | 0x0002, 2);
    return archive;
}();

// Counts the calls that move bytes, and fails the reads of one range of offsets, or one read
// by its number, on request.
class CountingBuffer : public std::stringbuf {
public:
    explicit CountingBuffer(std::string const& bytes) : std::stringbuf(bytes) {}
    int reads = 0;
    int writes = 0;
    // Reads that touch [failFrom, failTo) fail, and the read numbered failRead.
    std::uint64_t failFrom = 0;
    std::uint64_t failTo = 0;
    int failRead = 0;

protected:
    std::streamsize xsgetn(char* bytes, std::streamsize count) override {
        ++reads;
        auto const at = static_cast<std::uint64_t>(gptr() - eback());
        if ((at < failTo && at + static_cast<std::uint64_t>(count) > failFrom) || reads == failRead)
            return 0;
        return std::stringbuf::xsgetn(bytes, count);
    }
    std::streamsize xsputn(char const* bytes, std::streamsize count) override {
        ++writes;
        return std::stringbuf::xsputn(bytes, count);
    }
};

// Opens the streams in ReadWrite, rewrites the part, runs beforeClose and commits; the
// failure's message, empty on success.
std::string rewritePart(std::istream& in, std::ostream& out, std::u16string const& name, std::string const& bytes,
                        std::function<void()> const& beforeClose = [] {}) {
    try {
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        for (IPhysicalPart* part : api.getParts())
            if (part->getName() == name)
                test::writeAll(*part->getOutputStream(), bytes);
        beforeClose();
        api.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

// Rewrites sheet 7 in ReadWrite on the streams, the reads of the close failing at failAt if
// set, and its read numbered failRead if set; the failure's message, empty on success. The
// calls of the close in reads and writes.
std::string rewriteSheet(std::istream& in, std::ostream& out, CountingBuffer& input, CountingBuffer& output,
                         int& reads, int& writes, std::uint64_t failAt = 0, int failRead = 0) {
    int readsBefore = input.reads;
    int writesBefore = output.writes;
    std::string const failure =
        rewritePart(in, out, u"/" + toString(sheetName(7), true), "<row r=\"7\">new</row>", [&] {
            if (failAt != 0) {
                input.failFrom = failAt;
                input.failTo = failAt + 1;
            }
            readsBefore = input.reads;
            writesBefore = output.writes;
            if (failRead != 0)
                input.failRead = readsBefore + failRead;
        });
    reads = input.reads - readsBefore;
    writes = output.writes - writesBefore;
    return failure;
}

} // namespace

TEST(CarryOver, EntriesOfAnotherWriterStayAsTheyStandInTheSourcesOrderAndARunGoesAsOneRange) {
    CountingBuffer input(source);
    CountingBuffer output("");
    std::istream in(&input);
    std::ostream out(&output);
    int reads = 0;
    int writes = 0;
    ASSERT_EQ(rewriteSheet(in, out, input, output, reads, writes), "");
    std::string const after = output.str();

    // The commit read the source and wrote the new archive in a few large blocks, not one or
    // two calls per entry (there are 401 entries).
    EXPECT_LE(reads, 12);
    EXPECT_LE(writes, 12);

    // In the source's order, the rewritten part in its own place.
    std::vector<std::string> expectedOrder{"[Content_Types].xml"};
    for (int i = 0; i < sheetCount; ++i)
        expectedOrder.push_back(sheetName(i));
    std::vector<std::string> order;
    for (test::RawEntry const& entry : test::rawEntries(after))
        order.push_back(entry.name);
    EXPECT_EQ(order, expectedOrder);

    // The entries before and after the rewritten one stand in the new archive byte for byte,
    // local headers and data descriptors included, up to the one whose header had to change;
    // the rewritten one stands between them.
    auto const localHeaderOf = [&](std::string const& name) { return source.find("PK\x03\x04", source.find(name) - 40); };
    std::string const firstRun = source.substr(0, localHeaderOf(sheetName(7)));
    std::string const secondRun =
        source.substr(localHeaderOf(sheetName(8)), localHeaderOf(oddName) - localHeaderOf(sheetName(8)));
    EXPECT_EQ(after.compare(0, firstRun.size(), firstRun), 0);
    EXPECT_EQ(after.compare(firstRun.size(), 4, "PK\x03\x04"), 0);
    EXPECT_EQ(after.compare(firstRun.size() + 30, sheetName(7).size(), sheetName(7)), 0);
    std::size_t const secondAt = after.find(secondRun);
    ASSERT_NE(secondAt, std::string::npos);
    EXPECT_EQ(after.find("PK\x03\x04", firstRun.size() + 4), secondAt);

    std::map<std::u16string, std::string> expected = test::readPackageBytes(source);
    expected[u"/" + toString(sheetName(7), true)] = "<row r=\"7\">new</row>";
    EXPECT_EQ(test::readPackageBytes(after), expected);
    test::TempDir dir;
    test::writeFile(dir.path("after.xlsx"), after);
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("after.xlsx"));
}

TEST(CarryOver, AReadFailingInTheMiddleOfARunFailsTheCommit) {
    // Each read of the close in turn (the local headers, the runs copied), and reads at three
    // places of the entries.
    int closeReads = 0;
    {
        CountingBuffer input(source);
        CountingBuffer output("");
        std::istream in(&input);
        std::ostream out(&output);
        int writes = 0;
        ASSERT_EQ(rewriteSheet(in, out, input, output, closeReads, writes), "");
    }
    ASSERT_GT(closeReads, 1);
    struct Failing {
        double where;
        int read;
    };
    std::vector<Failing> cases{{0.1, 0}, {0.5, 0}, {0.9, 0}};
    for (int read = 1; read <= closeReads; ++read)
        cases.push_back({0, read});
    for (Failing const& failing : cases) {
        double const where = failing.where;
        CountingBuffer input(source);
        CountingBuffer output("");
        auto const at = static_cast<std::uint64_t>(where * static_cast<double>(source.find("PK\x01\x02")));
        std::istream in(&input);
        std::ostream out(&output);
        int reads = 0;
        int writes = 0;
        std::string const failure = rewriteSheet(in, out, input, output, reads, writes, at, failing.read);
        // Where the local headers are read, or where the run is copied.
        EXPECT_TRUE(failure == messages::cannotOpenEntryForRead || failure == messages::cannotWriteEntry ||
                    failure == messages::cannotCloseDestinationPackage)
            << where << ", read " << failing.read << ": " << failure;
        // The source is the caller's and stays; what reached the output is no archive.
        EXPECT_EQ(input.str(), source);
        EXPECT_FALSE(test::readPackageBytesIfWhole(output.str())) << where << ", read " << failing.read;
    }
}

TEST(CarryOver, ADataDescriptorThatCannotBeReadFailsTheCommit) {
    // An entry larger than a block of the read-ahead, so that its data descriptor takes a read of
    // its own; that read fails.
    std::vector<test::HandBuiltEntry> entries{
        {"[Content_Types].xml", test::contentTypesXml()}, {"big.bin", std::string(3 << 20, 'b')}, {"small.xml", "<a/>"}};
    entries[1].dataDescriptor = true;
    std::string const archive = test::handBuiltArchive(entries);
    std::size_t const smallHeader = archive.find("small.xml") - 30;
    CountingBuffer input(archive);
    CountingBuffer output("");
    std::istream in(&input);
    std::ostream out(&output);
    std::string const failure = rewritePart(in, out, u"/small.xml", "<a>new</a>", [&] {
        input.failFrom = smallHeader - 16; // the descriptor, with its signature
        input.failTo = smallHeader;
    });
    EXPECT_EQ(failure, messages::cannotOpenEntryForRead);
    EXPECT_EQ(input.str(), archive);
    EXPECT_FALSE(test::readPackageBytesIfWhole(output.str()));
}

#ifndef _WIN32
TEST(CarryOver, AFullDiskInTheMiddleOfARunLeavesThePackageAsItWas) {
    test::TempDir dir;
    std::string const package = dir.path("p.xlsx");
    for (std::size_t limit : {source.size() / 10, source.size() / 2, source.size() * 9 / 10}) {
        test::writeFile(package, source);
        std::string failure;
        {
            ZipPhysicalPackage zip(toString(package, true), false);
            IPhysicalPackage& api = zip;
            api.open(ReadWrite);
            api.deletePart(u"/" + toString(sheetName(7), true));
            test::FileSizeLimit const full(limit);
            failure = test::closeFailure(api);
        }
        // Where the rewritten header's entry is written, or where the run is copied.
        EXPECT_TRUE(failure == messages::cannotWriteEntry || failure == messages::cannotCloseDestinationPackage)
            << limit << ": " << failure;
        EXPECT_TRUE(test::readFile(package) == source) << limit;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1) << limit;
    }
}
#endif

TEST(CarryOver, ACarriedEntryWhoseLocalHeaderDisagreesWithItsRecordGetsAHeaderThatAgrees) {
    // Local headers that another writer dated, or gave a version, other than their records.
    std::vector<test::HandBuiltEntry> entries{{"[Content_Types].xml", test::contentTypesXml()},
                                              {"dated.xml", "<a/>"},
                                              {"versioned.xml", "<b/>"},
                                              {"described.xml", "<c/>"},
                                              {"rewritten.xml", "<d/>"},
                                              {"undescribed.xml", "<e/>"}};
    entries[3].dataDescriptor = true;
    // Flagged for a data descriptor that is not there.
    entries[5].flags = 0x0008;
    std::string source = test::handBuiltArchive(entries);
    test::patchEntryField(source, "dated.xml", 10, test::notPatched, 0x00425A00);
    test::patchEntryField(source, "versioned.xml", 4, test::notPatched, 45, 2);
    test::patchEntryField(source, "described.xml", 10, test::notPatched, 0x00435A00);
    ASSERT_EQ(test::headerDisagreements(source).size(), 3u);

    std::istringstream in(source);
    std::ostringstream out;
    ASSERT_EQ(rewritePart(in, out, u"/rewritten.xml", "<d>new</d>"), "");
    std::string const after = out.str();
    EXPECT_EQ(test::headerDisagreements(after), std::vector<std::string>{});
    std::map<std::u16string, std::string> expected = test::readPackageBytes(source);
    expected[u"/rewritten.xml"] = "<d>new</d>";
    EXPECT_EQ(test::readPackageBytes(after), expected);
    test::TempDir dir;
    test::writeFile(dir.path("after.xlsx"), after);
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("after.xlsx"));
}

TEST(CarryOver, ALocalHeaderThatDefersSizesItsRecordHoldsIn32BitsGetsAHeaderThatAgrees) {
    // As an earlier writer left a part read from a pipe past the read-ahead: the local header
    // with zip64 markers and a zip64 field, the record with 32-bit sizes, both needing 4.5.
    std::string const text(30000, 'p');
    std::string source = test::withZip64LocalHeader(
        test::buildArchive({{"[Content_Types].xml", test::contentTypesXml()},
                            {"piped.xml", text, 8, -1, test::msDosHost, 0, 0, true},
                            {"other.xml", "<o/>"}}),
        "piped.xml");
    test::patchEntryField(source, "piped.xml", test::notPatched, 6, 45, 2);
    ASSERT_EQ(test::headerDisagreements(source),
              (std::vector<std::string>{"piped.xml: crc and sizes", "piped.xml: zip64 sizes"}));

    std::istringstream in(source);
    std::ostringstream out;
    ASSERT_EQ(rewritePart(in, out, u"/other.xml", "<o>new</o>"), "");
    std::string const after = out.str();
    EXPECT_EQ(test::headerDisagreements(after), std::vector<std::string>{});
    // Its stored bytes as they were.
    auto const stored = [](std::string const& archive) {
        for (test::RawEntry const& entry : test::rawEntries(archive))
            if (entry.name == "piped.xml")
                return entry;
        return test::RawEntry{};
    };
    EXPECT_EQ(stored(after), stored(source));
    EXPECT_EQ(test::readPackageBytes(after).at(u"/piped.xml"), text);
    test::TempDir dir;
    test::writeFile(dir.path("after.xlsx"), after);
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("after.xlsx"));
}
