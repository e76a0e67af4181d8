// Writing entries with plain output streams: displacement, closed streams, settings of the
// written entries, and the failures of the writing side.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipOutputStream;
using opc::zippackage::ZipPart;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

// The archive has one entry open at a time, so asking b for its stream closes a's stream and
// completes its entry. The bytes are examined after the inner block, when the package is gone.
TEST(ZipOutputStream, NextStreamCompletesThePreviousEntry) {
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        IPhysicalPart* a = api.createPart(u"/a.xml", u"", ZipPartInfo());
        IPhysicalPart* b = api.createPart(u"/b.xml", u"", ZipPartInfo(None));
        IPhysicalOutputStream& streamA = *a->getOutputStream();
        test::writeAll(streamA, "first half");
        EXPECT_FALSE(streamA.isClosed());
        IPhysicalOutputStream& streamB = *b->getOutputStream();
        EXPECT_TRUE(streamA.isClosed());
        // A write to the closed stream returns 0 and throws nothing; the text is missing from
        // a.xml below.
        EXPECT_EQ(streamA.write("lost", 4), 0u);
        EXPECT_EQ(a->getOutputStream(), &streamA); // a part is written once per opening
        // An empty write returns 0 on an open stream too, so that result alone does not mean
        // closed; isClosed tells.
        EXPECT_EQ(streamB.write("", 0), 0u);
        test::writeAll(streamB, "bee");
        streamB.flush();
        streamB.close();
        streamB.close();
        EXPECT_EQ(Probe::currentOutputStream(zip), nullptr);
        api.close(false);
    }
    auto const parts = test::readPackageBytes(out.str());
    EXPECT_EQ(parts.at(u"/a.xml"), "first half");
    EXPECT_EQ(parts.at(u"/b.xml"), "bee");
    auto const entries = test::rawEntries(out.str());
    // The third entry is the content types, which close(false) writes after the parts.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.xml"); // in the order the entries were opened
    EXPECT_EQ(entries[1].name, "b.xml");
    EXPECT_EQ(entries[1].method, 0u);
    EXPECT_EQ(entries[2].name, "[Content_Types].xml");
}

TEST(ZipOutputStream, ReadModeRefusesToWriteButMarksTheChange) {
    std::istringstream in(test::buildPackage({{"a.xml", "a"}}));
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    api.open(Read);
    // The request fails but still marks the package as changed, and the close that follows must
    // cope with that without throwing.
    EXPECT_OPC_FAILURE(api.getParts()[0]->getOutputStream(), messages::cannotOpenEntryForWrite);
    EXPECT_TRUE(Probe::isDirty(zip));
    api.close(false);
}

TEST(ZipOutputStream, RequestingTheStreamMovesASourcePartToTheChangedOnes) {
    std::istringstream in(test::buildPackage({{"a.xml", "a"}, {"b.xml", "b"}}));
    std::ostringstream out;
    ZipPhysicalPackage zip(in, out, false);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    IPhysicalPart* a = api.getParts()[0];
    // The request alone counts as the change; nothing is written to the stream.
    a->getOutputStream();
    EXPECT_TRUE(Probe::isChanged(zip, u"/a.xml"));
    EXPECT_FALSE(Probe::isOriginal(zip, u"/a.xml"));
    EXPECT_TRUE(Probe::isDirty(zip));
    api.close(true);
}

namespace {
// A struct of this name is also defined in ZipPartInfoTest.cpp; the unnamed namespace keeps the
// two apart when both are linked into one program.
struct InfoFromSettings : ZipPartInfo {
    explicit InfoFromSettings(zippackage::ZipPartInfoImpl& settings) : ZipPartInfo(settings) {}
};
} // namespace

// Raw bytes go out as given, so their CRC and uncompressed size cannot be worked out from them and
// come from the part's settings.
TEST(ZipOutputStream, RawStreamClosesWithTheSettingsCrcAndSize) {
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        // Neither number fits the data: eight bytes are written, yet the entry must report 77 and
        // 0xCAFEBABE, which shows that nothing was computed.
        zippackage::ZipPartInfoImpl settings(0, 0, zippackage::ZipPartInfoImpl::standardEntryDate(), 0, 0, false,
                                             0xCAFEBABE, 77, false, false, u"", u"");
        auto* part = static_cast<ZipPart*>(api.createPart(u"/raw.bin", u"", InfoFromSettings(settings)));
        ZipOutputStream raw(Probe::destinationArchive(zip), Probe::writeMutex(zip), part, true, true);
        EXPECT_EQ(raw.write("whatever", 8), 8u);
        raw.close();
        // close(true) adds nothing after this, so raw.bin stays the single entry and no content
        // types follow.
        ASSERT_TRUE(Probe::destinationArchive(zip)->close()); // the archive as far as it was written
        api.close(true);
    }
    auto const entries = test::rawEntries(out.str());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "raw.bin");
    EXPECT_EQ(entries[0].crc, 0xCAFEBABEu);
    EXPECT_EQ(entries[0].uncompressedSize, 77u);
    EXPECT_EQ(entries[0].storedBytes, "whatever");
}

TEST(ZipOutputStream, NamesBeyondTheZipLimitAreRefused) {
    // Zip keeps a name's length in 16 bits, so 65535 is the limit. Cut to that field, 65536 would
    // turn into 0 and 100000 into 34464.
    for (std::size_t length : {65536u, 100000u}) {
        std::ostringstream out;
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        IPhysicalPart* tooLong = api.createPart(u"/" + std::u16string(length, u'n'), u"", ZipPartInfo());
        EXPECT_OPC_FAILURE(tooLong->getOutputStream(), messages::cannotOpenEntryForWrite);
        // A refused request leaves the part unwritten, whereas a successful one clears that mark.
        EXPECT_TRUE(static_cast<ZipPart*>(tooLong)->isUnwritten());
        api.close(true);
    }
    std::ostringstream out;
    ZipPhysicalPackage zip(out, false);
    IPhysicalPackage& api = zip;
    api.open(Write);
    // The leading slash is not part of the entry name, so these 65536 characters make a name of
    // 65535, the longest that fits.
    std::u16string const longest = u"/" + std::u16string(65535, u'n');
    test::writeAll(*api.createPart(longest, u"", ZipPartInfo())->getOutputStream(), "fits");
    api.close(false);
    EXPECT_EQ(test::readPackageBytes(out.str()).at(longest), "fits");
}
