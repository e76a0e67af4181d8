// Parts written with zip64 set but under 4 GiB, as every other reader sees them.
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

TEST(Zip64UnderFourGibibytes, EveryReaderReadsIt) {
    test::TempDir dir;
    std::string const text(100000, 'q');
    std::string const bytes(1000, 'b');
    {
        ZipPhysicalPackage zip(dir.upath("z64.zip"), false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        // One part is deflated and the other stored: in the first the compressed and uncompressed
        // sizes differ, so swapped zip64 values would show, which equal sizes cannot reveal.
        test::writeAll(*api.createPart(u"/deflated.xml", u"", ZipPartInfo(Normal, 0, 0, true))->getOutputStream(), text);
        test::writeAll(*api.createPart(u"/stored.bin", u"", ZipPartInfo(None, 0, 0, true))->getOutputStream(), bytes);
        api.close(false);
    }
    std::string const path = "'" + dir.path("z64.zip") + "'";
    EXPECT_TRUE(test::independentReadersAccept(dir.path("z64.zip")));
    auto const python = test::readWithPython(dir.path("z64.zip"));
    // Two parts were created, yet three entries are expected; the third stands behind them, since
    // indexes 0 and 1 hold the parts. The check is an ASSERT because the next lines index the
    // list.
    ASSERT_EQ(python.size(), 3u);
    EXPECT_EQ(python[0].second, text);
    EXPECT_EQ(python[1].second, bytes);
    EXPECT_EQ(test::runCommand("bsdtar -tf " + path + " > /dev/null"), 0);
    test::writeFile(dir.path("expected.xml"), text);
    // A shell pipeline exits with the status of its last command, so the 0 comes from cmp: the
    // extracted bytes equal the expected file.
    EXPECT_EQ(test::runCommand("bsdtar -xOf " + path + " deflated.xml | cmp -s - '" + dir.path("expected.xml") + "'"),
              0);
    auto const parts = test::readPackageFile(dir.path("z64.zip"));
    EXPECT_EQ(parts.at(u"/deflated.xml"), text);
    EXPECT_EQ(parts.at(u"/stored.bin"), bytes);
}
