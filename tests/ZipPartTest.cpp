// The part object: names, content type, streams held once, closeStreams.
#include <opc/zippackage/PartNameMapping.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPart;
using opc::zippackage::ZipPhysicalPackage;

TEST(ZipPart, StreamsAreCreatedOnceAndRenewedAfterCloseStreams) {
    std::istringstream in(test::buildPackage({{"a.xml", "alpha"}}));
    ZipPhysicalPackage package(in);
    IPhysicalPackage& api = package;
    api.open(Read);
    auto* part = static_cast<ZipPart*>(api.getParts().at(0));
    EXPECT_EQ(part->getName(), u"/a.xml");
    EXPECT_EQ(part->getZipEntryName(), "a.xml");
    // A part found in the archive reports an empty content type here, while createPart sets the
    // one it is given.
    EXPECT_EQ(part->getContentType(), u"");
    IPhysicalInputStream* first = part->getInputStream();
    EXPECT_EQ(part->getInputStream(), first);
    first->close();
    // Closing ends the reading but keeps the object, so the part returns the same pointer.
    EXPECT_EQ(part->getInputStream(), first);
    part->closeStreams();
    part->closeStreams();
    // closeStreams drops the stream, so first is not used from here on; the new one reads from the
    // first byte.
    IPhysicalInputStream* renewed = part->getInputStream();
    EXPECT_EQ(test::readAll(*renewed), "alpha");
}

TEST(ZipPart, OutputStreamClearsUnwrittenForGood) {
    std::ostringstream out;
    ZipPhysicalPackage package(out, false);
    IPhysicalPackage& api = package;
    api.open(Write);
    auto* part = static_cast<ZipPart*>(api.createPart(u"/a.xml", u"application/xml", zippackage::ZipPartInfo()));
    EXPECT_EQ(part->getContentType(), u"application/xml");
    EXPECT_TRUE(part->isUnwritten());
    IPhysicalOutputStream* stream = part->getOutputStream();
    EXPECT_EQ(part->getOutputStream(), stream);
    // The mark records that a stream was requested, not that bytes were written: none are here,
    // and dropping the streams does not bring it back.
    EXPECT_FALSE(part->isUnwritten());
    part->closeStreams();
    EXPECT_FALSE(part->isUnwritten());
    api.close(false);
}

// A catalogued part takes its entry name from the record; it must be what its part name maps
// back to, or a rewritten part would be stored under another name.
TEST(ZipPart, CataloguedEntryNameIsWhatThePartNameMapsBackTo) {
    std::string const names[] = {
        "a.xml",
        "caf\xC3\xA9.xml",              // UTF-8
        "raw\xE9.xml",                  // a byte that starts no sequence
        "cut\xE2\x82.xml",              // a sequence cut off
        "long\xC0\xAF.xml",             // an overlong form
        "half\xED\xA0\x80.xml",         // an encoded surrogate
        "smile\xF0\x9F\x98\x80.xml",    // beyond U+FFFF
        std::string("nul.xml\0junk", 12),
    };
    for (std::string const& stored : names) {
        std::istringstream in(test::buildPackage({{stored, "data"}}));
        ZipPhysicalPackage package(in);
        IPhysicalPackage& api = package;
        api.open(Read);
        auto* part = static_cast<ZipPart*>(api.getParts().at(0));
        EXPECT_EQ(part->getZipEntryName(), opc::zippackage::toZipEntryName(part->getName())) << stored;
        EXPECT_EQ(part->getZipEntryName(), stored.substr(0, stored.find('\0'))) << stored;
    }
}
