// The archive engine on its own: archives built in memory,
// read back through ArchiveReader and EntryReader directly, each row naming the reason the
// engine must give. One table per concern: finding the directory, walking it, the local header,
// the entry's data, and the writer's records and flags.
#include <opc/platform/Text.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/ReadAhead.h>
#include <opc/zipio/StreamSink.h>
#include <opc/zipio/StreamSource.h>
#include <opc/zipio/ZipFormat.h>

#include "ArchiveBuilder.h"
#include "CraftedArchive.h"
#include "HandBuiltArchive.h"
#include "OnceFailingSink.h"
#include "RawEntries.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

using namespace opc;
using opc::test::HandBuiltEntry;
using opc::test::HandBuiltLayout;
using opc::zipio::Failure;

namespace {

// The first reason the engine gives on the way from the end record to the last byte of the last
// entry, the entries read whole and their CRC-32 checked; None for an archive read intact.
struct EngineRead {
    // Stays None until a stage reports something. The first reason found ends the read, so a later
    // one cannot replace it.
    Failure failure = Failure::None;
    // Keyed by name, so two records of one name leave a single element here, and a count of this
    // map can be lower than the number of records walked.
    std::map<std::string, std::string> entries;
};

// Goes through the engine in the order a reader must keep: open, read the directory, step to a
// record, drain its entry, then ask for the CRC-32 verdict. Entries read before a failure stay in
// the result.
EngineRead readWithEngine(std::string const& bytes) {
    EngineRead result;
    std::istringstream in(bytes);
    // The source reads from the stream by reference, so the stream is declared first and outlives
    // the reader. A failed open still yields a reader, whose failure() is asked next.
    auto reader = zipio::ArchiveReader::open(std::make_unique<zipio::StreamSource>(in));
    if ((result.failure = reader->failure()) != Failure::None)
        return result;
    // A null directory means the reader itself holds the reason. Once there is a directory,
    // failures of the walk are asked of the directory instead.
    auto directory = reader->readDirectory();
    if (!directory) {
        result.failure = reader->failure();
        return result;
    }
    zipio::DirectoryRecord record;
    for (;;) {
        // Fills the same record again at each step. Its content counts only when the step is
        // neither End nor Failed, which is why both are handled before the record is used.
        auto const step = directory->next(record);
        if (step == zipio::CentralDirectory::Step::End)
            return result;
        if (step == zipio::CentralDirectory::Step::Failed) {
            result.failure = directory->failure();
            return result;
        }
        // Opening reports nothing by itself: a bad local header or an unsupported method shows up
        // in entry->failure() after the first read.
        auto entry = reader->openEntry(record);
        std::string data;
        char buffer[4096];
        std::int64_t count = 0;
        // Both the end of the data (0) and a failure (negative) end this loop, so the failure has
        // to be asked for afterwards. The count is signed for that reason.
        while ((count = entry->read(buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(count));
        if (entry->failure() != Failure::None) {
            result.failure = entry->failure();
            return result;
        }
        // Asked after the entry was read to its end without a failure, since a checksum over part
        // of the data would say nothing about the entry.
        if (!entry->crcMatches()) {
            result.failure = Failure::CrcMismatch;
            return result;
        }
        result.entries[record.name] = data;
    }
}

// Bytes beyond the eighth are zeros.
void putLittle(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    // Writes over existing bytes and never grows the string, so at + width must lie within it. For
    // example, 0x04034b50 in four bytes becomes 50 4B 03 04, which is "PK\x03\x04". The test on k
    // keeps the shift below 64 bits, beyond which it would be undefined; a width of 12 is used to
    // blank three fields at once.
    for (std::size_t k = 0; k < width; ++k)
        bytes[at + k] = static_cast<char>(k < 8 ? (value >> (8 * k)) & 0xFF : 0);
}

// Names and contents are five bytes each, and the offsets below rest on that: a local header with
// its name and data takes 30 + 5 + 5 = 40 bytes, a directory record 46 + 5 = 51. A change of
// either length moves secondLocal, directoryAt and secondRecord.
HandBuiltEntry const alpha{"a.txt", "alpha"};
HandBuiltEntry const bravo{"b.txt", "bravo"};

std::string twoEntries(HandBuiltLayout const& layout = {}) { return test::handBuiltArchive({alpha, bravo}, layout); }

// Offsets in twoEntries(): a.txt's local header at 0, its data at 35, b.txt's header at 40; the
// directory at 80, a.txt's record there, b.txt's at 131; the end record 22 bytes from the end.
constexpr std::size_t secondLocal = 40, directoryAt = 80, secondRecord = 131;
// Holds for an archive that ends with its 22-byte end record, with no comment bytes behind it. For
// the plain two entries that is 204 - 22 = 182. The archive must have at least 22 bytes, or the
// subtraction wraps.
std::size_t endAt(std::string const& archive) { return archive.size() - 22; }

// One line of a table: an archive and the first reason the engine must give for it.
struct Row {
    char const* what;
    std::string archive;
    Failure failure;
    // Compared only when the row expects no failure. The default fits the many rows built from
    // alpha and bravo.
    std::size_t entries = 2;
};

// Reads each row's archive from scratch and names the row in the message, so that one failing row
// does not hide the ones after it.
void expectRows(std::vector<Row> const& rows) {
    for (Row const& row : rows) {
        EngineRead const read = readWithEngine(row.archive);
        // The enumerators are compared as integers so that a mismatch prints as plain numbers.
        EXPECT_EQ(static_cast<int>(read.failure), static_cast<int>(row.failure)) << row.what;
        if (row.failure == Failure::None) {
            EXPECT_EQ(read.entries.size(), row.entries) << row.what;
        }
    }
}

// Takes the archive by value and applies the change to that copy, so many rows can start from the
// same intact archive without seeing each other's patches.
template <typename Change>
std::string changed(std::string archive, Change change) {
    change(archive);
    return archive;
}

// The archive with the central record at recordAt deferring both its sizes to a zip64 extra
// field, uncompressed first, as a writer does for an entry of 4 GiB or more.
std::string withDeferredSizes(std::string const& archive, std::size_t recordAt) {
    // Reads four little-endian bytes from the archive as it was given. The cast to an unsigned
    // byte keeps a byte of 0x80 or more from being sign-extended over the higher ones.
    auto const field = [&](std::size_t at) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 4; ++k)
            value |= std::uint64_t(static_cast<std::uint8_t>(archive[at + k])) << (8 * k);
        return value;
    };
    // In a directory record the compressed size stands at 20 and the uncompressed size at 24, the
    // reverse of their order in the zip64 field built below.
    std::uint64_t const compressed = field(recordAt + 20);
    std::uint64_t const uncompressed = field(recordAt + 24);
    // The four bytes at 28 hold the name length and, above it, the extra field's length, so the
    // mask keeps the lower half. The read at 30 likewise drops the comment length.
    std::size_t const nameLength = field(recordAt + 28) & 0xFFFF;
    std::size_t const extraLength = field(recordAt + 30) & 0xFFFF;
    // Two bytes of id, two of size and two values of eight bytes: 4 + 16 = 20. The size written
    // into the field counts the 16 bytes of values without the four in front of them.
    std::string extra(20, '\0');
    putLittle(extra, 0, 1, 2);
    putLittle(extra, 2, 16, 2);
    putLittle(extra, 4, uncompressed, 8);
    putLittle(extra, 12, compressed, 8);
    std::string result = archive;
    // All ones in a 32-bit size tells a reader to look in the zip64 field for the value. Both are
    // set, so the field has to hold both.
    putLittle(result, recordAt + 20, 0xFFFFFFFF, 4);
    putLittle(result, recordAt + 24, 0xFFFFFFFF, 4);
    putLittle(result, recordAt + 30, extraLength + extra.size(), 2);
    // The new field goes behind any extra data the record already has and before its comment. The
    // local headers lie before the directory and do not move, so the offsets in the records stay
    // right.
    result.insert(recordAt + 46 + nameLength + extraLength, extra);
    // Found anew in the longer result, since the insertion pushed the end record back by 20 bytes.
    // Like endAt, this relies on an archive without a comment.
    std::size_t const end = result.size() - 22;
    // The directory grew by the inserted field, so its size must grow too, or the walk would stop
    // short of the last record. Its offset stays, because nothing before it moved.
    putLittle(result, end + 12, field(archive.size() - 22 + 12) + extra.size(), 4);
    return result;
}

// a.txt deflated, its data after its 35-byte local header; b.txt after it.
std::string deflatedArchive(std::string const& data) {
    // Built by buildArchive rather than by hand, so the compressed size and with it the
    // directory's place depend on the data. Tests that use it look for the first record's
    // signature instead of using directoryAt.
    return test::buildArchive({{"a.txt", data}, {"b.txt", "bravo"}});
}

} // namespace

// Checks the fixed offsets before the tables rely on them: were the hand-built layout to change,
// this would fail instead of rows quietly patching some other field.
TEST(ZipEngine, TheLayoutOfTheTablesArchive) {
    std::string const archive = twoEntries();
    EXPECT_EQ(archive.compare(secondLocal, 4, "PK\x03\x04"), 0);
    EXPECT_EQ(archive.compare(directoryAt, 4, "PK\x01\x02"), 0);
    EXPECT_EQ(archive.compare(secondRecord, 4, "PK\x01\x02"), 0);
    EXPECT_EQ(archive.compare(endAt(archive), 4, "PK\x05\x06"), 0);
    EXPECT_EQ(static_cast<int>(readWithEngine(archive).failure), static_cast<int>(Failure::None));
}

TEST(ZipEngine, FindingTheDirectory) {
    HandBuiltLayout zip64;
    // Adds a 56-byte zip64 end record and a 20-byte locator before the plain end record. In the
    // two-entry archive they start at 182 and 238, and the plain end record moves to 258.
    zip64.zip64EndRecord = true;
    HandBuiltLayout prefixed;
    prefixed.prefix = "stub";
    HandBuiltLayout zip64Prefixed = zip64;
    // Seventeen bytes, as the text says, so every offset in the archive is off by an odd amount
    // from its place in the file.
    zip64Prefixed.prefix = "a stub of 17 byte";
    std::string const plain = twoEntries();
    // In the end record the patches reach this disk's number at 4, the directory's disk at 6, its
    // size at 12, its offset at 16 and the comment length at 20. A size or offset of 1000 cannot
    // fit before an end record at 182. A comment length of 5 with no comment behind it is still
    // accepted.
    expectRows({
        {"plain", plain, Failure::None},
        {"no bytes", "", Failure::NotAnArchive},
        {"shorter than an end record", plain.substr(endAt(plain) + 1), Failure::NotAnArchive},
        {"no end record", plain.substr(0, endAt(plain)), Failure::NotAnArchive},
        {"end record cut short", plain.substr(0, plain.size() - 1), Failure::NotAnArchive},
        {"end record only, no entries", test::handBuiltArchive({}), Failure::None, 0},
        {"this disk 1", changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 4, 1, 2); }), Failure::SplitArchive},
        {"directory on disk 1", changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 6, 1, 2); }),
         Failure::SplitArchive},
        {"disk markers without zip64", changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 4, 0xFFFF, 2); }),
         Failure::SplitArchive},
        {"zip64 end record", twoEntries(zip64), Failure::None},
        {"zip64 disk 1 behind markers",
         changed(twoEntries(zip64),
                 [](std::string& a) {
                     // The marker 0xFFFF hands the question to the zip64 record. Without it the
                     // plain number 0 counts and the same zip64 value is ignored, as the row after
                     // this one shows.
                     putLittle(a, endAt(a) + 4, 0xFFFF, 2);
                     // Counts back from the end record over the locator (20) and the zip64 record
                     // (56), then on to this disk's number at 16: 258 - 20 - 56 + 16 = 198.
                     putLittle(a, endAt(a) - 20 - 56 + 16, 1, 4);
                 }),
         Failure::SplitArchive},
        {"zip64 disk 1 where the plain disk number holds 0",
         changed(twoEntries(zip64), [](std::string& a) { putLittle(a, endAt(a) - 20 - 56 + 16, 1, 4); }), Failure::None},
        {"zip64 directory on disk 1 behind markers",
         changed(twoEntries(zip64),
                 [](std::string& a) {
                     putLittle(a, endAt(a) + 6, 0xFFFF, 2);
                     // The number of the disk that holds the directory, four bytes after this
                     // disk's number in the zip64 record. It counts here because the plain field
                     // at 6 was set to its marker.
                     putLittle(a, endAt(a) - 20 - 56 + 20, 1, 4);
                 }),
         Failure::SplitArchive},
        {"prepended data", twoEntries(prefixed), Failure::None},
        {"zip64 behind prepended data", twoEntries(zip64Prefixed), Failure::None},
        {"directory larger than what lies before the end record",
         changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 12, 1000, 4); }), Failure::DirectoryOutOfRange},
        {"directory offset beyond the end record",
         changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 16, 1000, 4); }), Failure::DirectoryOutOfRange},
        {"comment length past the end", changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 20, 5, 2); }),
         Failure::None},
    });
}

// An end record's signature can occur inside an entry, a comment or a field of another record.
// These cases place such look-alikes in the reader's way and check which record it settles on.
TEST(ZipEngine, TheLastEndRecordWhoseDirectoryChecksOutWins) {
    // An archive stored as the last entry of another, whose end record's comment runs past the
    // end: the outer archive is found, not the inner one.
    std::string const inner = twoEntries();
    // The inner archive is stored unchanged, so its own end record, with a matching directory
    // before it, lies whole inside the outer file.
    std::string outer = test::handBuiltArchive({alpha, HandBuiltEntry{"inner.zip", inner}});
    // The outer end record now claims a comment byte that the file does not have. A reader
    // insisting on an exact comment length would pass it over and go on to the inner one.
    putLittle(outer, endAt(outer) + 20, 1, 2);
    EngineRead const read = readWithEngine(outer);
    EXPECT_EQ(static_cast<int>(read.failure), static_cast<int>(Failure::None));
    // This name exists only in the outer archive; the inner one would have given a.txt and b.txt
    // without any failure, so the failure alone would not tell them apart.
    EXPECT_EQ(read.entries.count("inner.zip"), 1u);
    // Damaged, with an archive in its last part: the damage is reported, the inner archive not
    // taken for it.
    std::string damaged = test::handBuiltArchive({alpha, HandBuiltEntry{"inner.zip", inner}});
    // The outer end record stands at 389, so a directory of 1000 bytes cannot lie before it.
    // Searching on after this would find the inner archive and report a damaged file as intact.
    putLittle(damaged, endAt(damaged) + 12, 1000, 4);
    EXPECT_EQ(static_cast<int>(readWithEngine(damaged).failure), static_cast<int>(Failure::DirectoryOutOfRange));
    // Damaged, and its comment cut short: the same.
    std::string cutShort = damaged;
    putLittle(cutShort, endAt(cutShort) + 20, 7, 2);
    EXPECT_EQ(static_cast<int>(readWithEngine(cutShort).failure), static_cast<int>(Failure::DirectoryOutOfRange));
    // A comment holding an end record of an empty directory that counts two entries.
    HandBuiltLayout fake;
    // The length is given because the literal contains zero bytes, at the first of which it would
    // otherwise end. This record is the last thing in the file and is well formed, but two entries
    // cannot fit in a directory of size 0.
    fake.archiveComment = std::string("PK\x05\x06\0\0\0\0\x02\0\x02\0\0\0\0\0\0\0\0\0\0\0", 22);
    EXPECT_EQ(static_cast<int>(readWithEngine(twoEntries(fake)).failure), static_cast<int>(Failure::None));
    // A zip64 end record with extensible data: the locator finds it where it says.
    HandBuiltLayout zip64;
    zip64.zip64EndRecord = true;
    std::string extensible = twoEntries(zip64);
    std::size_t const locatorAt = endAt(extensible) - 20;
    // The size field at 4 leaves out the 12 bytes up to its own end, so a 56-byte record says 44,
    // and 52 with the eight added. It is patched before the insertion, while locatorAt still marks
    // the end of the record.
    putLittle(extensible, locatorAt - 56 + 4, 44 + 8, 8);
    // Pushes the locator eight bytes away from the fixed part of the record. Looking 56 bytes
    // before the locator would miss the record; the offset in the locator still names its start.
    extensible.insert(locatorAt, "extended");
    EXPECT_EQ(static_cast<int>(readWithEngine(extensible).failure), static_cast<int>(Failure::None));
    // A zip64 locator that points at no zip64 end record, before a plain end record.
    HandBuiltEntry withLocator{"b.txt", "bravo"};
    // The last record's comment ends right where the end record begins, which is where a locator
    // would stand. Its 20 bytes carry the signature and an offset of 5, a place inside a.txt's
    // local header.
    withLocator.comment.assign("PK\x06\x07\0\0\0\0\x05\0\0\0\0\0\0\0\x01\0\0\0", 20);
    EXPECT_EQ(static_cast<int>(readWithEngine(test::handBuiltArchive({alpha, withLocator})).failure),
              static_cast<int>(Failure::None));
    // A zip64 end record at the end of the last record's comment, with no locator after it.
    HandBuiltEntry withZip64End{"b.txt", "bravo"};
    // Room for a zip64 end record followed by 20 bytes of filler where its locator would be, so
    // that only the locator is missing from an otherwise plausible pair.
    withZip64End.comment.assign(56 + 20, 'c');
    std::string noLocator = test::handBuiltArchive({alpha, withZip64End});
    std::size_t const zip64At = endAt(noLocator) - 20 - 56;
    putLittle(noLocator, zip64At, 0x06064b50, 4);
    putLittle(noLocator, zip64At + 4, 44, 8);
    // Two 16-bit versions in one write, the maker's and the one needed, both 45. The eight zero
    // bytes after them are the two disk numbers.
    putLittle(noLocator, zip64At + 12, 45 | 45 << 16, 4);
    putLittle(noLocator, zip64At + 16, 0, 8);
    putLittle(noLocator, zip64At + 24, 2, 8);
    putLittle(noLocator, zip64At + 32, 2, 8);
    // Gives a directory from 80 to 182, which ends where this comment begins. The second record's
    // comment reaches past that, so a reader that followed this record would not walk the
    // directory cleanly.
    putLittle(noLocator, zip64At + 40, zip64At - directoryAt, 8);
    putLittle(noLocator, zip64At + 48, directoryAt, 8);
    // A locator pointing into its own zip64 end record, at a signature that a field holds.
    std::string overlapping = twoEntries(zip64);
    std::size_t const locator = endAt(overlapping) - 20;
    // The signature lands at 182 + 24 = 206 while the locator stays at 238. That leaves 32 bytes
    // between them, fewer than the 56 of a whole zip64 end record.
    putLittle(overlapping, locator - 56 + 24, 0x06064b50, 4); // in the entries on this disk
    putLittle(overlapping, locator + 8, locator - 56 + 24, 8);
    // An end record of two entries in the archive's comment, reaching the end of the file,
    // whose directory would start at start and says it stands at offset.
    auto const trailingEnd = [](std::uint64_t start, std::uint64_t offset) {
        HandBuiltLayout trailing;
        // The comment's 22 bytes are reserved when the archive is built, so the real end record
        // gives their length correctly. The forged record is then written over them.
        trailing.archiveComment.assign(22, '\0');
        std::string archive = twoEntries(trailing);
        std::size_t const at = archive.size() - 22;
        putLittle(archive, at, 0x06054b50, 4);
        // The entries on this disk and the entries in total, two each, written as one value. They
        // agree with the real directory, so the count is no ground for refusing this record.
        putLittle(archive, at + 8, 2 | 2 << 16, 4);
        // Makes the directory end exactly at the forged record. With start 80 and the record at
        // 204 the size is 124, which takes in the real end record; with start 40 it is 164 and
        // begins at b.txt's local header.
        putLittle(archive, at + 12, at - start, 4);
        putLittle(archive, at + 16, offset, 4);
        return archive;
    };
    // Each read through the archive's own end record, not the one that stands in its way.
    expectRows({
        {"zip64 end record without a locator", noLocator, Failure::None},
        {"locator too close to its record to point at a whole one", overlapping, Failure::None},
        {"end record in the comment whose offset leaves no room for its directory",
         trailingEnd(directoryAt, 1000), Failure::None},
        {"end record in the comment whose directory starts with no record", trailingEnd(secondLocal, secondLocal),
         Failure::None},
    });
}

// The end record was found in these archives; what is wrong, if anything, is the count, the
// directory's size or a record. The second record is the one patched, so the walk has to get past
// a good one first.
TEST(ZipEngine, WalkingTheDirectory) {
    std::vector<HandBuiltEntry> manyEntries; // counted as 1 in 16 bits
    // 65537 entries leave 1 in a 16-bit count, and that has to be accepted. The names are the
    // numbers themselves, which keeps them distinct in the result's map.
    for (int i = 0; i < 65537; ++i)
        manyEntries.push_back(HandBuiltEntry{std::to_string(i), ""});
    HandBuiltLayout zip64Off;
    // Equal to the true count modulo 65536. A comparison of the lower 16 bits would pass it, but a
    // zip64 count has room for the whole number and must match exactly.
    zip64Off.declaredCount = 2 + 65536;
    zip64Off.zip64EndRecord = true;
    HandBuiltLayout low;
    low.declaredCount = 1;
    HandBuiltLayout longer;
    // The two records take 102 bytes from 80, so a size of 112 ends at 192, ten bytes into the end
    // record at 182.
    longer.directorySizeError = 10;
    HandBuiltLayout shorter;
    // 92 bytes are declared for two records of 51 each, so the last one does not fit.
    shorter.directorySizeError = -10;
    HandBuiltEntry deferred = bravo;
    deferred.zip64Sizes = true;
    HandBuiltEntry missing = deferred;
    missing.zip64FieldMissing = true;
    HandBuiltEntry deferredOffset = bravo;
    deferredOffset.zip64Offset = true;
    std::string const plain = twoEntries();
    // Within a record the name length stands at 28, the extra length at 30 and the comment length
    // at 32. The second record is the last, so 200 in one of them reaches past the directory. The
    // id and size bytes 01 00 10 00 are searched to find a zip64 field, and its size is then cut
    // from 16 to 8, room for one value where two are deferred.
    expectRows({
        {"16-bit count that wrapped", test::handBuiltArchive(manyEntries), Failure::None, manyEntries.size()},
        {"zip64 count off by 65,536", twoEntries(zip64Off), Failure::CountMismatch},
        {"count lower than the records", twoEntries(low), Failure::CountMismatch},
        {"count of no entries over two records",
         changed(plain, [](std::string& a) { putLittle(a, endAt(a) + 10, 0, 2); }), Failure::CountMismatch},
        {"directory size running into the end record", twoEntries(longer), Failure::DirectoryOutOfRange},
        {"directory size short of its last record", twoEntries(shorter), Failure::MalformedRecord},
        {"second record's signature", changed(plain, [](std::string& a) { putLittle(a, secondRecord, 0x02014b51, 4); }),
         Failure::MalformedRecord},
        {"second record's name running past the directory",
         changed(plain, [](std::string& a) { putLittle(a, secondRecord + 28, 200, 2); }), Failure::MalformedRecord},
        {"second record's extra field running past the directory",
         changed(plain, [](std::string& a) { putLittle(a, secondRecord + 30, 200, 2); }), Failure::MalformedRecord},
        {"second record's comment running past the directory",
         changed(plain, [](std::string& a) { putLittle(a, secondRecord + 32, 200, 2); }), Failure::MalformedRecord},
        {"zip64 sizes", test::handBuiltArchive({alpha, deferred}), Failure::None},
        {"zip64 offset", test::handBuiltArchive({alpha, deferredOffset}), Failure::None},
        {"zip64 field missing", test::handBuiltArchive({alpha, missing}), Failure::Zip64FieldMissing},
        {"deferred sizes of a deflated entry, uncompressed first",
         withDeferredSizes(deflatedArchive(std::string(20000, 'x')),
                           deflatedArchive(std::string(20000, 'x')).find("PK\x01\x02")),
         Failure::None},
        {"zip64 field shorter than its deferred values",
         changed(test::handBuiltArchive({alpha, deferred}),
                 [](std::string& a) { putLittle(a, a.find(std::string("\x01\0\x10\0", 4)) + 2, 8, 2); }),
         Failure::Zip64FieldMissing},
    });
}

TEST(ZipEngine, TheLocalHeaderAgainstTheRecord) {
    std::string const plain = twoEntries();
    // Patches b.txt's local header and leaves its record alone, so the two disagree in a single
    // field. The offsets are those within a local header.
    auto local = [&](std::size_t offset, std::uint64_t value, std::size_t width) {
        return changed(plain, [=](std::string& a) { putLittle(a, secondLocal + offset, value, width); });
    };
    // The opposite of local: the directory's record changes and the local header keeps its values.
    auto central = [&](std::size_t offset, std::uint64_t value, std::size_t width) {
        return changed(plain, [=](std::string& a) { putLittle(a, secondRecord + offset, value, width); });
    };
    HandBuiltEntry described = bravo;
    // Bit 3 says that the CRC-32 and the sizes come after the data, so the reader has to take them
    // from the directory's record and not compare the local fields.
    described.flags = 0x0008;
    std::string const withDescriptor = changed(test::handBuiltArchive({alpha, described}), [](std::string& a) {
        // Blanks the CRC-32 at 14, the compressed size at 18 and the uncompressed size at 22 in
        // one write of twelve zeros.
        putLittle(a, secondLocal + 14, 0, 12); // CRC and sizes follow the data
    });
    // Offset 35 is a.txt's data, which carries no local header signature. The row whose record
    // claims 0xFFFFFF compressed bytes also disagrees with its local header, yet must be reported
    // as data past the end: the range is what the caller learns of first. Likewise an encrypted
    // entry is named as such although its local flags say otherwise.
    expectRows({
        {"signature", local(0, 0x04034b51, 4), Failure::BadLocalHeader},
        {"offset beyond the archive", central(42, 100000, 4), Failure::DataPastTheEnd},
        {"offset at the end of the archive", central(42, plain.size(), 4), Failure::DataPastTheEnd},
        {"offset at another entry's data", central(42, 35, 4), Failure::BadLocalHeader},
        {"name", local(30, 'B', 1), Failure::BadLocalHeader},
        {"name length", local(26, 4, 2), Failure::BadLocalHeader},
        {"method", local(8, 8, 2), Failure::BadLocalHeader},
        {"CRC-32", local(14, 1, 4), Failure::BadLocalHeader},
        {"compressed size", local(18, 4, 4), Failure::BadLocalHeader},
        {"uncompressed size", local(22, 4, 4), Failure::BadLocalHeader},
        {"sizes deferred to a zip64 field that is not there", local(18, 0xFFFFFFFF, 4), Failure::BadLocalHeader},
        {"extra field running past the archive", local(28, 0xFFFF, 2), Failure::DataPastTheEnd},
        {"data running past the archive", central(20, 0xFFFFFF, 4), Failure::DataPastTheEnd},
        {"data descriptor: local CRC and sizes not held", withDescriptor, Failure::None},
        {"data descriptor: the name still is",
         changed(withDescriptor, [](std::string& a) { putLittle(a, secondLocal + 30, 'B', 1); }),
         Failure::BadLocalHeader},
        {"encrypted", changed(plain, [](std::string& a) { putLittle(a, secondRecord + 8, 1, 2); }), Failure::Encrypted},
        {"method 12", changed(plain,
                              [](std::string& a) {
                                  // The method changes in both headers. In the local header alone
                                  // it would be a mismatch, as in the row "method", and the
                                  // unsupported method would not be reached.
                                  putLittle(a, secondRecord + 10, 12, 2);
                                  putLittle(a, secondLocal + 8, 12, 2);
                              }),
         Failure::UnsupportedMethod},
    });
}

TEST(ZipEngine, TheLocalZip64FieldAgainstTheRecord) {
    std::string const archive = test::withZip64LocalHeader(
        test::buildArchive({{"a.txt", "alpha", 0, -1, test::msDosHost, 0, 0, true}, {"b.txt", "bravo", 0}}), "a.txt");
    // The first value of the zip64 field: past the fixed header (30), the name "a.txt" (5) and the
    // field's id and size (4), at 39.
    std::size_t const field = 30 + 5 + 4;
    EXPECT_EQ(static_cast<int>(readWithEngine(archive).failure), static_cast<int>(Failure::None));
    // The uncompressed size at 39 and the compressed size at 47. Each is set to 4 in turn while
    // the record says 5, so both values have to be compared.
    for (std::size_t offset : {field, field + 8}) {
        std::string patched = archive;
        putLittle(patched, offset, 4, 8);
        EXPECT_EQ(static_cast<int>(readWithEngine(patched).failure), static_cast<int>(Failure::BadLocalHeader))
            << offset;
    }
    // A deflated entry whose local header defers only its compressed size, the field holding
    // both as the format says: the compressed size is the second value.
    std::string const deflated = test::withZip64LocalHeader(
        test::buildArchive({{"a.txt", std::string(20000, 'x'), 8, -1, test::msDosHost, 0, 0, true}, {"b.txt", "bravo"}}),
        "a.txt");
    std::string oneDeferred = deflated;
    // Puts the true uncompressed size in its 32-bit field and leaves the marker in the compressed
    // one. The field still holds two values, so taking its first for the compressed size would
    // give 20000.
    putLittle(oneDeferred, 22, 20000, 4);
    EXPECT_EQ(static_cast<int>(readWithEngine(oneDeferred).failure), static_cast<int>(Failure::None));
    // A local header that defers its uncompressed size without a zip64 field, against a record
    // whose uncompressed size is the marker's value itself: refused at the header, not later.
    std::string const big = deflatedArchive(std::string(20000, 'x'));
    std::string markerValue = withDeferredSizes(big, big.find("PK\x01\x02"));
    // The first value behind the field's id and size is the uncompressed size. It becomes the
    // number that also serves as the marker.
    putLittle(markerValue, markerValue.find(std::string("\x01\0\x10\0", 4)) + 4, 0xFFFFFFFF, 8);
    // Compared as a plain number this would equal the record's size, and the header would pass. It
    // has to be read as a marker with no zip64 field behind it.
    putLittle(markerValue, 22, 0xFFFFFFFF, 4);
    EXPECT_EQ(static_cast<int>(readWithEngine(markerValue).failure), static_cast<int>(Failure::BadLocalHeader));
    // A field holding only the deferred size, as some writers write it.
    std::string onlyCompressed = archive;
    putLittle(onlyCompressed, 22, 5, 4);     // the uncompressed size in its 32-bit field
    putLittle(onlyCompressed, 30 + 5 + 2, 8, 2); // the field holds one value now
    // With a field of eight bytes and one deferred size, the first value is the compressed size.
    // Here the order of two values does not apply.
    putLittle(onlyCompressed, field, 5, 8);  // the compressed size
    EXPECT_EQ(static_cast<int>(readWithEngine(onlyCompressed).failure), static_cast<int>(Failure::None));
    // An empty entry deferring both sizes to a field that holds only one: refused, although the
    // missing value would read as the record's 0.
    std::string shortField = test::withZip64LocalHeader(
        test::buildArchive({{"a.txt", "", 0, -1, test::msDosHost, 0, 0, true}, {"b.txt", "bravo", 0}}), "a.txt");
    // The header's 32-bit sizes both stay deferred, but the field now announces one value of eight
    // bytes, so the second has no place to come from.
    putLittle(shortField, 30 + 5 + 2, 8, 2);
    EXPECT_EQ(static_cast<int>(readWithEngine(shortField).failure), static_cast<int>(Failure::BadLocalHeader));
}

TEST(ZipEngine, TheEntrysData) {
    std::string const text(20000, 'x');
    std::string const deflated = deflatedArchive(text);
    std::size_t const data = 30 + 5;
    std::size_t const record = deflated.find("PK\x01\x02");
    // Two bytes are enough, as 20000 equal characters deflate to far less than 64 KiB. The
    // unsigned casts keep high bytes from spreading their sign.
    std::uint32_t const compressedSize = static_cast<std::uint8_t>(deflated[18]) |
                                         static_cast<std::uint8_t>(deflated[19]) << 8;
    // Patches the same value into the local header and the record. They keep agreeing, so the
    // header check passes and the failure has to come from reading the data.
    auto both = [&](std::size_t local, std::size_t central, std::uint64_t value) {
        return changed(deflated, [=](std::string& a) {
            putLittle(a, local, value, 4);
            putLittle(a, record + central, value, 4);
        });
    };
    // A stored block that holds the whole entry and fills the first 64 KiB read of its data,
    // then a block of the reserved type in the next read: the entry's size is reached, but its
    // deflate stream is damaged.
    std::string const blockData(65531, 'h');
    // The five bytes are a stored block that is not the last one: a zero byte, the length 0xFFFB
    // (65531) and its complement 0x0004. With the data that is 5 + 65531 = 65536 bytes. In the
    // byte 0x07 after it, the lowest bit marks a last block and the next two, both set, are the
    // reserved type.
    std::string reservedBlock = test::buildArchive(
        {{"a.txt", std::string("\x00\xFB\xFF\x04\x00", 5) + blockData + "\x07", 0}, {"b.txt", "bravo", 0}});
    // The entry was stored to get these bytes into the archive unchanged. Calling it deflated
    // afterwards, in both headers, makes the reader inflate them.
    test::patchEntryField(reservedBlock, "a.txt", 8, 10, 8, 2);
    // The size without the block header and the trailing byte. Together with the matching CRC-32
    // set next, it leaves the reserved block as the one thing wrong with the entry.
    test::patchEntryField(reservedBlock, "a.txt", 22, 24, blockData.size());
    test::patchCrc(reservedBlock, "a.txt",
                   static_cast<std::uint32_t>(crc32(0, reinterpret_cast<Bytef const*>(blockData.data()),
                                                    static_cast<uInt>(blockData.size()))));
    std::string const plain = twoEntries();
    // An entry must end exactly at its declared size: 19999 and 20001 for data of 20000 bytes are
    // both damage, as is a deflate stream cut to half. The first byte 0xFF damages the stream at
    // once, since its block type bits are the reserved ones.
    expectRows({
        {"deflated", deflated, Failure::None},
        {"a damaged block after the entry's bytes", reservedBlock, Failure::DamagedData},
        {"deflate stream damaged", changed(deflated, [&](std::string& a) { a[data] = '\xFF'; }), Failure::DamagedData},
        {"inflating past its size", both(22, 24, text.size() - 1), Failure::DamagedData},
        {"inflating short of its size", both(22, 24, text.size() + 1), Failure::DamagedData},
        {"compressed data cut short", both(18, 20, compressedSize / 2), Failure::DamagedData},
        {"CRC-32", both(14, 16, 0x12345678), Failure::CrcMismatch},
        {"stored, more bytes than stored",
         changed(plain,
                 [](std::string& a) {
                     // The uncompressed size becomes 6 in both headers while five bytes are
                     // stored. For a stored entry the two sizes must be equal.
                     putLittle(a, secondLocal + 22, 6, 4);
                     putLittle(a, secondRecord + 24, 6, 4);
                 }),
         Failure::DamagedData},
        {"stored CRC-32",
         changed(plain,
                 [](std::string& a) {
                     putLittle(a, secondLocal + 14, 1, 4);
                     putLittle(a, secondRecord + 16, 1, 4);
                 }),
         Failure::CrcMismatch},
    });
}

namespace {

// A source over bytes that fails every read that reaches the byte at failAt.
class FailingSource : public zipio::ArchiveSource {
public:
    FailingSource(std::string bytes, std::size_t failAt) : bytes(std::move(bytes)), failAt(failAt) {}
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override {
        // Goes by the range asked for, not by the bytes it would return. With failAt at 42, a read
        // of 4 bytes at 40 fails, while one that ends at 42 or starts at 43 does not.
        if (offset + size > failAt && offset <= failAt)
            return -1;
        // A read across the end returns the bytes there are, and one past it returns 0. The
        // comparison comes first because the subtraction would wrap for an offset beyond the end.
        std::size_t const count = offset >= bytes.size() ? 0 : std::min(size, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, count, static_cast<char*>(buffer));
        return static_cast<std::int64_t>(count);
    }
    // The length is known even though reads fail, so that a failure comes from a read and not from
    // learning the size.
    bool length(std::uint64_t& result) noexcept override {
        result = bytes.size();
        return true;
    }

private:
    std::string bytes;
    std::size_t failAt;
};

// Like readWithEngine but without keeping data or checking the CRC-32: what matters is which
// failure surfaces, be it from opening, the directory or an entry.
Failure readFailingAt(std::string const& archive, std::size_t failAt) {
    auto reader = zipio::ArchiveReader::open(std::make_unique<FailingSource>(archive, failAt));
    if (reader->failure() != Failure::None)
        return reader->failure();
    auto directory = reader->readDirectory();
    if (!directory)
        return reader->failure();
    zipio::DirectoryRecord record;
    while (directory->next(record) == zipio::CentralDirectory::Step::Record) {
        auto entry = reader->openEntry(record);
        char buffer[64];
        // Small reads drain the entry to its end or its failure, so that a fault in the middle of
        // the data is reached.
        while (entry->read(buffer, sizeof buffer) > 0) {
        }
        if (entry->failure() != Failure::None)
            return entry->failure();
    }
    // The loop ends both after the last record and at a record that could not be read; this tells
    // the two apart.
    return directory->failure();
}

} // namespace

namespace {

// The directory walked, where its entries lie gathered, and checked.
Failure layoutFailure(std::string const& bytes) {
    // Reads no entry's data through an EntryReader. A broken local header is therefore no failure
    // here in itself, only bytes claimed by two owners are.
    std::istringstream in(bytes);
    auto reader = zipio::ArchiveReader::open(std::make_unique<zipio::StreamSource>(in));
    if (reader->failure() != Failure::None)
        return reader->failure();
    auto directory = reader->readDirectory();
    if (!directory)
        return reader->failure();
    zipio::EntryLayout layout;
    zipio::DirectoryRecord record;
    for (;;) {
        auto const step = directory->next(record);
        // The layout can be judged only once all records were added, because the directory may
        // list entries in another order than they lie in the file.
        if (step == zipio::CentralDirectory::Step::End)
            return reader->checkLayout(layout);
        if (step == zipio::CentralDirectory::Step::Failed)
            return directory->failure();
        layout.add(record);
    }
}

// The archive with the second entry's record pointing back by the given number of bytes.
std::string secondRecordBack(std::string archive, std::size_t back) {
    // The second record is found by searching on from the first. The second local header is
    // searched from byte 1, which skips the first one at 0, so the archive must have no prefix.
    std::size_t const record = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 1);
    std::size_t const local = archive.find("PK\x03\x04", 1);
    // In the plain archive the header is at 40: one byte back gives 39, the last byte of a.txt's
    // data, and 40 back gives 0, a.txt's own header.
    putLittle(archive, record + 42, local - back, 4);
    return archive;
}

} // namespace

// The check asks whether entries share bytes with each other or with the directory, which is a
// separate question from whether they can be read. Pairs of rows show the boundary: end to end
// passes, one byte further fails.
TEST(ZipEngine, TheEntriesLieApartBeforeTheDirectory) {
    std::string const plain = twoEntries();
    auto const central = [&](std::size_t offset, std::uint64_t value) {
        return changed(plain, [=](std::string& a) { putLittle(a, secondRecord + offset, value, 4); });
    };
    HandBuiltEntry signedDescriptor = alpha;
    signedDescriptor.dataDescriptor = true;
    HandBuiltEntry bareDescriptor = signedDescriptor;
    // The signature is optional, so a descriptor takes 16 bytes with it and 12 without. The check
    // has to find out which, or it would be four bytes off about where the entry ends.
    bareDescriptor.descriptorSignature = false;
    HandBuiltEntry extra = alpha;
    // A field in the local header alone: id, a size of 4 and four bytes. The record does not
    // mention it, so the end of the entry can be known only from the local header. The length is
    // given because of the zero byte in the literal.
    extra.localExtra = std::string("\xFE\xCA\x04\x00time", 8);
    HandBuiltLayout prefixed;
    prefixed.prefix = "#!/bin/sh\nexit 0\n";
    HandBuiltLayout zip64;
    zip64.zip64EndRecord = true;
    zip64.prefix = "stub";
    HandBuiltEntry deferredOffset = bravo;
    deferredOffset.zip64Offset = true;
    HandBuiltEntry deferredSizes = bravo;
    deferredSizes.zip64Sizes = true;
    // The two records swapped: the directory in another order than the entries.
    std::string swapped = plain;
    // Exchanges the two records in place. The total length is unchanged, so the end record's size
    // and offset still hold.
    swapped.replace(directoryAt, endAt(plain) - directoryAt,
                    plain.substr(secondRecord, endAt(plain) - secondRecord) +
                        plain.substr(directoryAt, secondRecord - directoryAt));
    struct Case {
        char const* what;
        std::string archive;
        Failure failure;
    };
    // A header at directoryAt - 29 has 29 bytes left before the directory, one fewer than a local
    // header needs. One at 100000 lies outside the archive and counts as an overlap here, where
    // reading the entry reports data past the end.
    Case const cases[] = {
        {"end to end, the last one up to the directory", plain, Failure::None},
        {"the directory in another order", swapped, Failure::None},
        {"after a signed data descriptor", test::handBuiltArchive({signedDescriptor, bravo}), Failure::None},
        {"after a data descriptor without its signature", test::handBuiltArchive({bareDescriptor, bravo}),
         Failure::None},
        {"after a local extra field", test::handBuiltArchive({extra, bravo}), Failure::None},
        {"behind prepended data", twoEntries(prefixed), Failure::None},
        {"zip64 offsets and sizes behind prepended data", test::handBuiltArchive({alpha, deferredOffset}, zip64),
         Failure::None},
        {"zip64 sizes", test::handBuiltArchive({alpha, deferredSizes}), Failure::None},
        // The entry cannot be read, but takes no byte of another.
        {"a header that is none", changed(plain, [](std::string& a) { putLittle(a, secondLocal, 0x04034b51, 4); }),
         Failure::None},
        {"a header of another name length", changed(plain, [](std::string& a) { putLittle(a, secondLocal + 26, 200, 2); }),
         Failure::None},
        {"one byte into the data before", secondRecordBack(plain, 1), Failure::OverlappingEntries},
        {"at the header before", secondRecordBack(plain, secondLocal), Failure::OverlappingEntries},
        {"one byte into a signed data descriptor", secondRecordBack(test::handBuiltArchive({signedDescriptor, bravo}), 1),
         Failure::OverlappingEntries},
        {"one byte into a data descriptor without signature",
         secondRecordBack(test::handBuiltArchive({bareDescriptor, bravo}), 1), Failure::OverlappingEntries},
        {"one byte into the data after a local extra field", secondRecordBack(test::handBuiltArchive({extra, bravo}), 1),
         Failure::OverlappingEntries},
        {"data one byte into the directory", changed(plain,
                                                     [](std::string& a) {
                                                         // b.txt's data starts at 75, so six bytes of it end
                                                         // at 81, one past the directory's start at 80. Both
                                                         // headers say so, which leaves the layout as the
                                                         // only thing to object to.
                                                         putLittle(a, secondLocal + 18, 6, 4);
                                                         putLittle(a, secondRecord + 20, 6, 4);
                                                     }),
         Failure::OverlappingEntries},
        {"a header at the directory", central(42, directoryAt), Failure::OverlappingEntries},
        {"a header that the directory cuts short", central(42, directoryAt - 29), Failure::OverlappingEntries},
        {"a header beyond the archive", central(42, 100000), Failure::OverlappingEntries},
    };
    for (Case const& c : cases)
        EXPECT_EQ(static_cast<int>(layoutFailure(c.archive)), static_cast<int>(c.failure)) << c.what;
}

namespace {

// Counts the reads of the source and the bytes they ask for.
class CountingSource : public zipio::ArchiveSource {
public:
    // The stream member is declared before the source that refers to it, and members are
    // initialized in that order. Swapped, the source would be built on a stream that does not
    // exist yet.
    explicit CountingSource(std::string const& bytes) : in(bytes), source(in) {}
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override {
        ++reads;
        // Adds what was asked for, even where the end of the archive cuts the read short, so the
        // total is an upper bound on the bytes delivered.
        bytesRead += size;
        return source.readAt(offset, buffer, size);
    }
    bool length(std::uint64_t& result) noexcept override { return source.length(result); }

    std::size_t reads = 0;
    std::uint64_t bytesRead = 0;

private:
    std::istringstream in;
    zipio::StreamSource source;
};

// The reads and bytes that the layout check alone takes.
std::pair<std::size_t, std::uint64_t> layoutCost(std::string const& bytes) {
    auto owned = std::make_unique<CountingSource>(bytes);
    // Taken before the source moves into the reader, which then owns it. The reference is good for
    // as long as the reader lives.
    CountingSource& counting = *owned;
    auto reader = zipio::ArchiveReader::open(std::move(owned));
    auto directory = reader->readDirectory();
    zipio::EntryLayout layout;
    zipio::DirectoryRecord record;
    while (directory->next(record) == zipio::CentralDirectory::Step::Record)
        layout.add(record);
    // The counts so far belong to opening the archive and walking the directory. Subtracting them
    // leaves the cost of the check alone.
    std::size_t const reads = counting.reads;
    std::uint64_t const bytesRead = counting.bytesRead;
    EXPECT_EQ(static_cast<int>(reader->checkLayout(layout)), static_cast<int>(Failure::None));
    return {counting.reads - reads, counting.bytesRead - bytesRead};
}

} // namespace

// Bounds the cost at both extremes: many small entries, where a read per header would be too many,
// and few large ones, where reading everything in between would be too much.
TEST(ZipEngine, TheLayoutCheckReadsTheLocalHeadersInBatchesAndNotTheData) {
    // 3,000 small entries, some with data descriptors: their headers lie in a few windows.
    std::vector<HandBuiltEntry> small;
    for (int i = 0; i < 3000; ++i) {
        small.push_back(HandBuiltEntry{"small/" + std::to_string(i), "data " + std::to_string(i)});
        small.back().dataDescriptor = i % 3 == 0;
    }
    std::string const many = test::handBuiltArchive(small);
    auto const [manyReads, manyBytes] = layoutCost(many);
    // About one read for each 64 KiB of the archive, plus two for the remainder and a boundary,
    // instead of 3,000 reads for as many headers.
    EXPECT_LE(manyReads, many.size() / (64 * 1024) + 2);
    EXPECT_LE(manyBytes, many.find("PK\x01\x02")); // no more than the entries before the directory
    // Eight large entries, one with a data descriptor: their headers and the descriptor only.
    std::vector<HandBuiltEntry> large;
    for (int i = 0; i < 8; ++i)
        large.push_back(HandBuiltEntry{"large/" + std::to_string(i), std::string(300000, static_cast<char>('a' + i))});
    large[3].dataDescriptor = true;
    auto const [largeReads, largeBytes] = layoutCost(test::handBuiltArchive(large));
    // Eight local headers and one data descriptor, each in a read of its own.
    EXPECT_LE(largeReads, 9u);
    // Eight fixed headers of 30 bytes, and 24 for the longest form of a descriptor: signature,
    // CRC-32 and two sizes of eight bytes. That makes 264 bytes for an archive of 2.4 million.
    EXPECT_LE(largeBytes, 8u * 30 + 24);
}

namespace {

// The reads and bytes that the carry-over's look at every entry's local header and data
// descriptor takes (as a commit does it, through a ReadAhead over the headers); every entry
// stays as it stands.
std::pair<std::size_t, std::uint64_t> carryOverCost(std::string const& bytes) {
    auto owned = std::make_unique<CountingSource>(bytes);
    CountingSource& counting = *owned;
    auto reader = zipio::ArchiveReader::open(std::move(owned));
    auto directory = reader->readDirectory();
    std::vector<zipio::DirectoryRecord> records;
    // Keeps a copy of every record, as the spans for the read-ahead must all be known before the
    // first header is read.
    for (zipio::DirectoryRecord record; directory->next(record) == zipio::CentralDirectory::Step::Record;)
        records.push_back(record);
    std::vector<zipio::ReadAhead::Span> spans;
    // One span for each record in directory order, the same order in which the headers are read
    // below.
    for (zipio::DirectoryRecord const& record : records)
        spans.push_back(reader->localHeaderSpan(record));
    // Taken after the spans are gathered, so that opening and walking are left out of the result,
    // as in layoutCost.
    std::size_t const reads = counting.reads;
    std::uint64_t const bytesRead = counting.bytesRead;
    zipio::ReadAhead headers(reader->source(), bytes.size(), spans);
    for (zipio::DirectoryRecord const& record : records) {
        zipio::StoredEntry stored;
        EXPECT_EQ(static_cast<int>(reader->readStoredEntry(record, headers, stored)), static_cast<int>(Failure::None));
        // A length of 0 would mean that the entry cannot be carried over as it stands, and the
        // cost measured would then be of something else.
        EXPECT_NE(stored.wholeLength, 0u) << record.name;
    }
    return {counting.reads - reads, counting.bytesRead - bytesRead};
}

} // namespace

TEST(ZipEngine, TheCarryOverReadsTheLocalHeadersAndDescriptorsButNotTheData) {
    // Small entries, some with data descriptors: runs of them in one read each.
    std::vector<HandBuiltEntry> small;
    for (int i = 0; i < 3000; ++i) {
        small.push_back(HandBuiltEntry{"small/" + std::to_string(i), "data " + std::to_string(i)});
        small.back().dataDescriptor = i % 3 == 0;
    }
    std::string const many = test::handBuiltArchive(small);
    auto const [manyReads, manyBytes] = carryOverCost(many);
    EXPECT_LE(manyReads, many.size() / (64 * 1024) + 2);
    // About the entries before the directory, a header read twice where a run ends in it.
    EXPECT_LE(manyBytes, many.find("PK\x01\x02") + 1024);
    // Large entries, one with a data descriptor: each header, and the descriptor with the header
    // after it, in a read of its own, none of the data.
    std::vector<HandBuiltEntry> large;
    for (int i = 0; i < 8; ++i)
        large.push_back(HandBuiltEntry{"large/" + std::to_string(i), std::string(300000, static_cast<char>('a' + i))});
    large[3].dataDescriptor = true;
    auto const [largeReads, largeBytes] = carryOverCost(test::handBuiltArchive(large));
    EXPECT_LE(largeReads, 9u);
    // 128 bytes for each of nine reads leaves room for names and descriptors, but is far too
    // little for any of the 300,000-byte contents.
    EXPECT_LE(largeBytes, 9u * 128);
}

TEST(ZipEngine, TheCraftedArchivesReadEntryByEntryButTheirEntriesShareBytes) {
    // Each entry agrees with its local header and reads whole, its CRC-32 checked: only the
    // layout tells these archives from valid ones.
    struct Case {
        char const* what;
        test::CraftedArchive archive;
        // What the layout check must say. Reading entry by entry must succeed for all the cases,
        // so that has no field.
        Failure layout;
    };
    // A quoted overlap of one part has no other header to quote, so it is an ordinary archive and
    // shows that the check does not object to the way these archives are built.
    Case const cases[] = {
        {"quoted overlap", test::quotedOverlap(40, 1u << 20), Failure::OverlappingEntries},
        {"quoted overlap of one part, which quotes nothing", test::quotedOverlap(1, 1u << 20), Failure::None},
        {"an entry inside another", test::entryInsideAnother(), Failure::OverlappingEntries},
        {"an entry running into the directory", test::entryRunningIntoTheDirectory(), Failure::OverlappingEntries},
        {"a header listed twice", test::headerListedTwice(), Failure::OverlappingEntries},
    };
    for (Case const& c : cases) {
        EngineRead const read = readWithEngine(c.archive.bytes);
        EXPECT_EQ(static_cast<int>(read.failure), static_cast<int>(Failure::None)) << c.what;
        std::uint64_t inflated = 0;
        for (auto const& [name, data] : read.entries)
            inflated += data.size();
        // Both records lead to one local header and so carry its name. The map keeps them as one
        // entry, and the sum would count the data once.
        if (std::string(c.what) != "a header listed twice") {
            EXPECT_EQ(inflated, c.archive.inflatedSize) << c.what;
        }
        EXPECT_EQ(static_cast<int>(layoutFailure(c.archive.bytes)), static_cast<int>(c.layout)) << c.what;
    }
    // Forty parts of a mebibyte each and the headers they quote, from some 6 KB.
    test::CraftedArchive const bomb = test::quotedOverlap(40, 1u << 20);
    EXPECT_LT(bomb.bytes.size(), 8000u);
    // The contents alone make exactly 40 MiB, so a strictly greater size shows that the quoted
    // headers are part of what the entries inflate to.
    EXPECT_GT(bomb.inflatedSize, 40u << 20);
}

TEST(ZipEngine, ASourceThatFailsGivesIo) {
    std::string const deflated = deflatedArchive(std::string(20000, 'x'));
    std::string const plain = twoEntries();
    struct Case {
        char const* what;
        // A reference, so the archives above have to outlive the table.
        std::string const& archive;
        std::size_t failAt;
    };
    // Each position lies a little inside the part it names: stored data starts at 40 + 35 = 75 and
    // the fault is at 76, deflated data starts at 35 and the fault is at 40. An earlier read that
    // happens to cover the position may meet it first; the reason must be Io either way.
    Case const cases[] = {
        {"the end record", plain, endAt(plain) + 2},
        {"the directory", plain, directoryAt + 2},
        {"a local header", plain, secondLocal + 2},
        {"stored data", plain, secondLocal + 36},
        {"deflated data", deflated, 40},
    };
    for (Case const& c : cases)
        EXPECT_EQ(static_cast<int>(readFailingAt(c.archive, c.failAt)), static_cast<int>(Failure::Io)) << c.what;
}

namespace {

// The general-purpose flags that the writer gives an entry of this name.
std::uint16_t writtenFlags(std::string const& name) {
    std::ostringstream out;
    zipio::ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
    zipio::EntryHeader header;
    header.name = name;
    EXPECT_TRUE(writer.openEntry(header, -1));
    EXPECT_TRUE(writer.closeEntry());
    EXPECT_TRUE(writer.close());
    std::string const bytes = out.str();
    // The entry is the first in the stream, so its local header starts at 0 and its flags stand at
    // 6. The record has them at 8.
    std::uint16_t const local = static_cast<std::uint8_t>(bytes[6]) | static_cast<std::uint8_t>(bytes[7]) << 8;
    std::size_t const record = bytes.find("PK\x01\x02");
    std::uint16_t const central =
        static_cast<std::uint8_t>(bytes[record + 8]) | static_cast<std::uint8_t>(bytes[record + 9]) << 8;
    // Readers may trust either header, so the flags must not differ between them.
    EXPECT_EQ(local, central) << name;
    return local;
}

} // namespace

TEST(ZipEngine, TheUtf8FlagIsSetForValidUtf8BeyondAsciiOnly) {
    struct Case {
        char const* what;
        std::string name;
        bool flagged;
        // The classification is checked next to the flag: ASCII and invalid names are both
        // unflagged, but for different reasons.
        detail::Utf8Class utf8;
    };
    // The three overlong forms would all decode to 0x2F, a slash, which UTF-8 allows only as a
    // single byte. ED A0 80 and ED BF BF are the first and last surrogates, U+D800 and U+DFFF. F4
    // 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 would be the one after it.
    Case const cases[] = {
        {"ASCII", "word/document.xml", false, detail::Utf8Class::Ascii},
        {"é", "caf\xC3\xA9.xml", true, detail::Utf8Class::BeyondAscii},
        {"CJK", "\xE6\x96\x87\xE6\xA1\xA3.xml", true, detail::Utf8Class::BeyondAscii},
        {"beyond the BMP", "\xF0\x9F\x98\x80.xml", true, detail::Utf8Class::BeyondAscii},
        {"Latin-1 \\xE9", "caf\xE9.xml", false, detail::Utf8Class::Invalid},
        {"overlong \\xC0\\xAF", "a\xC0\xAF.xml", false, detail::Utf8Class::Invalid},
        {"overlong three bytes \\xE0\\x80\\xAF", "a\xE0\x80\xAF.xml", false, detail::Utf8Class::Invalid},
        {"overlong four bytes \\xF0\\x80\\x80\\xAF", "a\xF0\x80\x80\xAF.xml", false, detail::Utf8Class::Invalid},
        {"surrogate \\xED\\xA0\\x80", "a\xED\xA0\x80.xml", false, detail::Utf8Class::Invalid},
        {"last surrogate \\xED\\xBF\\xBF", "a\xED\xBF\xBF.xml", false, detail::Utf8Class::Invalid},
        {"U+10FFFF \\xF4\\x8F\\xBF\\xBF", "a\xF4\x8F\xBF\xBF.xml", true, detail::Utf8Class::BeyondAscii},
        {"beyond U+10FFFF \\xF4\\x90\\x80\\x80", "a\xF4\x90\x80\x80.xml", false, detail::Utf8Class::Invalid},
        {"cut-off sequence", "caf\xC3", false, detail::Utf8Class::Invalid},
        {"continuation byte alone", "a\x80.xml", false, detail::Utf8Class::Invalid},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(detail::classifyUtf8(c.name), c.utf8) << c.what;
        EXPECT_EQ((writtenFlags(c.name) & zipio::format::utf8NameFlag) != 0, c.flagged) << c.what;
    }
}

namespace {

// A sink that fails every write from the given byte count on.
class FailingSink : public zipio::ArchiveSink {
public:
    explicit FailingSink(std::size_t limit) : limit(limit) {}
    bool write(void const*, std::size_t size) noexcept override {
        // The size counts even when the write is refused, so once the limit is passed every later
        // write fails as well. The sink does not recover, unlike OnceFailingSink.
        written += size;
        return written <= limit;
    }
    bool writeAt(std::uint64_t offset, void const*, std::size_t size) noexcept override {
        // Judged by where the bytes end, without adding to the total, since going back to patch a
        // header makes the archive no longer.
        return offset + size <= limit;
    }
    // Succeeds whatever happened before, so the writer has to have noticed the failed write
    // itself.
    bool finish() noexcept override { return true; }

private:
    std::size_t limit;
    std::size_t written = 0;
};

} // namespace

TEST(ZipEngine, TheWritersRefusals) {
    zipio::EntryHeader longName;
    // One more than the 16-bit name length can hold. The longest name that fits, 65535 bytes, is
    // tried on the same writer below.
    longName.name.assign(65536, 'n');
    {
        std::ostringstream out;
        zipio::ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
        EXPECT_FALSE(writer.openEntry(longName, -1));
        EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::NameTooLong));
        // A refused entry leaves the writer usable.
        zipio::EntryHeader fits;
        fits.name.assign(65535, 'n');
        EXPECT_TRUE(writer.openEntry(fits, -1));
        EXPECT_TRUE(writer.write("x", 1));
        EXPECT_TRUE(writer.closeEntry());
        EXPECT_TRUE(writer.close());
        // One entry and not two: the refused one left nothing in the archive.
        EXPECT_EQ(test::rawEntries(out.str()).size(), 1u);
    }
    // The local header with its name (35), the record (51) and the end record (22) alone need 108
    // bytes, so all four limits are too small. They fall at different points of the writing.
    for (std::size_t limit : {0u, 10u, 40u, 60u}) {
        zipio::ArchiveWriter writer(std::make_unique<FailingSink>(limit));
        zipio::EntryHeader header;
        header.name = "a.txt";
        // Stops at the first call that fails. Which one it is depends on the limit and on when the
        // writer hands its bytes to the sink, so only the outcome is checked.
        bool const written = writer.openEntry(header, -1) && writer.write("alpha", 5) && writer.closeEntry();
        bool const closed = written && writer.close();
        EXPECT_FALSE(closed) << limit;
        EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::Io)) << limit;
        // Failed for good.
        EXPECT_FALSE(writer.openEntry(header, -1)) << limit;
        EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::Io)) << limit;
    }
}

TEST(ZipEngine, AFailureOfTheSinkEndsTheWriterEvenWhenTheSinkRecovers) {
    // Fails the first write and lets the later ones pass. A writer that merely passed on each
    // result would succeed on the second try, with bytes missing from the archive.
    zipio::ArchiveWriter writer(std::make_unique<test::OnceFailingSink>(1));
    zipio::EntryHeader header;
    header.name = "a.txt";
    header.method = zipio::format::stored;
    // A stored entry's header goes to the sink as the entry opens, so the failure shows in this
    // call already.
    EXPECT_FALSE(writer.openEntry(header, 0));
    EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::Io));
    EXPECT_FALSE(writer.openEntry(header, 0));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(static_cast<int>(writer.failure()), static_cast<int>(Failure::Io));
}

TEST(ZipEngine, TheWritersRecordsReadBack) {
    // Each field the writer emits, as an independent reading of the bytes sees it.
    std::ostringstream out;
    out << "prefix";
    // The second argument tells the writer how many bytes the stream already holds. The offsets in
    // its records count from the start of the stream, not from its own first byte.
    zipio::ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out), 6);
    zipio::EntryHeader header;
    header.name = "a.txt";
    // The upper byte, 3, is the Unix host and the lower one, 20, stands for version 2.0.
    header.versionMadeBy = 0x0314;
    header.method = zipio::format::deflated;
    header.flags = zipio::format::levelFlags(9);
    // Packed as year since 1980, month and day: 44, 1 and 1, which is 1 January 2024. The time
    // 0x6000 has 12 in its hour bits and nothing else, so noon. Swapped fields would show in the
    // checks below.
    header.modifiedDate = 0x5821;
    header.modifiedTime = 0x6000;
    // The upper 16 bits are a Unix mode, 0100644 in octal: a regular file, readable by all and
    // writable by its owner.
    header.externalAttributes = 0x81A40000;
    ASSERT_TRUE(writer.openEntry(header, 9));
    ASSERT_TRUE(writer.write("alpha alpha alpha", 17));
    ASSERT_TRUE(writer.closeEntry());
    // The same header object is used again, so the date, time, version and attributes of the first
    // entry carry over to the second.
    header.name = "z.bin";
    header.method = zipio::format::stored;
    header.flags = 0;
    header.zip64 = true;
    ASSERT_TRUE(writer.openEntry(header, 0));
    ASSERT_TRUE(writer.write("stored", 6));
    ASSERT_TRUE(writer.closeEntry());
    ASSERT_TRUE(writer.close());
    // Drops the prefix so that positions in this string start at the first local header. An offset
    // stored in the archive is therefore 6 more than the index here.
    std::string const bytes = out.str().substr(6);
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    // u16 returns an unsigned value, so shifting the upper half by 16 cannot overflow a signed
    // integer.
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto const crc = static_cast<unsigned>(crc32(0, reinterpret_cast<Bytef const*>("alpha alpha alpha"), 17));
    // The first local header.
    EXPECT_EQ(u32(0), 0x04034b50u);
    EXPECT_EQ(u16(4), 20u);
    EXPECT_EQ(u16(6), 2u);
    EXPECT_EQ(u16(8), 8u);
    EXPECT_EQ(u16(10), 0x6000u);
    EXPECT_EQ(u16(12), 0x5821u);
    EXPECT_EQ(u32(14), crc);
    EXPECT_EQ(u32(22), 17u);
    EXPECT_EQ(u16(26), 5u);
    EXPECT_EQ(u16(28), 0u);
    // The first entry's header, name and compressed data, whose size is read from the header at
    // 18. It depends on zlib and so is not written down as a number.
    std::size_t const second = 30 + 5 + u32(18);
    // The second asked for zip64 fields and ended small: 2.0 and its 32-bit sizes, as its
    // record has them, the reserved bytes a padding field (alignment 1, zeros).
    EXPECT_EQ(u32(second), 0x04034b50u);
    EXPECT_EQ(u16(second + 4), 20u);
    EXPECT_EQ(u32(second + 18), 6u);
    EXPECT_EQ(u32(second + 22), 6u);
    // Four bytes of id and size and 16 of content, the room that a zip64 field with two sizes
    // would have taken.
    EXPECT_EQ(u16(second + 28), 20u);
    EXPECT_EQ(u16(second + 30 + 5), 0xa11eu);
    // Two bytes of alignment and 14 zeros, which fill the 16 exactly.
    EXPECT_EQ(u16(second + 30 + 5 + 2), 16u);
    EXPECT_EQ(u16(second + 30 + 5 + 4), 1u);
    EXPECT_EQ(bytes.substr(second + 30 + 5 + 6, 14), std::string(14, '\0'));
    // The records: version, flags, attributes, offsets counted in the stream (after "prefix").
    std::size_t const first = bytes.find("PK\x01\x02");
    EXPECT_EQ(u16(first + 4), 0x0314u);
    EXPECT_EQ(u16(first + 6), 20u);
    EXPECT_EQ(u32(first + 16), crc);
    EXPECT_EQ(u32(first + 38), 0x81A40000u);
    EXPECT_EQ(u32(first + 42), 6u);
    std::size_t const next = first + 46 + 5;
    EXPECT_EQ(u16(next + 6), 20u);
    EXPECT_EQ(u32(next + 20), 6u);
    EXPECT_EQ(u32(next + 24), 6u);
    // The padding stands in the local header alone; the record needs no extra field, as its sizes
    // fit in 32 bits.
    EXPECT_EQ(u16(next + 30), 0u);
    EXPECT_EQ(u32(next + 42), 6u + second);
    std::size_t const end = bytes.size() - 22;
    EXPECT_EQ(u32(end), 0x06054b50u);
    EXPECT_EQ(u16(end + 8), 2u);
    EXPECT_EQ(u16(end + 10), 2u);
    // The directory reaches from its first record right up to the end record, so its size is the
    // distance between them.
    EXPECT_EQ(u32(end + 12), end - first);
    EXPECT_EQ(u32(end + 16), 6u + first);
    // Read back from the stream as a whole, prefix and all.
    EngineRead const read = readWithEngine(out.str());
    EXPECT_EQ(static_cast<int>(read.failure), static_cast<int>(Failure::None));
    EXPECT_EQ(read.entries.at("a.txt"), "alpha alpha alpha");
    EXPECT_EQ(read.entries.at("z.bin"), "stored");
}

TEST(ZipEngine, LevelFlagsAndDatesBothWays) {
    struct Level {
        int level;
        std::uint16_t flags;
        // The level read back from the flags, which is not the one written in all rows: two bits
        // cannot tell 8 from 9 or 0 from 6.
        int readAs;
    };
    // Level -1, zlib's default, leaves the bits clear and reads back as 6. Level 8 sets the same
    // bit as 9 and reads back as 9, so the way back gives the level the flags stand for.
    Level const levels[] = {{-1, 0, 6}, {0, 0, 6}, {1, 6, 1}, {2, 4, 2}, {6, 0, 6}, {8, 2, 9}, {9, 2, 9}};
    for (Level const& l : levels) {
        EXPECT_EQ(zipio::format::levelFlags(l.level), l.flags) << l.level;
        EXPECT_EQ(zipio::format::levelOfFlags(l.flags), l.readAs) << l.level;
    }
    zipio::format::DateFields date;
    // The second is even because the format stores seconds in steps of two; 59 could not come back
    // as it was.
    date.year = 2024, date.month = 5, date.day = 30, date.hour = 23, date.minute = 59, date.second = 58;
    std::uint32_t const stamp = zipio::format::toMsDos(date);
    // The stamp has the date in its upper half and the time in its lower one, and the second cast
    // drops the upper half.
    zipio::format::DateFields const back =
        zipio::format::fromMsDos(static_cast<std::uint16_t>(stamp >> 16), static_cast<std::uint16_t>(stamp));
    EXPECT_EQ(back.year, 2024u);
    EXPECT_EQ(back.month, 5u);
    EXPECT_EQ(back.day, 30u);
    EXPECT_EQ(back.hour, 23u);
    EXPECT_EQ(back.minute, 59u);
    EXPECT_EQ(back.second, 58u);
    // The date half 0x0021 is year 0, month 1 (1 << 5) and day 1, the earliest date the format can
    // express, with the time at 0.
    EXPECT_EQ(zipio::format::toMsDos(zipio::format::DateFields()), 0x00210000u); // 1 January 1980
}
