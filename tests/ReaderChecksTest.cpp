// What the reader checks before it trusts an archive, each with the smallest archive that shows
// it: which end record is the archive's own, zip64 behind prepended data, split archives, the
// local header against the central record; and what the package keeps: entries that are no
// parts but hold data, a damaged part left open at close, a caller's stream that holds bytes.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "ReadOutcome.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::test::HandBuiltEntry;
using opc::test::HandBuiltLayout;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

using Outcome = test::ReadOutcome;

Outcome readBytes(std::string const& bytes) { return test::readArchiveBytes(bytes); }

// The archive after a ReadWrite commit that adds the part /added.xml; the failure's message
// instead when the commit fails.
Outcome commitAddingAPart(std::string const& archive, std::string& committed) {
    // An empty failure in the result means that the commit and the reading back both went through.
    // When anything in the block throws, the early return leaves `committed` as the caller passed
    // it, so after a failed call it may still hold the bytes of an earlier commit.
    Outcome outcome;
    std::istringstream in(archive);
    std::ostringstream out;
    try {
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
        api.close(false);
    } catch (Exception const& failure) {
        test::keepFailure(failure, outcome);
        return outcome;
    }
    // The outcome comes from reading the written bytes again, not from the package that wrote
    // them, so a commit that writes an unreadable archive also shows up as a failure.
    committed = out.str();
    return readBytes(committed);
}

// Overwrites `width` bytes in place, lowest byte first, and drops the higher bits of the value.
// The string is not grown, so `at + width` must lie within it. For example, 1000 with a width of 4
// becomes E8 03 00 00.
void putLittle(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k)
        bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Comes first in the archives built by hand here, since a package without it is refused with
// contentTypesMissing.
HandBuiltEntry const contentTypes{"[Content_Types].xml", "<Types/>"};

// The name a.xml and the data alpha are both 5 bytes long. Tests below rely on that for the offset
// of the extra field and for sizes that are wrong by one.
std::string twoParts(HandBuiltLayout const& layout = {}) {
    return test::handBuiltArchive({contentTypes, HandBuiltEntry{"a.xml", "alpha"}}, layout);
}

// Outcomes list the content types stream among the parts, while getParts() leaves it out. The same
// archive therefore counts 2 here and 1 through the package's interface.
std::map<std::u16string, std::string> const twoPartsRead{{u"/[Content_Types].xml", "<Types/>"}, {u"/a.xml", "alpha"}};

// Where the end record of a hand-built archive without a comment starts.
std::size_t endRecordAt(std::string const& archive) { return archive.size() - 22; }

} // namespace

TEST(DirectoryEnd, APackageWhoseLastPartIsAnArchiveOpensAsItself) {
    // The outer end record's comment length runs one byte past the end of the file: the inner
    // workbook's end record, stored in the last part, must not stand in for it.
    std::string const inner = test::buildPackage({{"inner.xml", "inner"}});
    std::string outer = test::handBuiltArchive(
        {contentTypes, HandBuiltEntry{"a.xml", "alpha"}, HandBuiltEntry{"embedded.xlsx", inner}});
    // The comment length is the last 2 bytes of the 22-byte end record. A length of 1 promises a
    // byte that does not exist, so a search that insists on an exact fit would pass over this
    // record and find the inner one.
    putLittle(outer, outer.size() - 2, 1, 2);
    Outcome const read = readBytes(outer);
    ASSERT_EQ(read.failure, "");
    EXPECT_EQ(read.parts.size(), 3u);
    EXPECT_EQ(read.parts.count(u"/a.xml"), 1u);
    // The count is asked first because at() would throw on a missing part and end the test without
    // a readable comparison.
    EXPECT_EQ(read.parts.count(u"/embedded.xlsx") ? read.parts.at(u"/embedded.xlsx") : "", inner);

    std::string committed;
    Outcome const carried = commitAddingAPart(outer, committed);
    ASSERT_EQ(carried.failure, "");
    EXPECT_EQ(carried.parts.size(), 4u);
    EXPECT_EQ(carried.parts.count(u"/embedded.xlsx") ? carried.parts.at(u"/embedded.xlsx") : "", inner);

    // With its own directory damaged, the package is refused, not opened as the inner one.
    std::string damaged = test::handBuiltArchive({contentTypes, HandBuiltEntry{"embedded.xlsx", inner}});
    // Offset 12 of the end record holds the directory's size. 1000 bytes is far more than two
    // central records of 46 bytes plus their short names take, so the record no longer matches its
    // directory.
    putLittle(damaged, endRecordAt(damaged) + 12, 1000, 4);
    EXPECT_EQ(readBytes(damaged).failure, messages::cannotSeekToEntry);
    EXPECT_EQ(commitAddingAPart(damaged, committed).failure, messages::cannotSeekToEntry);
}

TEST(DirectoryEnd, TheLastEndRecordWhoseDirectoryChecksOutIsTaken) {
    struct Case {
        char const* what;
        std::string archive;
    };
    HandBuiltLayout commented;
    commented.archiveComment = "comment";
    std::string cutShort = twoParts(commented);
    // The record still announces the 7 bytes of the comment, but only 4 of them are left.
    cutShort.resize(cutShort.size() - 3);
    std::string oneBytePast = twoParts();
    putLittle(oneBytePast, oneBytePast.size() - 2, 1, 2);
    std::string farPast = twoParts();
    putLittle(farPast, farPast.size() - 2, 0xFFFF, 2);
    // A comment holding an end record of its own, whose directory is nowhere.
    HandBuiltLayout fake;
    // The fields say disk 0, one entry, and a directory of 46 bytes (0x2e) at offset 0. The length
    // 22 has to be given because the literal contains zero bytes, at which a plain conversion to a
    // string would stop.
    fake.archiveComment = std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\0\0\0\0\0\0", 22);
    // The same, pointing at the real directory, as a copy of the real end record would.
    std::string const plain = twoParts();
    HandBuiltLayout copy;
    // The plain archive has no comment, so this takes exactly its 22-byte end record. The copy
    // then lies 22 bytes beyond the directory's end instead of right behind it, and a reader that
    // works out prepended data from that distance must not be misled.
    copy.archiveComment = plain.substr(endRecordAt(plain));
    Case const cases[] = {
        {"comment cut short", cutShort},
        {"comment one byte past the end", oneBytePast},
        {"comment far past the end", farPast},
        {"fake end record in the comment", twoParts(fake)},
        {"copy of the end record in the comment", twoParts(copy)},
    };
    for (Case const& c : cases) {
        Outcome const outcome = readBytes(c.archive);
        EXPECT_EQ(outcome.failure, "") << c.what;
        EXPECT_EQ(outcome.parts, twoPartsRead) << c.what;
    }
}

TEST(DirectoryEnd, Zip64BehindPrependedDataIsRead) {
    HandBuiltLayout layout;
    layout.zip64EndRecord = true;
    layout.prefix = "#!/bin/sh\nexit 0\n"; // 17 bytes, offsets not counting them
    ASSERT_EQ(layout.prefix.size(), 17u);
    // Every recorded offset is 17 too small for this file, so the reader has to find the shift
    // itself and apply it both to the zip64 end record and to the entries.
    EXPECT_EQ(readBytes(twoParts(layout)).parts, twoPartsRead);

    std::vector<HandBuiltEntry> entries{contentTypes};
    // With the content types this makes 70001 entries, more than the 65535 that the end record's
    // 16-bit count can express, so the number must come from the zip64 end record.
    for (int i = 0; i < 70000; ++i)
        entries.push_back(HandBuiltEntry{"p" + std::to_string(i), std::to_string(i)});
    Outcome const many = readBytes(test::handBuiltArchive(entries, layout));
    ASSERT_EQ(many.failure, "");
    EXPECT_EQ(many.parts.size(), 70001u);
    // The last entry's data shows that the directory was read to its end and that the shift of 17
    // bytes still holds there.
    EXPECT_EQ(many.parts.at(u"/p69999"), "69999");
}

TEST(DirectoryEnd, ArchivesSplitOverSeveralDisksAreRefused) {
    struct Case {
        char const* what;
        bool zip64;
        std::uint16_t thisDisk, directoryDisk;
        std::uint32_t zip64ThisDisk, zip64DirectoryDisk;
        char const* failure;
    };
    // A disk number of 0xFFFF is a marker that sends the reader to the zip64 end record. Any other
    // number counts as it stands: "disk 1 of 1" is refused although both fields agree, and in the
    // last case the zip64 disks 3 are ignored because the end record says 0. An empty failure
    // means that the archive must open.
    Case const cases[] = {
        {"disk 1, directory on disk 0", false, 1, 0, 0, 0, messages::cannotOpenSourcePackage},
        {"disk 0, directory on disk 1", false, 0, 1, 0, 0, messages::cannotOpenSourcePackage},
        {"disk 1 of 1", false, 1, 1, 0, 0, messages::cannotOpenSourcePackage},
        {"markers without a zip64 end record", false, 0xFFFF, 0xFFFF, 0, 0, messages::cannotOpenSourcePackage},
        {"markers, zip64 disks 0", true, 0xFFFF, 0xFFFF, 0, 0, ""},
        {"markers, zip64 disk 1", true, 0xFFFF, 0xFFFF, 1, 0, messages::cannotOpenSourcePackage},
        {"markers, zip64 directory on disk 2", true, 0xFFFF, 0xFFFF, 0, 2, messages::cannotOpenSourcePackage},
        {"zip64 disks only count where the end record has markers", true, 0, 0, 3, 3, ""},
    };
    for (Case const& c : cases) {
        HandBuiltLayout layout;
        layout.zip64EndRecord = c.zip64;
        std::string archive = twoParts(layout);
        std::size_t const end = endRecordAt(archive);
        // This disk's number is at offset 4 of the end record and the disk of the directory at
        // offset 6, 2 bytes each.
        putLittle(archive, end + 4, c.thisDisk, 2);
        putLittle(archive, end + 6, c.directoryDisk, 2);
        if (c.zip64) {
            // Counted back from the end record: first the 20-byte zip64 locator, before it the
            // 56-byte zip64 end record. Its two disk numbers are 4 bytes wide, at offsets 16 and
            // 20.
            std::size_t const zip64End = end - 20 - 56;
            putLittle(archive, zip64End + 16, c.zip64ThisDisk, 4);
            putLittle(archive, zip64End + 20, c.zip64DirectoryDisk, 4);
        }
        Outcome const outcome = readBytes(archive);
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        // The reason has to go with the message: None when the archive opens, SplitArchive for
        // each refusal.
        EXPECT_EQ(static_cast<int>(outcome.reason),
                  static_cast<int>(outcome.failure.empty() ? zippackage::ArchiveFailure::None
                                                           : zippackage::ArchiveFailure::SplitArchive))
            << c.what;
        if (outcome.failure.empty()) {
            EXPECT_EQ(outcome.parts, twoPartsRead) << c.what;
        }
    }
}

TEST(DirectoryEnd, AnArchiveWithoutEntriesHasNoContentTypes) {
    EXPECT_EQ(readBytes(test::handBuiltArchive({})).failure, messages::contentTypesMissing);
    EXPECT_EQ(readBytes(test::buildArchive({})).failure, messages::contentTypesMissing);
}

// The local header of a.xml in an archive of the content types and a.xml, both stored.
namespace {
// Offsets from the start of the local header, whose fixed part is 30 bytes, so the name follows
// directly. Flags and method are 2 bytes wide, the CRC-32 and the two sizes 4.
constexpr std::size_t localFlags = 6, localMethod = 8, localCrc = 14, localCompressed = 18, localUncompressed = 22,
                      localName = 30;
}

TEST(LocalHeader, ADisagreementWithTheCentralRecordFailsTheEntryAndTheCommit) {
    struct Case {
        char const* what;
        std::size_t offset, width;
        std::uint32_t value;
    };
    // The true values are the name a.xml, method 0 and both sizes 5, so 4 and 6 are each wrong by
    // one. All ones is a zip64 marker for a size but not for a CRC-32, and without a zip64 field
    // even the size marker counts as a disagreement.
    Case const cases[] = {
        {"name", localName, 1, 'A'},
        {"method", localMethod, 2, 8},
        {"CRC-32", localCrc, 4, 0x12345678},
        {"CRC-32 of all ones, no data descriptor", localCrc, 4, 0xFFFFFFFF},
        {"compressed size", localCompressed, 4, 4},
        {"uncompressed size", localUncompressed, 4, 6},
        {"sizes deferred to a zip64 field that is not there", localCompressed, 4, 0xFFFFFFFF},
    };
    for (Case const& c : cases) {
        std::string archive = twoParts();
        // The third argument is the offset in the local header, the fourth the one in the central
        // record. With notPatched there, only the local header changes and the two disagree.
        test::patchEntryField(archive, "a.xml", c.offset, test::notPatched, c.value, c.width);
        std::istringstream in(archive);
        ZipPhysicalPackage zip(in);
        IPhysicalPackage& api = zip;
        // Opening must succeed: the local header is compared only when the entry itself is read,
        // so one bad entry does not keep the others from being used.
        api.open(Read);
        ASSERT_EQ(api.getParts().size(), 1u) << c.what;
        EXPECT_ARCHIVE_FAILURE(api.getParts()[0]->getInputStream(), messages::cannotOpenEntryForRead,
                               zippackage::ArchiveFailure::BadLocalHeader);
        EXPECT_EQ(test::readAll(*api.getContentTypeInputStream()), "<Types/>") << c.what;
        api.close(false);

        std::string committed;
        // Nobody touches a.xml in this commit. It fails because carrying an entry over to the new
        // archive goes through the same comparison as reading it.
        Outcome const commit = commitAddingAPart(archive, committed);
        EXPECT_EQ(commit.failure, messages::cannotOpenEntryForRead) << c.what;
        EXPECT_EQ(static_cast<int>(commit.reason), static_cast<int>(zippackage::ArchiveFailure::BadLocalHeader)) << c.what;
    }
}

TEST(LocalHeader, ACommitThatMeetsADisagreementLeavesThePackageFileAsItWas) {
    test::TempDir dir;
    std::string archive = twoParts();
    test::patchEntryField(archive, "a.xml", localCrc, test::notPatched, 1);
    test::writeFile(dir.path("p.docx"), archive);
    {
        ZipPhysicalPackage zip(dir.upath("p.docx"), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
        EXPECT_OPC_FAILURE(api.close(false), messages::cannotOpenEntryForRead);
    }
    // Read only after the package object is gone, so that anything its destructor does to the file
    // after the failed close is covered too.
    EXPECT_EQ(test::readFile(dir.path("p.docx")), archive);
}

TEST(LocalHeader, EntriesWithADataDescriptorAreNotHeldToTheirLocalCrcAndSizes) {
    HandBuiltEntry described{"a.xml", "alpha"};
    // Bit 3 of the flags says that the CRC-32 and the sizes follow the data in a descriptor. A
    // writer that streams does not know them yet when it writes the local header and leaves zeros
    // there, as the loop below does.
    described.flags = 0x0008;
    std::string archive = test::handBuiltArchive({contentTypes, described});
    for (std::size_t offset : {localCrc, localCompressed, localUncompressed})
        test::patchEntryField(archive, "a.xml", offset, test::notPatched, 0);
    EXPECT_EQ(readBytes(archive).parts, twoPartsRead);
    std::string committed;
    Outcome const carried = commitAddingAPart(archive, committed);
    ASSERT_EQ(carried.failure, "");
    EXPECT_EQ(carried.parts.at(u"/a.xml"), "alpha");

    // The name and the method still count.
    std::string renamed = archive;
    // Changes the local name from a.xml to b.xml. The descriptor postpones only the CRC-32 and the
    // sizes, so this must still fail.
    test::patchEntryField(renamed, "a.xml", localName, test::notPatched, 'b', 1);
    EXPECT_EQ(commitAddingAPart(renamed, committed).failure, messages::cannotOpenEntryForRead);
    // And a data descriptor announced only in the central record does not excuse the local header.
    std::string centralOnly = archive;
    // Clears the flag in the local header alone. Its CRC-32 and sizes are still the zeros patched
    // in above, and now nothing explains them.
    test::patchEntryField(centralOnly, "a.xml", localFlags, test::notPatched, 0, 2);
    EXPECT_EQ(commitAddingAPart(centralOnly, committed).failure, messages::cannotOpenEntryForRead);
}

TEST(LocalHeader, Zip64SizesAreComparedFromTheLocalZip64Field) {
    // A zip64 local header: both 32-bit sizes are markers, the field holds the sizes.
    std::string const archive = test::withZip64LocalHeader(
        test::buildArchive({{"[Content_Types].xml", "<Types/>"}, {"a.xml", "alpha", 0, -1, test::msDosHost, 0, 0, true}}),
        "a.xml");
    EXPECT_EQ(readBytes(archive).parts, twoPartsRead);
    // This gives 30 + 5 + 4 = 39. The zip64 field stores the uncompressed size first and the
    // compressed one 8 bytes later, at 47, which is the reverse of the order of the 32-bit sizes
    // in the header.
    std::size_t const fieldAt = localName + 5 + 4; // after the name and the extra field's tag and length
    struct Case {
        char const* what;
        std::size_t offset;
    };
    Case const cases[] = {{"uncompressed size", fieldAt}, {"compressed size", fieldAt + 8}};
    for (Case const& c : cases) {
        std::string patched = archive;
        // Puts 4 where the central record says 5. The 32-bit sizes stay markers, so only a
        // comparison that reads the zip64 field can notice it.
        test::patchEntryField(patched, "a.xml", c.offset, test::notPatched, 4);
        std::string committed;
        EXPECT_EQ(commitAddingAPart(patched, committed).failure, messages::cannotOpenEntryForRead) << c.what;
    }
}

TEST(SkippedEntries, EntriesThatAreNoPartsButHoldDataSurviveACommit) {
    using test::ArchiveEntry;
    // The folders are told apart in two ways: dosdir has no trailing slash and is one only by its
    // attribute 0x10, while unix-folder/ is one by its name and has no attributes.
    std::string const archive = test::buildArchive({
        {"[Content_Types].xml", "<Types/>"},
        {"a.xml", "alpha"},
        {"dosdir", "a folder with data", 8, -1, test::msDosHost, 0, 0x10},
        {"docs/", "", 0, -1, test::msDosHost, 0, 0x10},
        {"unix-folder/", "a folder with data", 0, -1, test::unixHost, 0, 0},
        {"[trash]/0000.dat", "trash", 0, -1, test::msDosHost, 0, 0},
    });
    EXPECT_EQ(readBytes(archive).parts, twoPartsRead);
    std::string committed;
    Outcome const carried = commitAddingAPart(archive, committed);
    ASSERT_EQ(carried.failure, "");
    EXPECT_EQ(carried.parts.size(), 3u); // still no parts
    std::map<std::string, std::string> before, after;
    // Compares the bytes as stored, before decompression, so the deflated dosdir must be copied
    // over unchanged and not packed again.
    for (auto const& entry : test::rawEntries(archive))
        before[entry.name] = entry.storedBytes;
    for (auto const& entry : test::rawEntries(committed))
        after[entry.name] = entry.storedBytes;
    for (char const* kept : {"dosdir", "unix-folder/"}) {
        ASSERT_EQ(after.count(kept), 1u) << kept;
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    }
    // An empty folder has no data to lose. The [trash] entry does hold data and is left out of the
    // new archive all the same.
    for (char const* dropped : {"docs/", "[trash]/0000.dat"})
        EXPECT_EQ(after.count(dropped), 0u) << dropped;

    // A part created under a skipped entry's name takes its place: one entry of that name.
    std::istringstream in(archive);
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.createPart(u"/dosdir", u"", ZipPartInfo())->getOutputStream(), "a part now");
        api.close(false);
    }
    // Counts over the raw entries because a map by name, as used above, would merge two entries of
    // the same name and hide a duplicate.
    int named = 0;
    for (auto const& entry : test::rawEntries(out.str()))
        named += entry.name == "dosdir";
    EXPECT_EQ(named, 1);
    EXPECT_EQ(readBytes(out.str()).parts.at(u"/dosdir"), "a part now");

    // An encrypted one cannot be carried over, as an encrypted part cannot.
    std::string encrypted = archive;
    // Sets the encryption bit in both headers, at offset 6 of the local one and 8 of the central
    // one. Were only one changed, the commit could fail over the disagreement instead of the
    // encryption.
    test::patchEntryField(encrypted, "dosdir", localFlags, 8, 1, 2);
    Outcome const refused = commitAddingAPart(encrypted, committed);
    EXPECT_EQ(refused.failure, messages::encryptedEntriesCannotBeCarriedOver);
    EXPECT_EQ(static_cast<int>(refused.reason), static_cast<int>(zippackage::ArchiveFailure::Encrypted));
}

TEST(SkippedEntries, HiddenAndVolumeLabelEntriesArePartsThatACommitKeeps) {
    // Attribute 0x02 marks a hidden file and 0x08 a volume label. Neither makes an entry a folder,
    // so even the two without data count as parts, unlike the empty docs/ in the test above.
    std::string const archive = test::buildArchive({
        {"[Content_Types].xml", "<Types/>", 8, -1, test::msDosHost, 0, 0x02},
        {"word/document.xml", "<hidden/>", 8, -1, test::msDosHost, 0, 0x02},
        {"empty-hidden.xml", "", 0, -1, test::msDosHost, 0, 0x02},
        {"LABEL", "", 0, -1, test::msDosHost, 0, 0x08},
    });
    std::map<std::u16string, std::string> const parts{{u"/[Content_Types].xml", "<Types/>"},
                                                      {u"/word/document.xml", "<hidden/>"},
                                                      {u"/empty-hidden.xml", ""},
                                                      {u"/LABEL", ""}};
    EXPECT_EQ(readBytes(archive).parts, parts);
    std::string committed;
    Outcome const carried = commitAddingAPart(archive, committed);
    ASSERT_EQ(carried.failure, "");
    std::map<std::u16string, std::string> withAdded = parts;
    withAdded[u"/added.xml"] = "added";
    EXPECT_EQ(carried.parts, withAdded);
}

TEST(DamagedPart, ReadToItsEndAndLeftOpenItFailsTheClose) {
    std::string archive = twoParts();
    // As the headers agree, the comparison on opening the entry passes, and the damage can only be
    // found from the data itself.
    test::patchCrc(archive, "a.xml", 0x12345678); // both headers agree on the wrong CRC-32
    test::TempDir dir;
    test::writeFile(dir.path("p.docx"), archive);
    for (OpenMode mode : {Read, ReadWrite}) {
        for (bool discard : {false, true}) {
            ZipPhysicalPackage zip(dir.upath("p.docx"), false);
            IPhysicalPackage& api = zip;
            api.open(mode);
            if (mode == ReadWrite)
                test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
            IPhysicalInputStream& stream = *api.getParts()[0]->getInputStream();
            char buffer[64];
            // The CRC-32 can be judged only once all the data has been read. The reads themselves
            // do not throw; the mismatch is reported when the stream is closed, which here is left
            // to the package.
            while (!stream.eof())
                stream.read(buffer, sizeof buffer);
            // Discarding gives up the changes anyway, so the damaged part must not stop it. A
            // normal close has to report it, even in Read mode where nothing is written.
            if (discard)
                EXPECT_NO_THROW(api.close(true)) << mode;
            else
                EXPECT_ARCHIVE_FAILURE(api.close(false), messages::cannotCloseEntryForRead,
                                       zippackage::ArchiveFailure::CrcMismatch);
            EXPECT_EQ(test::readFile(dir.path("p.docx")), archive) << mode << discard;
        }
    }
}

TEST(DamagedPart, DeletePartThatCannotCloseTheStreamLeavesThePart) {
    std::string archive = twoParts();
    test::patchCrc(archive, "a.xml", 0x12345678);
    std::istringstream in(archive);
    std::ostringstream out;
    ZipPhysicalPackage zip(in, out, false);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    IPhysicalInputStream& stream = *api.getParts()[0]->getInputStream();
    char buffer[64];
    while (!stream.eof())
        stream.read(buffer, sizeof buffer);
    // Deleting a part first closes its open stream. That step fails on the CRC-32 before the part
    // is removed, so the list of parts must be unchanged afterwards.
    EXPECT_OPC_FAILURE(api.deletePart(u"/a.xml"), messages::cannotCloseEntryForRead);
    ASSERT_EQ(api.getParts().size(), 1u);
    EXPECT_EQ(api.getParts()[0]->getName(), u"/a.xml");
    // Once closed, the deletion goes through.
    api.deletePart(u"/a.xml");
    EXPECT_EQ(api.getParts().size(), 0u);
    api.close(true);
}

TEST(CallersStream, AnArchiveAfterTheCallersBytesCountsStreamPositions) {
    std::string const preamble = "bytes the caller wrote before the archive\n";
    for (OpenMode mode : {Write, ReadWrite}) {
        std::istringstream in(test::buildPackage({{"old.xml", "old"}}));
        std::ostringstream out;
        // The preamble is 42 bytes long, so the stream already stands at 42 when the package
        // starts. Offsets in the archive must count from the start of the stream: the first local
        // header is at 42, not at 0.
        out << preamble;
        {
            ZipPhysicalPackage zip(in, out, false);
            IPhysicalPackage& api = zip;
            api.open(mode);
            test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(), std::string(5000, 'a'));
            test::writeAll(*api.createPart(u"/b.bin", u"", ZipPartInfo(None))->getOutputStream(), "bravo");
            api.close(false);
        }
        std::string const bytes = out.str();
        ASSERT_EQ(bytes.compare(0, preamble.size(), preamble), 0) << mode;
        test::TempDir dir;
        test::writeFile(dir.path("p.zip"), bytes);
        EXPECT_TRUE(test::independentReadersAccept(dir.path("p.zip"))) << mode;
        auto const python = test::readWithPython(dir.path("p.zip"));
        std::map<std::string, std::string> const entries(python.begin(), python.end());
        EXPECT_EQ(entries.at("a.xml"), std::string(5000, 'a')) << mode;
        EXPECT_EQ(entries.at("b.bin"), "bravo") << mode;
        // ReadWrite carries the parts of the input over to the output, whereas Write starts an
        // empty package and ignores the input.
        EXPECT_EQ(entries.count("old.xml"), mode == ReadWrite ? 1u : 0u) << mode;
        // The status of the pipeline is that of grep, where 1 means that no line matched. Offsets
        // that left out the preamble would make unzip warn about extra bytes at the beginning.
        EXPECT_EQ(test::runCommand("unzip -tq " + dir.path("p.zip") + " 2>&1 | grep -q warning"), 1) << mode;
    }
    // Discarded in ReadWrite, the stream gets the input back after the caller's bytes.
    std::string const input = test::buildPackage({{"old.xml", "old"}});
    std::istringstream in(input);
    std::ostringstream out;
    out << preamble;
    {
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(), "a");
        api.close(true);
    }
    // The input comes back byte for byte, without the part /a.xml, and what the caller wrote
    // before it is neither overwritten nor repeated.
    EXPECT_EQ(out.str(), preamble + input);
}
