// Entries of 4 GiB and more and archives over 4 GiB. These take minutes and several GiB of disk:
// they carry the label "large" and run only through scripts/test-large.sh.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "Channel.h"
#include "PackageHelpers.h"
#include "ScopedTmpdir.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

// Writes packages that cross the 4 GiB mark, to a file or through a pipe, and reads them back with
// the library and with independent tools. Big parts repeat a single byte, so they can be produced
// and checked block by block without being held in memory. File packages that succeed also go
// through carryOver and are checked again. Two tests let a part outgrow the limit without Zip64
// and expect both the stream's close and the package's close to fail. The constant is 2^32, one
// more than a 32-bit size field can hold.
constexpr std::uint64_t fourGibibytes = std::uint64_t(1) << 32;

// Writes blocks of 16 MiB and then the rest: for 2^32 + 1 bytes, 256 full blocks and one single
// byte. A short write ends only this helper, as ASSERT returns from the function it stands in; the
// calling test goes on.
void writeRepeated(IPhysicalOutputStream& stream, std::uint64_t size, char byte) {
    std::string const block(16u << 20, byte);
    for (std::uint64_t done = 0; done < size;) {
        std::uint64_t const piece = std::min<std::uint64_t>(block.size(), size - done);
        ASSERT_EQ(stream.write(block.data(), piece), piece);
        done += piece;
    }
}

// Gives one line per entry, such as "big.bin 4294967297", with the name lacking the part name's
// leading slash. The command's status is not looked at: if Python fails, the expected line is
// missing and the caller's search fails. The script stands in single quotes for the shell, so it
// must not contain one itself.
std::string pythonSizes(std::string const& path) {
    test::TempDir scratch;
    std::string const script = "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.file_size)\n";
    test::runCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' > '" + scratch.path("sizes") + "'");
    return test::readFile(scratch.path("sizes"));
}

// Reads a part of the package to its end and closes it (which checks its CRC-32): its size,
// every byte checked to be the given one.
std::uint64_t readRepeated(std::string const& path, std::u16string const& name, char byte) {
    ZipPhysicalPackage zip(toString(path, true), false);
    IPhysicalPackage& api = zip;
    api.open(Read);
    IPhysicalInputStream* stream = nullptr;
    for (IPhysicalPart* part : api.getParts())
        if (part->getName() == name)
            stream = part->getInputStream();
    // With no part of that name the test is marked failed, but the function runs on; the null
    // checks below then skip reading and closing, and it returns 0.
    EXPECT_NE(stream, nullptr);
    std::string block(16u << 20, '\0');
    std::uint64_t total = 0;
    for (std::int64_t count; stream != nullptr && (count = stream->read(block.data(), block.size())) > 0;) {
        // Only the first count bytes are looked at, because after a short read the rest of the
        // block still holds bytes of the read before.
        EXPECT_TRUE(block.substr(0, static_cast<std::size_t>(count)).find_first_not_of(byte) == std::string::npos);
        total += static_cast<std::uint64_t>(count);
    }
    if (stream != nullptr)
        stream->close();
    api.close(false);
    return total;
}

// Returns an empty string when no part has the name, which the callers' comparison with a
// non-empty text turns into a failure.
std::string readSmallPart(std::string const& path, std::u16string const& name) {
    ZipPhysicalPackage zip(toString(path, true), false);
    IPhysicalPackage& api = zip;
    api.open(Read);
    std::string bytes;
    for (IPhysicalPart* part : api.getParts())
        if (part->getName() == name)
            bytes = test::readAll(*part->getInputStream());
    api.close(false);
    return bytes;
}

// Adds a small part in ReadWrite, so that every other entry is carried over as stored.
void carryOver(std::string const& path) {
    ZipPhysicalPackage zip(toString(path, true), false);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
    api.close(false);
}

} // namespace

TEST(Large, PartOfFourGibibytesWithZip64) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    // 4294967297 bytes: cut to 32 bits this would read as 1, so a lost upper half shows in every
    // size check below.
    std::uint64_t const size = fourGibibytes + 1;
    {
        // The inner scope destroys the package object before other readers open the file.
        ZipPhysicalPackage zip(dir.upath("big.zip"), false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        writeRepeated(*api.createPart(u"/big.bin", u"", ZipPartInfo(None, 0, 0, true))->getOutputStream(), size, 'x');
        api.close(false);
    }
    EXPECT_NE(pythonSizes(dir.path("big.zip")).find("big.bin " + std::to_string(size)), std::string::npos);
    EXPECT_EQ(test::runCommand("unzip -tqq '" + dir.path("big.zip") + "'"), 0);
    EXPECT_EQ(readRepeated(dir.path("big.zip"), u"/big.bin", 'x'), size);
    // The big entry must survive this rewrite with its size and content, so the checks made before
    // it are repeated after it.
    carryOver(dir.path("big.zip"));
    EXPECT_EQ(test::runCommand("unzip -tqq '" + dir.path("big.zip") + "'"), 0);
    EXPECT_EQ(readRepeated(dir.path("big.zip"), u"/big.bin", 'x'), size);
    EXPECT_EQ(readSmallPart(dir.path("big.zip"), u"/added.xml"), "added");
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Large, PartOutgrowingFourGibibytesWithoutZip64FailsItsClose) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    ZipPhysicalPackage zip(dir.upath("broken.zip"), false);
    IPhysicalPackage& api = zip;
    api.open(Write);
    // No Zip64 is asked for here, unlike in the test above, so the sizes have to fit in 32 bits.
    IPhysicalOutputStream& stream = *api.createPart(u"/big.bin", u"", ZipPartInfo(None))->getOutputStream();
    writeRepeated(stream, fourGibibytes + 1000, 'y');
    EXPECT_OPC_FAILURE(stream.close(), messages::cannotCloseEntryForWrite);
    // The package's close reports the part's failure again, so a caller that ignored the first one
    // still learns that no package was made.
    EXPECT_OPC_FAILURE(api.close(false), messages::cannotCloseEntryForWrite);
    EXPECT_FALSE(std::filesystem::exists(dir.path("broken.zip")));
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Large, ArchiveOverFourGibibytes) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    // 2 GiB + 64 MiB is 2214592512 bytes, which fits in 32 bits, so neither part needs Zip64 for
    // its own size. Two of them make 4429185024 bytes, 128 MiB past the mark, so it is the offset
    // of small.xml that needs more than 32 bits.
    std::uint64_t const size = (fourGibibytes / 2) + (64u << 20);
    {
        ZipPhysicalPackage zip(dir.upath("huge.zip"), false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        writeRepeated(*api.createPart(u"/first.bin", u"", ZipPartInfo(None))->getOutputStream(), size, 'a');
        writeRepeated(*api.createPart(u"/second.bin", u"", ZipPartInfo(None))->getOutputStream(), size, 'b');
        test::writeAll(*api.createPart(u"/small.xml", u"", ZipPartInfo())->getOutputStream(), "beyond 4 GiB");
        api.close(false);
    }
    EXPECT_GT(std::filesystem::file_size(dir.path("huge.zip")), fourGibibytes);
    std::string const sizes = pythonSizes(dir.path("huge.zip"));
    EXPECT_NE(sizes.find("second.bin " + std::to_string(size)), std::string::npos) << sizes;
    // The text "beyond 4 GiB" has 12 characters.
    EXPECT_NE(sizes.find("small.xml 12"), std::string::npos) << sizes;
    carryOver(dir.path("huge.zip"));
    EXPECT_EQ(test::runCommand("unzip -tqq '" + dir.path("huge.zip") + "'"), 0);
    EXPECT_EQ(readRepeated(dir.path("huge.zip"), u"/second.bin", 'b'), size);
    EXPECT_EQ(readSmallPart(dir.path("huge.zip"), u"/small.xml"), "beyond 4 GiB");
    EXPECT_EQ(readSmallPart(dir.path("huge.zip"), u"/added.xml"), "added");
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Large, PartOfFourGibibytesWrittenToAPipe) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::uint64_t const size = fourGibibytes + 1;
    for (bool const cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "plain");
        test::sendThrough(test::ChannelKind::Pipe, dir.path("big.zip"), [&](std::ostream& out) {
            ZipPhysicalPackage zip(out, cached);
            IPhysicalPackage& api = zip;
            api.open(Write);
            test::writeAll(*api.createPart(u"/before.xml", u"", ZipPartInfo())->getOutputStream(), "before");
            // Compressed rather than stored: deflate data marks its own end, which lets a reader
            // that can't seek find where the entry stops.
            IPhysicalOutputStream& big = *api.createPart(u"/big.bin", u"", ZipPartInfo(Fast, 0, 0, true))->getOutputStream();
            writeRepeated(big, size, 'x');
            big.close();
            test::writeAll(*api.createPart(u"/after.xml", u"", ZipPartInfo())->getOutputStream(), "after");
            api.close(false);
        });
        EXPECT_NE(pythonSizes(dir.path("big.zip")).find("big.bin " + std::to_string(size)), std::string::npos);
        EXPECT_EQ(test::runCommand("unzip -tqq '" + dir.path("big.zip") + "'"), 0);
        EXPECT_EQ(test::runCommand("7z t '" + dir.path("big.zip") + "' > /dev/null"), 0);
        // From a pipe, bsdtar finds each entry's end by its data descriptor, the big one's of 24 bytes.
        EXPECT_EQ(test::runCommand("cat '" + dir.path("big.zip") + "' | bsdtar -xOf - after.xml | grep -qx after"), 0);
        EXPECT_EQ(readRepeated(dir.path("big.zip"), u"/big.bin", 'x'), size);
        EXPECT_EQ(readSmallPart(dir.path("big.zip"), u"/after.xml"), "after");
        EXPECT_EQ(tmp.fileCount(), 0u);
    }
}

// Bytes already sent down a pipe can't be taken back, so where the file test expects no file at
// all, this one expects output that unzip refuses.
TEST(Large, PartOutgrowingFourGibibytesWithoutZip64OnAPipeFailsItsCloseAndLeavesNoArchive) {
    test::TempDir dir;
    test::sendThrough(test::ChannelKind::Pipe, dir.path("broken.zip"), [&](std::ostream& out) {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        IPhysicalOutputStream& stream = *api.createPart(u"/big.bin", u"", ZipPartInfo(None))->getOutputStream();
        writeRepeated(stream, fourGibibytes + 1000, 'y');
        EXPECT_OPC_FAILURE(stream.close(), messages::cannotCloseEntryForWrite);
        EXPECT_OPC_FAILURE(api.close(false), messages::cannotCloseEntryForWrite);
    });
    // What went out has no central directory: no reader takes it for a package.
    EXPECT_NE(test::runCommand("unzip -tqq '" + dir.path("broken.zip") + "' > /dev/null 2>&1"), 0);
}
