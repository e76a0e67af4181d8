// Valid archives of every common shape read whole, and the clean refusals of archives that are
// not: counts that wrap or disagree, zip64 records and fields, comments, prepended data,
// encryption, and caller's streams that throw.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "FailingStreamBuffer.h"
#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "ReadOutcome.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The outcome of readBytes counts this entry among its parts, while getParts() leaves it out. An
// archive of it and a.xml therefore gives 2 in the outcome.
HandBuiltEntry const contentTypes{"[Content_Types].xml", "<Types/>"};

// The archive after a ReadWrite commit that adds the part /added.xml: every other entry is
// carried over.
std::string withAddedPart(std::string const& archive) {
    std::istringstream in(archive);
    std::ostringstream out;
    ZipPhysicalPackage zip(in, out, false);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
    api.close(false);
    // In ReadWrite the new entries wait in a spool, so the output holds the archive only once
    // close(false) has committed.
    return out.str();
}

// Bytes that deflate does not shrink much, so that archives are as large as their data.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed makes the bytes the same on each run, so a failing offset can be reproduced.
    unsigned state = 7;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after a few steps.
        // From seed 7 the first state is 3429651764 with 32-bit wrapping; shifted by 16 it is
        // 0xCC6C, and the byte kept is 0x6C.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Gives count + 1 entries, the content types first; entry p0 holds "0", p1 holds "1" and so on, so
// a part's text tells whether it was matched with the right name.
std::vector<HandBuiltEntry> manyEntries(std::size_t count) {
    std::vector<HandBuiltEntry> entries{contentTypes};
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(HandBuiltEntry{"p" + std::to_string(i), std::to_string(i)});
    return entries;
}

// A stream buffer over bytes that throws, as a stream with exceptions() set does, whenever it
// is asked for the byte at one offset.
class ThrowingSourceBuffer : public std::stringbuf {
public:
    ThrowingSourceBuffer(std::string const& bytes, std::size_t failAt) : std::stringbuf(bytes), failAt(failAt) {}

protected:
    std::streamsize xsgetn(char* bytes, std::streamsize count) override {
        // The distance from the start of the get area is the offset in the archive, because a
        // stringbuf keeps its whole text in one area.
        auto const at = static_cast<std::size_t>(gptr() - eback());
        // The read covers the half-open range from at to at + count. With at 0, count 100 and
        // failAt 50 it throws; with failAt 100 it does not. The check precedes the copy, so a
        // failing read hands over no bytes.
        if (at <= failAt && failAt < at + static_cast<std::size_t>(count))
            throw std::ios_base::failure("read error");
        return std::stringbuf::xsgetn(bytes, count);
    }
    int_type underflow() override {
        if (static_cast<std::size_t>(gptr() - eback()) == failAt)
            throw std::ios_base::failure("read error");
        return std::stringbuf::underflow();
    }

private:
    std::size_t failAt;
};

} // namespace

// The fixture of the tables below, as one case changes it.
struct Shape {
    std::vector<HandBuiltEntry> entries;
    HandBuiltLayout layout;
};

// The content types stand at index 0 and a.xml at index 1, and the changes in the tables count on
// that order when they touch entries[1].
Shape twoParts() {
    Shape shape;
    shape.entries = {contentTypes, HandBuiltEntry{"a.xml", "alpha"}};
    return shape;
}

TEST(ArchiveReader, ValidArchivesOfEveryShapeAreReadWhole) {
    struct Case {
        char const* what;
        // A plain function pointer is enough, as the lambdas of the table capture nothing.
        void (*change)(Shape&);
    };
    Case const cases[] = {
        {"plain", [](Shape&) {}},
        {"zip64 end record", [](Shape& s) { s.layout.zip64EndRecord = true; }},
        {"longest archive comment", [](Shape& s) { s.layout.archiveComment.assign(65535, 'c'); }},
        // The last entry's comment ends with what looks like a zip64 locator pointing at nothing.
        {"bogus locator before the end record",
         [](Shape& s) { s.entries[1].comment.assign("PK\x06\x07\0\0\0\0\x05\0\0\0\0\0\0\0\x01\0\0\0", 20); }},
        {"zip64 offset not needed", [](Shape& s) { s.entries[1].zip64Offset = true; }},
        {"zip64 sizes", [](Shape& s) { s.entries[1].zip64Sizes = true; }},
        {"zip64 sizes, offset and end record",
         [](Shape& s) {
             // Combines the zip64 forms that the cases above try one at a time, so that sizes,
             // offset and end record have to be resolved together.
             s.entries[1].zip64Sizes = s.entries[1].zip64Offset = true;
             s.layout.zip64EndRecord = true;
         }},
        {"prepended data", [](Shape& s) { s.layout.prefix = "#!/bin/sh\nexit 0\n"; }},
    };
    for (Case const& c : cases) {
        // Each case starts from a fresh fixture, so one change cannot leak into the next.
        Shape shape = twoParts();
        c.change(shape);
        Outcome const outcome = readBytes(test::handBuiltArchive(shape.entries, shape.layout));
        EXPECT_EQ(outcome.failure, "") << c.what;
        EXPECT_EQ(outcome.parts.size(), 2u) << c.what;
        // Looking with count() first keeps at() from throwing on a missing part, which would end
        // the test and skip the remaining cases. A missing part compares "" with "alpha" instead,
        // and the message names its case.
        EXPECT_EQ(outcome.parts.count(u"/a.xml") ? outcome.parts.at(u"/a.xml") : "", "alpha") << c.what;
    }
}

TEST(ArchiveReader, BrokenDirectoriesAreRefusedWithTheWalksMessages) {
    struct Case {
        char const* what;
        void (*change)(Shape&);
        char const* failure;
        zippackage::ArchiveFailure reason;
    };
    using Reason = zippackage::ArchiveFailure;
    // The fixture has two records, so the declared counts 1 and 3 miss the truth by one on either
    // side.
    Case const cases[] = {
        {"count lower than the records", [](Shape& s) { s.layout.declaredCount = 1; }, messages::cannotSeekToEntry,
         Reason::CountMismatch},
        {"count higher than the records", [](Shape& s) { s.layout.declaredCount = 3; }, messages::cannotSeekToEntry,
         Reason::CountMismatch},
        {"count off by 65,536 in a zip64 end record",
         [](Shape& s) {
             // 65,538 has the same low 16 bits as the true count, 2. A comparison modulo 65,536
             // would let it pass, but a zip64 end record has 64 bits for the count and no excuse
             // for wrapping, so the difference has to be refused.
             s.layout.declaredCount = 2 + 65536;
             s.layout.zip64EndRecord = true;
         },
         messages::cannotSeekToEntry, Reason::CountMismatch},
        {"directory running past its end", [](Shape& s) { s.layout.directorySizeError = 10; },
         messages::cannotSeekToEntry, Reason::DirectoryOutOfRange},
        {"directory ending early", [](Shape& s) { s.layout.directorySizeError = -10; }, messages::cannotSeekToEntry,
         Reason::MalformedRecord},
        {"zip64 field missing",
         [](Shape& s) {
             // The sizes are marked as held in a zip64 field that is then left out, so the record
             // does not say anywhere how large the entry is.
             s.entries[1].zip64Sizes = true;
             s.entries[1].zip64FieldMissing = true;
         },
         messages::cannotGetEntryInformation, Reason::Zip64FieldMissing},
    };
    for (Case const& c : cases) {
        Shape shape = twoParts();
        c.change(shape);
        Outcome const outcome = readBytes(test::handBuiltArchive(shape.entries, shape.layout));
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        // Several cases share one message, so the reason is what tells them apart. The casts to
        // int let a failed comparison print numbers.
        EXPECT_EQ(static_cast<int>(outcome.reason), static_cast<int>(c.reason)) << c.what;
    }
    // Text without an end record fails before any directory is walked, hence the message about
    // opening the package and not the one about seeking to an entry.
    Outcome const notAnArchive = readBytes("not an archive");
    EXPECT_EQ(notAnArchive.failure, messages::cannotOpenSourcePackage);
    EXPECT_EQ(static_cast<int>(notAnArchive.reason), static_cast<int>(Reason::NotAnArchive));
}

// The end record's 16-bit count holds 70,001 - 65,536 = 4,465. A reader that trusted it would stop
// after p4463, so the count may only be compared modulo 65,536 and the directory itself has to say
// where the entries end.
TEST(ArchiveReader, ACountThatWrappedKeepsEveryEntryAlsoThroughACommit) {
    std::string const archive = test::handBuiltArchive(manyEntries(70000)); // counted as 70,001 mod 65,536
    Outcome const outcome = readBytes(archive);
    ASSERT_EQ(outcome.failure, "");
    // The 70,000 numbered parts and the content types.
    EXPECT_EQ(outcome.parts.size(), 70001u);
    EXPECT_EQ(outcome.parts.at(u"/p0"), "0");
    // The last entry lies far beyond the wrapped count of 4,465, so finding it shows that the walk
    // went to the end.
    EXPECT_EQ(outcome.parts.at(u"/p69999"), "69999");

    // The second round checks that the commit carries over all the entries and writes a directory
    // that reads back whole, although its true count again exceeds 16 bits.
    Outcome const carried = readBytes(withAddedPart(archive));
    ASSERT_EQ(carried.failure, "");
    EXPECT_EQ(carried.parts.size(), 70002u);
    EXPECT_EQ(carried.parts.at(u"/p69999"), "69999");
    EXPECT_EQ(carried.parts.at(u"/added.xml"), "added");
}

TEST(ArchiveReader, NamesWithZeroBytesAreCarriedOverByteForByte) {
    // Found by the fuzzer: a name cut at its zero byte read back as another entry, or none.
    std::vector<HandBuiltEntry> const entries{contentTypes,
                                              {std::string("\0!\0x", 4), "empty up to its zero byte"},
                                              {std::string("docs/\0x", 7), "a folder up to its zero byte"},
                                              {std::string("a.xml\0tail", 10), "alpha"}};
    std::string const archive = test::handBuiltArchive(entries);
    // What the source reads as is the yardstick for the committed archive; the test does not fix
    // which part names the zero bytes lead to.
    Outcome const before = readBytes(archive);
    ASSERT_EQ(before.failure, "");
    std::string const committed = withAddedPart(archive);
    Outcome after = readBytes(committed);
    ASSERT_EQ(after.failure, "");
    EXPECT_EQ(after.parts.at(u"/added.xml"), "added");
    // With the added part taken out, the two maps have to be equal, in names as well as in bytes.
    after.parts.erase(u"/added.xml");
    EXPECT_EQ(after.parts, before.parts);
    std::vector<std::string> names;
    // The names are also taken from the raw entries, because the comparison of parts says nothing
    // about an entry that does not appear as a part.
    for (auto const& entry : test::rawEntries(committed))
        names.push_back(entry.name);
    // The explicit length 7 keeps the zero byte and the x; without it the string would end at
    // "docs/" and the search would look for another name.
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("docs/\0x", 7)), names.end());
}

TEST(ArchiveReader, EncryptedEntriesAreRefusedAtTheOpeningOfTheirStream) {
    HandBuiltEntry secret{"secret.xml", "ciphertext"};
    // Bit 0 of a ZIP entry's general purpose flags marks it as encrypted.
    secret.flags = 0x0001;
    std::istringstream in(test::handBuiltArchive({contentTypes, secret}));
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    api.open(Read);
    // The open succeeds and lists the encrypted part, which also makes the index 0 below valid.
    ASSERT_EQ(api.getParts().size(), 1u);
    EXPECT_ARCHIVE_FAILURE(api.getParts()[0]->getInputStream(), messages::cannotOpenEntryForRead,
                           zippackage::ArchiveFailure::Encrypted);
    // The refusal concerns one entry only: the others can still be read from the same package
    // afterwards.
    EXPECT_EQ(test::readAll(*api.getContentTypeInputStream()), "<Types/>");
    api.close(false);
}

TEST(ArchiveReader, AThrowingSourceStreamFailsTheStepInProgress) {
    // Larger than the end record's search, so that the search reads none of the entries.
    std::string const archive = test::buildPackage({{"a.xml", noise(200000)}});
    // Searching from offset 1 skips the signature at the start of the archive and finds the local
    // header of the second entry. Its fixed part is 30 bytes long, so header + 10 falls inside it
    // and header + 1000 well into the data.
    std::size_t const header = archive.find("PK\x03\x04", 1);
    struct Case {
        std::size_t failAt;
        char const* failure;
    };
    // Within the part's data; within its local header, which the open reads to see that no
    // two entries share bytes; within the end record.
    Case const cases[] = {{header + 1000, messages::cannotReadEntry},
                          {header + 10, messages::cannotOpenSourcePackage},
                          {archive.size() - 10, messages::cannotOpenSourcePackage}};
    for (Case const& c : cases) {
        ThrowingSourceBuffer buffer(archive, c.failAt);
        std::istream in(&buffer);
        // With this mask the stream passes on what its buffer throws and throws by itself at its
        // end as well. The package has to turn that into its own Exception: a
        // std::ios_base::failure that got out would miss the handler below and fail the test.
        in.exceptions(std::ios_base::badbit | std::ios_base::failbit | std::ios_base::eofbit);
        ZipPhysicalPackage zip(in);
        IPhysicalPackage& api = zip;
        try {
            api.open(Read);
            // Reading each part to its end is what reaches the offset of the first case, since its
            // open succeeds; the other two cases fail in open already.
            for (IPhysicalPart* part : api.getParts())
                test::readAll(*part->getInputStream());
            ADD_FAILURE() << "no failure at " << c.failAt;
        } catch (Exception const& failure) {
            EXPECT_EQ(std::string(failure.what()), c.failure) << c.failAt;
        }
        // Runs after a failed open or read alike, and outside the try block, so a close that threw
        // here would fail the test.
        api.close(false);
    }
}

TEST(ArchiveReader, AThrowingDestinationStreamFailsTheCommitWithoutEndingTheProcess) {
    // The limits lie below the 100,000 bytes of noise, which deflate hardly shrinks, so the
    // archive outgrows each of them. They move the failure from the very first byte to the middle
    // of the part's data.
    for (std::size_t limit : {0u, 100u, 5000u, 70000u}) {
        test::FailingStreamBuffer buffer(limit);
        std::ostream out(&buffer);
        out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        {
            ZipPhysicalPackage zip(out, false);
            IPhysicalPackage& api = zip;
            try {
                // In Write mode the archive goes straight to the caller's stream, without a
                // temporary file, so the failure may come from the open, from the writing of the
                // part or from the close. The try block spans all three.
                api.open(Write);
                test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(),
                               noise(100000));
                api.close(false);
                ADD_FAILURE() << "no failure at " << limit;
            } catch (Exception const&) {
            }
            // The destructor closes what a failed commit left open, and must not throw.
        }
        // Getting here is the check itself: an exception leaving the destructor would call
        // std::terminate and end the test program.
        SUCCEED();
    }
}
