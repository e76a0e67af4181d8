// What the writer produces as other readers see it: names beyond ASCII under the UTF-8 flag,
// carried-over entries with the host that made them.
#include <opc/platform/Text.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

TEST(WriterInterop, NamesBeyondAsciiCarryTheUtf8FlagAndHostsAreKept) {
    test::TempDir dir;
    // A source made on Unix, as Info-ZIP and most tools on Linux make them.
    test::writeFile(dir.path("p.zip"), test::handBuiltArchive({{"[Content_Types].xml", "<Types/>"}, {"kept.xml", "kept"}}));
    std::u16string const name = toString("/docs/r\xC3\xA9sum\xC3\xA9-\xD0\xB4\xD0\xBE\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4.xml", true);
    {
        ZipPhysicalPackage zip(dir.upath("p.zip"), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.createPart(name, u"", ZipPartInfo())->getOutputStream(), "text");
        api.close(false);
    }
    EXPECT_TRUE(test::independentReadersAccept(dir.path("p.zip")));
    test::TempDir scratch;
    std::string const script = "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print(i.filename, i.flag_bits & 0x800, i.create_system)\n";
    ASSERT_EQ(test::runCommand("/usr/bin/python3 -c '" + script + "' '" + dir.path("p.zip") + "' > '" +
                               scratch.path("listing") + "'"),
              0);
    EXPECT_EQ(test::readFile(scratch.path("listing")),
              "[Content_Types].xml 0 3\n"
              "kept.xml 0 3\n"
              "docs/r\xC3\xA9sum\xC3\xA9-\xD0\xB4\xD0\xBE\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4.xml 2048 0\n");
    EXPECT_EQ(test::readPackageFile(dir.path("p.zip")).at(name), "text");
}
