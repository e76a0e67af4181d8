// What the writer produces as other readers see it: names beyond ASCII under the UTF-8 flag,
// carried-over entries with the host that made them, long parts deflated in pieces.
#include <opc/platform/Text.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>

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

TEST(WriterInterop, PartsDeflatedInPiecesOnSeveralThreadsReadBackEverywhere) {
    // Longer than one piece of the deflater: the pieces, each flushed to a byte boundary and
    // reaching back into the one before, must make one stream that every reader takes.
    std::string text;
    for (int i = 0; text.size() < 3 * 512 * 1024 + 4321; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 10007) + "</v></row>";
    std::string const binary = test::randomBytes(1200 * 1024, 8);
    for (bool const cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached output" : "plain output");
        test::TempDir dir;
        {
            ZipPhysicalPackage zip(dir.upath("p.zip"), cached);
            IPhysicalPackage& api = zip;
            api.open(Write);
            test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
            for (auto const& [name, bytes] : {std::pair<char16_t const*, std::string const*>{u"/sheet.xml", &text},
                                              {u"/image.bin", &binary}}) {
                IPhysicalOutputStream& stream = *api.createPart(name, u"", ZipPartInfo(Normal))->getOutputStream();
                for (std::size_t at = 0; at < bytes->size(); at += 65536)
                    stream.write(bytes->data() + at, std::min<std::size_t>(65536, bytes->size() - at));
                stream.close();
            }
            api.close(false);
        }
        EXPECT_TRUE(test::independentReadersAccept(dir.path("p.zip")));
        std::map<std::string, std::string> read;
        for (auto const& [name, bytes] : test::readWithPython(dir.path("p.zip")))
            read[name] = bytes;
        ASSERT_EQ(read.size(), 3u);
        // Compared as a truth: a mismatch of megabytes would only flood the log.
        EXPECT_TRUE(read["sheet.xml"] == text);
        EXPECT_TRUE(read["image.bin"] == binary);
    }
}
