// Reading entries: streams read side by side, end-of-data rules, raw reading, and the failures
// of the reading side.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <sstream>

#include <zlib.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipInputStream;
using opc::zippackage::ZipPart;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

namespace {

// A linear congruential generator whose unsigned overflow wraps by definition, so a seed gives the
// same bytes on each run. They take 64 different values, 32 to 95, which leaves deflate room to
// shrink them.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so the upper ones are
        // taken. Seed 1 gives the state 1103527590, which shifted is 16838, modulo 64 is 6, and
        // plus 32 is 38.
        c = static_cast<char>((state >> 16) % 64 + 32);
    }
    return bytes;
}

std::string const bigA = pattern(100000, 1);
std::string const bigB = pattern(70000, 2);

class ReadFixture : public ::testing::Test {
protected:
    // The archive has to be in the stream before open, because the package reads it from there.
    void openWith(std::vector<test::ArchiveEntry> entries, OpenMode mode = Read) {
        entries.insert(entries.begin(), {"[Content_Types].xml", "<Types/>"});
        in.str(test::buildArchive(entries));
        api().open(mode);
    }
    IPhysicalPackage& api() { return zip; }
    // Returns nullptr for an unknown name. The tests dereference the result at once, so they must
    // ask for entries they put in.
    IPhysicalPart* part(std::u16string const& name) {
        for (IPhysicalPart* part : api().getParts())
            if (part->getName() == name)
                return part;
        return nullptr;
    }
    std::string read(IPhysicalInputStream& stream, std::size_t count) {
        std::string bytes(count, '\0');
        bytes.resize(static_cast<std::size_t>(stream.read(bytes.data(), count)));
        return bytes;
    }

    std::istringstream in;
    std::ostringstream out;
    // Declared after the two streams it refers to: members are destroyed in reverse order, so the
    // streams outlive the package.
    ZipPhysicalPackage zip{in, out, false};
};

} // namespace

TEST_F(ReadFixture, AlternatingStreamsContinueWhereTheyStopped) {
    // The two zeros store b.bin uncompressed, so the switching goes between a deflated and a
    // stored entry.
    openWith({{"a.xml", bigA}, {"b.bin", bigB, 0, 0}});
    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    IPhysicalInputStream& b = *part(u"/b.bin")->getInputStream();
    std::string readA;
    std::string readB;
    // The first five pieces ask a for 102770 bytes, so the fifth returns the last 27230 and the
    // sixth returns 0. The requests to b are half as large plus one: five of them take 51389 bytes
    // and the sixth the remaining 18611.
    for (std::size_t piece : {40000u, 1u, 16384u, 16385u, 30000u, 100000u}) {
        readA += read(a, piece);
        readB += read(b, piece / 2 + 1);
    }
    readB += test::readAll(b);
    EXPECT_EQ(readA, bigA);
    EXPECT_EQ(readB, bigB);
    EXPECT_TRUE(b.eof());
    EXPECT_TRUE(a.eof()); // its last read returned 0 before b was read on
}

TEST_F(ReadFixture, EofIsReportedAgainAfterASwitch) {
    openWith({{"a.xml", "short"}, {"b.xml", "other"}});
    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    EXPECT_EQ(test::readAll(a), "short");
    EXPECT_TRUE(a.eof());
    IPhysicalInputStream& b = *part(u"/b.xml")->getInputStream();
    // The end flag belongs to the stream, not to the entry that was opened last, so opening b
    // leaves it set.
    EXPECT_TRUE(a.eof());
    EXPECT_FALSE(b.eof());
    EXPECT_EQ(test::readAll(b), "other");
}

TEST_F(ReadFixture, EndOfDataRules) {
    openWith({{"empty.xml", ""}, {"a.xml", "abc"}});
    IPhysicalInputStream& empty = *part(u"/empty.xml")->getInputStream();
    // The flag follows from a read that finds no more data, not from the size, so even an empty
    // entry starts without it.
    EXPECT_FALSE(empty.eof());
    char buffer[8];
    EXPECT_EQ(empty.read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(empty.eof());

    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    EXPECT_EQ(a.read(buffer, 0), 0); // a read of 0 bytes sets the end flag
    EXPECT_TRUE(a.eof());
    a.open(); // an open stream is not rewound
    EXPECT_TRUE(a.eof());
    a.close();
    a.close();
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.read(buffer, sizeof buffer), 0);
    a.open(); // after close, reading restarts at the first byte
    EXPECT_FALSE(a.eof());
    EXPECT_EQ(read(a, 2), "ab");
}

TEST_F(ReadFixture, ClosingOneStreamLeavesTheOthersReading) {
    openWith({{"a.xml", bigA}, {"b.xml", bigB}});
    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    read(a, 1000);
    IPhysicalInputStream& b = *part(u"/b.xml")->getInputStream();
    std::string const start = read(b, 5000);
    a.close();
    EXPECT_EQ(start + test::readAll(b), bigB);
    a.open();
    EXPECT_EQ(test::readAll(a), bigA);
}

TEST_F(ReadFixture, LargeReadsAreServedWhole) {
    openWith({{"a.xml", bigA}});
    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    std::string buffer(bigA.size() + 100, '\0');
    // One call must gather the whole entry: 100100 bytes are requested and 100000 returned, not a
    // first portion.
    EXPECT_EQ(a.read(buffer.data(), buffer.size()), static_cast<std::int64_t>(bigA.size()));
    EXPECT_EQ(buffer.substr(0, bigA.size()), bigA);
}

// The archive is built by hand because the CRC has to be altered before the package reads it. The
// data is intact, so it arrives complete and the failure waits for close.
TEST_F(ReadFixture, CrcMismatchSurfacesWhenTheEntryCloses) {
    std::vector<test::ArchiveEntry> entries{{"[Content_Types].xml", "<Types/>"}, {"a.xml", bigA}, {"b.xml", "b"}};
    std::string archive = test::buildArchive(entries);
    test::patchCrc(archive, "a.xml", 0x12345678);
    in.str(archive);
    api().open(Read);
    IPhysicalInputStream& a = *part(u"/a.xml")->getInputStream();
    EXPECT_EQ(test::readAll(a), bigA);
    EXPECT_OPC_FAILURE(a.close(), messages::cannotCloseEntryForRead);
    a.close(); // closed already

    // Another stream opened meanwhile is not disturbed; a partly read entry closes quietly.
    a.open();
    // A CRC covers the whole entry, so ten of 100000 bytes give nothing to compare with it.
    read(a, 10);
    EXPECT_EQ(test::readAll(*part(u"/b.xml")->getInputStream()), "b");
    EXPECT_NO_THROW(a.close());
}

// Builds raw streams straight on the source archive instead of asking the part for one. The CRC is
// patched, so a close that throws nothing shows that raw reading leaves it unchecked.
TEST_F(ReadFixture, RawModeDeliversTheStoredBytesWithoutCrcCheck) {
    std::vector<test::ArchiveEntry> entries{{"[Content_Types].xml", "<Types/>"}, {"a.xml", bigA}, {"s.bin", "kept", 0, 0}};
    std::string archive = test::buildArchive(entries);
    test::patchCrc(archive, "a.xml", 0x12345678);
    in.str(archive);
    api().open(Read);
    std::string compressed;
    {
        ZipInputStream raw(Probe::sourceArchive(zip), *static_cast<ZipPart*>(part(u"/a.xml")), true);
        compressed = test::readAll(raw);
        raw.close();
    }
    EXPECT_LT(compressed.size(), bigA.size());
    std::string inflated(bigA.size(), '\0');
    z_stream inflater{};
    // Negative window bits make zlib expect bare deflate data, as zip entries hold it; with the
    // plain value it would look for a zlib header and fail.
    ASSERT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
    inflater.next_in = reinterpret_cast<Bytef*>(compressed.data());
    inflater.avail_in = static_cast<uInt>(compressed.size());
    inflater.next_out = reinterpret_cast<Bytef*>(inflated.data());
    inflater.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
    inflateEnd(&inflater);
    EXPECT_EQ(inflated, bigA);

    ZipInputStream stored(Probe::sourceArchive(zip), *static_cast<ZipPart*>(part(u"/s.bin")), true);
    EXPECT_EQ(test::readAll(stored), "kept");
    stored.close();
}

TEST_F(ReadFixture, CreatedPartsCannotBeReadAndWrittenPartsReadTheSource) {
    openWith({{"a.xml", "source bytes"}}, ReadWrite);
    IPhysicalPart* created = api().createPart(u"/new.xml", u"", ZipPartInfo());
    EXPECT_OPC_FAILURE(created->getInputStream(), messages::cannotLocateEntry);
    IPhysicalPart* a = part(u"/a.xml");
    test::writeAll(*a->getOutputStream(), "new bytes");
    // Reading stays on the source archive even after new bytes were written for the part; a part
    // made by createPart has no source entry and fails.
    EXPECT_EQ(test::readAll(*a->getInputStream()), "source bytes");
    api().close(true);
}

TEST(ZipInputStream, EveryPartFailsToReadInWriteMode) {
    std::ostringstream out;
    ZipPhysicalPackage zip(out, false);
    IPhysicalPackage& api = zip;
    api.open(Write);
    IPhysicalPart* created = api.createPart(u"/a.xml", u"", ZipPartInfo());
    EXPECT_OPC_FAILURE(created->getInputStream(), messages::cannotLocateEntry);
    EXPECT_OPC_FAILURE(api.getContentTypeInputStream(), messages::cannotLocateEntry);
    api.close(true);
}
