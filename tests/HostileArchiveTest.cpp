// Broken and hostile archives: each gives a clean opc::Exception or correct data, never a crash,
// a hang or unbounded memory. Also the archives whose central records defer their sizes to a
// zip64 field. With OPCZIP_SEED_CORPUS set, the archives are also written there as the fuzzer's
// seed corpus.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "CraftedArchive.h"
#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;

namespace {

// Equals 16,777,216 bytes. The limit is tested before each read, so a part that inflates without
// end stops the loop here. The 20 MiB part further down is larger than this on purpose, so reading
// it in full could not go unnoticed.
constexpr std::uint64_t readLimit = 16u << 20;

// Opens the bytes in Read mode and reads every part to its end (at most readLimit bytes each);
// the parts read, or the message of the failure.
struct Outcome {
    // Filled one part at a time, so after a failure it holds the parts that were read and closed
    // before it. An empty failure string is what marks a complete read.
    std::map<std::u16string, std::string> parts;
    std::string failure;
};

// Only opc::Exception is caught. Any other exception leaves this function and fails the calling
// test, which is how the tests enforce that bad input ends in the library's own error. The stream
// is declared before the package so that it outlives it.
Outcome readEverything(std::string const& bytes) {
    test::addToSeedCorpus(bytes);
    Outcome outcome;
    std::istringstream in(bytes);
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    try {
        api.open(Read);
        // Every stream is obtained before the first is read, so all the parts are open together
        // over one source. The content types item comes through its own call, and names is kept in
        // step with streams by index.
        std::vector<IPhysicalInputStream*> streams{api.getContentTypeInputStream()};
        std::vector<std::u16string> names{u"/[Content_Types].xml"};
        for (IPhysicalPart* part : api.getParts()) {
            streams.push_back(part->getInputStream());
            names.push_back(part->getName());
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::string data;
            char buffer[4096];
            while (!streams[i]->eof() && data.size() < readLimit)
                data.append(buffer, static_cast<std::size_t>(streams[i]->read(buffer, sizeof buffer)));
            // The close stays inside the try block because a checksum mismatch is reported there,
            // after all the data has been handed out. A part is recorded only once its close has
            // succeeded, so damaged data never counts as read.
            streams[i]->close();
            outcome.parts[names[i]] = data;
        }
        api.close(false);
    } catch (Exception const& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

// Holds one highly compressible part of 3003 bytes and one of 6 bytes, next to the content types
// item. It is kept small because the tests below read it once for each of its bytes.
std::string const smallPackage =
    test::buildPackage({{"word/document.xml", std::string(3000, 'd') + "end"}, {"stored.bin", "stored"}});

} // namespace

// Cuts the archive at each length from 0 to one byte short of whole. A cut archive may still open,
// but then it must give exactly the parts of the whole one; missing or shortened parts without an
// error are what this rules out.
TEST(HostileArchive, TruncatedAtEveryLength) {
    Outcome const whole = readEverything(smallPackage);
    ASSERT_EQ(whole.failure, "");
    for (std::size_t length = 0; length < smallPackage.size(); ++length) {
        Outcome const outcome = readEverything(smallPackage.substr(0, length));
        if (outcome.failure.empty()) {
            EXPECT_EQ(outcome.parts, whole.parts) << length;
        }
    }
}

TEST(HostileArchive, DamagedBytesAnywhere) {
    Outcome const whole = readEverything(smallPackage);
    for (std::size_t at = 0; at < smallPackage.size(); ++at) {
        std::string damaged = smallPackage;
        // XOR with a nonzero mask changes the byte whatever its value, so no round tests an
        // undamaged archive: 0x50, the letter P, becomes 0x0A. The result is the same on each run.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        Outcome const outcome = readEverything(damaged);
        // Wherever the damage is, the result is a failure or the whole data. A damaged name or
        // date, or damage in a field nobody reads, may still give a readable package.
        if (!outcome.failure.empty())
            continue;
        for (auto const& [name, data] : outcome.parts) {
            // Damage to a name puts the part under a key the whole package does not have. Such
            // parts are skipped, which also keeps at() from throwing.
            if (whole.parts.count(name) != 0) {
                EXPECT_EQ(data, whole.parts.at(name)) << at;
            }
        }
    }
}

TEST(HostileArchive, CentralDirectoryDisagreeingWithTheLocalHeader) {
    Outcome const whole = readEverything(smallPackage);
    // The offset counts from the start of the entry's local header, and width is the size of the
    // field in bytes.
    struct Case {
        std::size_t offset, width;
        std::uint32_t value;
    };
    // The local header's method, name length, compressed size and CRC, each on its own.
    Case const cases[] = {{8, 2, 0}, {26, 2, 11}, {18, 4, 2}, {14, 4, 1}};
    // The central record is left alone through notPatched, so each round makes one field differ.
    // The name length, for instance, becomes 11 where "stored.bin" has 10 characters. Each round
    // starts from a fresh copy, so the changes do not add up.
    for (Case const& c : cases) {
        std::string archive = smallPackage;
        test::patchEntryField(archive, "stored.bin", c.offset, test::notPatched, c.value, c.width);
        // The two views of the entry must agree: the part is refused, never read by either alone.
        EXPECT_EQ(readEverything(archive).failure, messages::cannotOpenEntryForRead) << c.offset;
    }
    // Shows that the refusals above come from the patched field and not from the package itself.
    EXPECT_EQ(whole.failure, "");
}

namespace {

// The directory records' offsets and the end record's shifted by the length of data put before
// the archive, as a tool that adjusts a self-extractor does: the offsets count the prefix.
std::string prependedWithAbsoluteOffsets(std::string archive, std::string const& prefix) {
    // Reads a little-endian number of up to four bytes: 2E 00 gives 46. The cast to unsigned char
    // keeps bytes from 0x80 up from being sign-extended into the higher bits.
    auto const field = [&](std::size_t at, std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < width; ++k)
            value |= std::uint32_t(static_cast<unsigned char>(archive[at + k])) << (8 * k);
        return value;
    };
    // Rewrites the four bytes in place, so no other position in the archive moves. With the 7-byte
    // prefix "MZ stub", an offset of 0 becomes 7.
    auto const shift = [&](std::size_t at) {
        std::uint32_t const value = field(at, 4) + static_cast<std::uint32_t>(prefix.size());
        for (std::size_t k = 0; k < 4; ++k)
            archive[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    // 22 is the length of an end record without a comment, so the archive passed in must not have
    // one.
    std::size_t const end = archive.size() - 22;
    // Each central record is 46 fixed bytes followed by name, extra field and comment, whose
    // lengths are at 28, 30 and 32. A record with the name "a.xml" and nothing else is 51 bytes
    // long. The local header offset to adjust is at 42.
    for (std::size_t at = field(end + 16, 4); at < end; at += 46 + field(at + 28, 2) + field(at + 30, 2) + field(at + 32, 2))
        shift(at + 42);
    // Must come after the loop, which reads this field to find the directory while the archive
    // still has no prefix in front of it.
    shift(end + 16);
    return prefix + archive;
}

} // namespace

// Checks that a bad structure is found by open itself, before any part is asked for, and that the
// failed open leaves the package object, the output stream and the folder as they were.
TEST(HostileArchive, EntriesThatShareBytesAndInflatedCountsAreRefusedAtOpen) {
    // A record pointing at the local header of the entry before it.
    std::string pointedBack = test::buildPackage({{"a.xml", "alpha"}, {"b.xml", "bravo"}});
    // The search starts at 1 to pass over the signature at offset 0, so it finds the second local
    // header, the one that follows the content types item.
    std::size_t const localA = pointedBack.find("PK\x03\x04", 1);
    // Offset 42 in the central record is the position of the local header. After this, two records
    // claim the same bytes.
    test::patchEntryField(pointedBack, "b.xml", test::notPatched, 42, static_cast<std::uint32_t>(localA));
    struct Case {
        char const* what;
        std::string bytes;
        char const* message;
        zippackage::ArchiveFailure reason;
    };
    using Reason = zippackage::ArchiveFailure;
    Case const cases[] = {
        {"quoted overlap", test::quotedOverlap(300, 1u << 20).bytes, messages::cannotOpenSourcePackage,
         Reason::OverlappingEntries},
        {"an entry inside another's data", test::entryInsideAnother().bytes, messages::cannotOpenSourcePackage,
         Reason::OverlappingEntries},
        {"an entry running into the directory", test::entryRunningIntoTheDirectory().bytes,
         messages::cannotOpenSourcePackage, Reason::OverlappingEntries},
        {"a local header listed twice", test::headerListedTwice().bytes, messages::cannotOpenSourcePackage,
         Reason::OverlappingEntries},
        {"a record pointing at the header before", pointedBack, messages::cannotOpenSourcePackage,
         Reason::OverlappingEntries},
        {"65,535 entries counted", test::inflatedCount(65535).bytes, messages::cannotSeekToEntry, Reason::CountMismatch},
        {"10 million entries counted", test::inflatedCount(10000000).bytes, messages::cannotSeekToEntry,
         Reason::CountMismatch},
        {"2^40 entries counted", test::inflatedCount(std::uint64_t(1) << 40).bytes, messages::cannotSeekToEntry,
         Reason::CountMismatch},
    };
    for (Case const& c : cases) {
        test::addToSeedCorpus(c.bytes);
        test::TempDir dir;
        test::writeFile(dir.path("hostile.docx"), c.bytes);
        // From a stream and from a file, to read and to modify; each open a second time after
        // the first failed, which must fail alike and leave nothing beside the package.
        for (OpenMode mode : {Read, ReadWrite}) {
            // New streams and packages are made for each mode, so that the read position and state
            // left by one mode cannot affect the next.
            std::istringstream in(c.bytes);
            std::ostringstream out;
            ZipPhysicalPackage onStreams(in, out, false);
            ZipPhysicalPackage onPath(dir.upath("hostile.docx"), false);
            for (ZipPhysicalPackage* zip : {&onStreams, &onPath}) {
                for (int attempt = 0; attempt < 2; ++attempt) {
                    IPhysicalPackage& api = *zip;
                    try {
                        api.open(mode);
                        // ADD_FAILURE records the error without leaving the loop, so the state
                        // checks below still run.
                        ADD_FAILURE() << c.what << ": opened";
                    } catch (zippackage::ArchiveException const& failure) {
                        EXPECT_EQ(std::string(failure.what()), c.message) << c.what;
                        EXPECT_EQ(static_cast<int>(failure.reason()), static_cast<int>(c.reason)) << c.what;
                    }
                    // Checked after each attempt, because the second one is only a fair repeat if
                    // the first left no open flag, source archive, part list or temporary file
                    // behind.
                    EXPECT_FALSE(Probe::isOpen(*zip)) << c.what;
                    EXPECT_FALSE(Probe::hasSourceArchive(*zip)) << c.what;
                    EXPECT_EQ(Probe::originalPartCount(*zip), 0u) << c.what;
                    EXPECT_FALSE(Probe::hasTempFiles(*zip)) << c.what;
                }
            }
            EXPECT_EQ(out.str(), "") << c.what;
            EXPECT_EQ(test::readFile(dir.path("hostile.docx")), c.bytes) << c.what;
            // The count is needed because the loop alone would also pass on an empty folder, that
            // is, if the package had been deleted.
            std::size_t files = 0;
            for (auto const& entry : std::filesystem::directory_iterator(dir.root())) {
                EXPECT_EQ(entry.path().filename(), "hostile.docx") << c.what;
                ++files;
            }
            EXPECT_EQ(files, 1u) << c.what;
        }
    }
}

// The counterpart of the refusals above: overlap and count checks must not reject archives that
// are merely unusual, such as those with descriptors after the data, extra fields that only the
// local header has, or data in front.
TEST(HostileArchive, ValidArchivesOfTheSameShapesStillRead) {
    using test::HandBuiltEntry;
    HandBuiltEntry const types{"[Content_Types].xml", "<Types/>"};
    HandBuiltEntry signedDescriptor{"signed.xml", "data descriptor with its signature"};
    signedDescriptor.dataDescriptor = true;
    HandBuiltEntry bareDescriptor{"bare.xml", "data descriptor without its signature"};
    bareDescriptor.dataDescriptor = true;
    bareDescriptor.descriptorSignature = false;
    HandBuiltEntry extra{"extra.xml", "a local extra field"};
    // A two-byte id, a two-byte length of 4 and the four bytes "time". The length 8 is passed
    // explicitly because the string would otherwise end at the zero byte.
    extra.localExtra = std::string("\xFE\xCA\x04\x00time", 8);
    HandBuiltEntry zip64{"zip64.xml", "zip64 offset and sizes"};
    zip64.zip64Offset = zip64.zip64Sizes = true;
    std::vector<HandBuiltEntry> const streamed{types, signedDescriptor, bareDescriptor, extra, zip64};
    test::HandBuiltLayout relative;
    relative.prefix = "#!/bin/sh\nexit 0\n";
    test::HandBuiltLayout relativeZip64 = relative;
    relativeZip64.zip64EndRecord = true;
    std::string const package = test::buildPackage({{"word/document.xml", std::string(3000, 'd')}, {"a.xml", "a"}});
    struct Case {
        char const* what;
        std::string bytes;
        std::size_t parts;
    };
    // The counts include the content types item: the five hand-built entries already contain it,
    // while the package with two parts comes to 3.
    Case const cases[] = {
        {"quoted overlap of one part, which quotes nothing", test::quotedOverlap(1, 1u << 20).bytes, 2},
        {"data descriptors, local extra fields and zip64 fields", test::handBuiltArchive(streamed), 5},
        {"the same behind prepended data, offsets not counting it", test::handBuiltArchive(streamed, relative), 5},
        {"the same with a zip64 end record", test::handBuiltArchive(streamed, relativeZip64), 5},
        {"behind prepended data, offsets counting it", prependedWithAbsoluteOffsets(package, "MZ stub"), 3},
    };
    for (Case const& c : cases) {
        Outcome const outcome = readEverything(c.bytes);
        EXPECT_EQ(outcome.failure, "") << c.what;
        EXPECT_EQ(outcome.parts.size(), c.parts) << c.what;
    }
    // A matching count does not prove the content, so two of the archives are also checked for
    // their data.
    EXPECT_EQ(readEverything(test::quotedOverlap(1, 1u << 20).bytes).parts.at(u"/word/part000000.xml"),
              std::string(1u << 20, '\0'));
    EXPECT_EQ(readEverything(test::handBuiltArchive(streamed, relative)).parts.at(u"/bare.xml"),
              "data descriptor without its signature");
}

TEST(HostileArchive, EntryInflatingFarBeyondItsDeclaredSize) {
    std::string archive = test::buildPackage({{"bomb.xml", std::string(20u << 20, '\0')}});
    // The size is patched in the local header (22) and in the central record (24) alike. The two
    // agree, so the entry is not refused as inconsistent and the failure has to come from
    // inflating past 100 bytes.
    test::patchEntryField(archive, "bomb.xml", 22, 24, 100); // declared: 100 bytes
    Outcome const outcome = readEverything(archive);
    EXPECT_EQ(outcome.failure, messages::cannotReadEntry);
}

TEST(HostileArchive, EncryptedEntryFailsToRead) {
    test::TempDir dir;
    test::writeFile(dir.path("[Content_Types].xml"), "<Types/>");
    test::writeFile(dir.path("secret.xml"), std::string(5000, 's'));
    // Two calls, so that only secret.xml is encrypted and the content types item stays readable.
    // The archive is created in the parent folder, outside the temporary one, which is why it is
    // removed by hand below.
    ASSERT_EQ(test::runCommand("cd '" + dir.path("") + "' && zip -q ../encrypted.zip '[Content_Types].xml' && "
                                                       "zip -q -P password ../encrypted.zip secret.xml"),
              0);
    std::string const archive = test::readFile(dir.root().string() + "/../encrypted.zip");
    std::filesystem::remove(dir.root().string() + "/../encrypted.zip");
    EXPECT_NE(readEverything(archive).failure, "");
}

TEST(HostileArchive, LongestName) {
    // 65535 is the largest value the 16-bit name length field can hold.
    std::string const longest(65535, 'n');
    EXPECT_EQ(readEverything(test::buildPackage({{longest, "long"}})).parts.at(u"/" + toString(longest, true)),
              "long");
}

// With the content types item there are 70001 entries, more than a 16-bit count can express. Cut
// to 16 bits the count would be 4465, so finding the last part, p69999, shows that the full count
// was used.
TEST(ManyEntries, MoreThan65535EntriesOfAnotherWriterAreRead) {
    test::TempDir dir;
    std::string const script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    z.writestr('[Content_Types].xml', '<Types/>')\n"
                               "    for i in range(70000):\n"
                               "        z.writestr('p%d' % i, str(i))\n";
    // The script is passed inside double quotes, so it may use only single quotes itself.
    ASSERT_EQ(test::runCommand("/usr/bin/python3 -c \"" + script + "\" '" + dir.path("many.zip") + "'"), 0);
    auto const parts = test::readPackageFile(dir.path("many.zip"));
    EXPECT_EQ(parts.size(), 70001u);
    EXPECT_EQ(parts.at(u"/p69999"), "69999");
}

TEST(ManyEntries, SeventyThousandPartsAreWrittenWithTheZip64EndRecordTheirCountNeeds) {
    test::TempDir dir;
    {
        // The inner block destroys the package before other readers open the file it wrote.
        ZipPhysicalPackage zip(dir.upath("many.zip"), false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        for (std::size_t i = 0; i < 70000; ++i)
            test::writeAll(*api.createPart(u"/p" + toString(std::to_string(i), true), u"", zippackage::ZipPartInfo(None))
                                ->getOutputStream(),
                           std::to_string(i));
        api.close(false);
    }
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("many.zip"));
    auto const parts = test::readPackageFile(dir.path("many.zip"));
    EXPECT_EQ(parts.size(), 70001u);
    EXPECT_EQ(parts.at(u"/p69999"), "69999");
}

TEST(Zip64Fields, ArchivesThatAlwaysUseZip64ReadAndCarryOverCorrectly) {
    test::TempDir dir;
    std::string const text(200000, 't');
    test::writeFile(dir.path("[Content_Types].xml"), "<Types/>");
    test::writeFile(dir.path("text.xml"), text);
    test::writeFile(dir.path("stored.bin"), "stored bytes");
    // The first call compresses and the second adds an entry with compression off, so zip64 fields
    // are met with both kinds of data.
    ASSERT_EQ(test::runCommand("cd '" + dir.path("") + "' && zip -q -fz always.zip '[Content_Types].xml' text.xml && "
                                                       "zip -q -fz -0 always.zip stored.bin"),
              0);
    std::map<std::u16string, std::string> const expected{
        {u"/[Content_Types].xml", "<Types/>"}, {u"/text.xml", text}, {u"/stored.bin", "stored bytes"}};
    EXPECT_EQ(test::readPackageFile(dir.path("always.zip")), expected);

    ZipPhysicalPackage zip(dir.upath("always.zip"), false);
    IPhysicalPackage& api = zip;
    // Only one part is added. The others must be carried over from the source with their zip64
    // fields understood, which the independent readers then confirm.
    api.open(ReadWrite);
    test::writeAll(*api.createPart(u"/new.xml", u"", zippackage::ZipPartInfo())->getOutputStream(), "new");
    api.close(false);
    EXPECT_TRUE(test::independentReadersAccept(dir.path("always.zip")));
    auto const python = test::readWithPython(dir.path("always.zip"));
    std::map<std::string, std::string> const byName(python.begin(), python.end());
    EXPECT_EQ(byName.at("text.xml"), text);
    EXPECT_EQ(byName.at("stored.bin"), "stored bytes");

    // Taken from the rewritten file, so the checksum test applies to a carried-over entry. The
    // data itself is intact, and the mismatch therefore appears only when the part is closed.
    std::string damaged = test::readFile(dir.path("always.zip"));
    test::patchCrc(damaged, "text.xml", 7);
    EXPECT_EQ(readEverything(damaged).failure, messages::cannotCloseEntryForRead);
}

TEST(Zip64Fields, AnOffsetDeferredWithoutNeedIsRead) {
    // A central record that defers its local-header offset to the zip64 field.
    std::string archive = test::buildPackage({{"a.xml", "a"}});
    // Finds the first central record, whose entry starts at offset 0. That is why the offset in
    // the block below can be eight zero bytes.
    std::size_t const central = archive.find("PK\x01\x02");
    // Reads only the low byte of the length, which is enough for names shorter than 256 bytes.
    std::size_t const nameLength = static_cast<unsigned char>(archive[central + 28]);
    std::string const block("\x01\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    // The extra field belongs directly after the name. Setting its length to 12 below is right
    // only because the record had no extra field before.
    archive.insert(central + 46 + nameLength, block);
    archive[central + 30] = 12;                        // extra field length
    archive.replace(central + 42, 4, "\xFF\xFF\xFF\xFF"); // offset deferred
    // Searched for after the insertion, which has moved the end record by 12 bytes. The
    // directory's own offset stays valid, since the new bytes lie behind its start.
    std::size_t const end = archive.find("PK\x05\x06");
    // Adds to the low byte without a carry, so that byte has to be below 244 beforehand.
    archive[end + 12] = static_cast<char>(static_cast<unsigned char>(archive[end + 12]) + 12); // directory size
    Outcome const outcome = readEverything(archive);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.parts.at(u"/a.xml"), "a");
}
