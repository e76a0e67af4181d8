// The part object: names, content type, streams held once, closeStreams.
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
