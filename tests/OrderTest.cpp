// The order of the entries that a commit writes, and the agreement of each entry's local header
// with its central record. In ReadWrite the new archive keeps the source's order: a rewritten
// part in its own place (also one deleted and created again under its name), new parts after
// the source's entries in the order their entries were completed. Entries whose size was known
// only at their end carry the same sizes in both records.
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/StreamSource.h>
#include <opc/zipio/StreamSink.h>
#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "HeaderAgreement.h"
#include "PackageHelpers.h"
#include "RawEntries.h"
#include "TempDir.h"

#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

using Names = std::vector<std::string>;
using Parts = std::map<std::u16string, std::string>;

// Not in key order, the content types in the middle, as producers of spreadsheets write them.
std::vector<test::ArchiveEntry> const sourceEntries{
    {"docProps/app.xml", "<Properties/>"},
    {"[Content_Types].xml", test::contentTypesXml()},
    {"xl/workbook.xml", "<workbook/>"},
    {"xl/sharedStrings.xml", "<sst count=\"1\"><si><t>one</t></si></sst>", 0},
    {"xl/worksheets/sheet1.xml", std::string(3000, 'r')},
    {"_rels/.rels", "<Relationships/>"},
};

std::string const source = test::buildArchive(sourceEntries);

Names sourceNames() {
    Names names;
    for (test::ArchiveEntry const& entry : sourceEntries)
        names.push_back(entry.name);
    return names;
}

Names namesOf(std::string const& archive) {
    Names names;
    for (test::RawEntry const& entry : test::rawEntries(archive))
        names.push_back(entry.name);
    return names;
}

IPhysicalPart* findPart(IPhysicalPackage& package, std::u16string const& name) {
    for (IPhysicalPart* part : package.getParts())
        if (part->getName() == name)
            return part;
    return nullptr;
}

// One change of the package open in ReadWrite, and what it does to the expected parts.
struct Step {
    enum Kind { Rewrite, Add, Delete } kind;
    std::u16string name;
    std::string bytes;
};

struct Case {
    char const* what;
    std::vector<Step> steps;
    Names order;
};

Names without(Names names, std::string const& name) {
    names.erase(std::find(names.begin(), names.end(), name));
    return names;
}

Names with(Names names, std::initializer_list<std::string> added) {
    names.insert(names.end(), added);
    return names;
}

std::vector<Case> const cases{
    {"the first part rewritten", {{Step::Rewrite, u"/docProps/app.xml", "<Properties>new</Properties>"}}, sourceNames()},
    {"a middle part rewritten with the same bytes",
     {{Step::Rewrite, u"/xl/sharedStrings.xml", sourceEntries[3].data}},
     sourceNames()},
    {"the last part rewritten", {{Step::Rewrite, u"/_rels/.rels", "<Relationships>new</Relationships>"}}, sourceNames()},
    {"the content types rewritten", {{Step::Rewrite, u"/[Content_Types].xml", test::contentTypesXml()}}, sourceNames()},
    {"every part rewritten, the last first",
     {{Step::Rewrite, u"/_rels/.rels", "6"},
      {Step::Rewrite, u"/xl/worksheets/sheet1.xml", "5"},
      {Step::Rewrite, u"/xl/sharedStrings.xml", "4"},
      {Step::Rewrite, u"/xl/workbook.xml", "3"},
      {Step::Rewrite, u"/[Content_Types].xml", "2"},
      {Step::Rewrite, u"/docProps/app.xml", "1"}},
     sourceNames()},
    // After the source's entries, in the order they were written, not in key order.
    {"two parts added",
     {{Step::Add, u"/xl/worksheets/sheet2.xml", "<sheet2/>"}, {Step::Add, u"/docProps/core.xml", "<core/>"}},
     with(sourceNames(), {"xl/worksheets/sheet2.xml", "docProps/core.xml"})},
    {"a part deleted, one rewritten and one added",
     {{Step::Delete, u"/xl/workbook.xml", ""},
      {Step::Add, u"/a.xml", "<a/>"},
      {Step::Rewrite, u"/xl/worksheets/sheet1.xml", "<sheet/>"}},
     with(without(sourceNames(), "xl/workbook.xml"), {"a.xml"})},
    {"the first part deleted", {{Step::Delete, u"/docProps/app.xml", ""}}, without(sourceNames(), "docProps/app.xml")},
    // Deleted and made again under its name (as a part given new settings is): a rewrite.
    {"a middle part deleted and created again",
     {{Step::Delete, u"/xl/workbook.xml", ""}, {Step::Add, u"/xl/workbook.xml", "<workbook>new</workbook>"}},
     sourceNames()},
    {"the content types deleted and created again, a part added before",
     {{Step::Add, u"/a.xml", "<a/>"},
      {Step::Delete, u"/[Content_Types].xml", ""},
      {Step::Add, u"/[Content_Types].xml", test::contentTypesXml()}},
     with(sourceNames(), {"a.xml"})},
};

Parts expectedParts(Case const& c) {
    Parts parts = test::readPackageBytes(source);
    for (Step const& step : c.steps) {
        if (step.kind == Step::Delete)
            parts.erase(step.name);
        else
            parts[step.name] = step.bytes;
    }
    return parts;
}

// Applies the steps, closing each stream after its bytes, so that the entries are completed in
// the order of the steps with cached streams too.
void apply(IPhysicalPackage& package, std::vector<Step> const& steps) {
    for (Step const& step : steps) {
        switch (step.kind) {
        case Step::Rewrite: {
            IPhysicalOutputStream& stream = step.name == u"/[Content_Types].xml"
                                                ? *package.getContentTypeOutputStream()
                                                : *findPart(package, step.name)->getOutputStream();
            test::writeAll(stream, step.bytes);
            stream.close();
            break;
        }
        case Step::Add: {
            IPhysicalOutputStream& stream = *package.createPart(step.name, u"", ZipPartInfo())->getOutputStream();
            test::writeAll(stream, step.bytes);
            stream.close();
            break;
        }
        case Step::Delete:
            package.deletePart(step.name);
            break;
        }
    }
}

// The stored bytes of every entry the steps leave alone are the source's.
void expectUntouchedEntriesAsStored(Case const& c, std::string const& after, std::string const& label) {
    std::vector<test::RawEntry> const now = test::rawEntries(after);
    for (test::RawEntry const& old : test::rawEntries(source)) {
        bool const touched = std::any_of(c.steps.begin(), c.steps.end(),
                                         [&](Step const& step) { return toString(old.name, true) == step.name.substr(1); });
        if (touched)
            continue;
        auto const found = std::find_if(now.begin(), now.end(), [&](auto const& e) { return e.name == old.name; });
        ASSERT_NE(found, now.end()) << label << ": " << old.name;
        EXPECT_EQ(*found, old) << label << ": " << old.name;
    }
}

} // namespace

TEST(SourceOrder, AReadWriteCommitKeepsTheSourcesOrderOnAPathAndOnStreams) {
    for (Case const& c : cases) {
        for (bool cached : {false, true}) {
            std::string const label = std::string(c.what) + (cached ? ", cached" : ", plain");
            test::TempDir dir;
            test::writeFile(dir.path("p.xlsx"), source);
            {
                ZipPhysicalPackage zip(dir.upath("p.xlsx"), cached);
                IPhysicalPackage& api = zip;
                api.open(ReadWrite);
                apply(api, c.steps);
                api.close(false);
            }
            std::string const onPath = test::readFile(dir.path("p.xlsx"));
            EXPECT_EQ(namesOf(onPath), c.order) << label;
            EXPECT_EQ(test::readPackageBytes(onPath), expectedParts(c)) << label;
            expectUntouchedEntriesAsStored(c, onPath, label);
            EXPECT_EQ(test::headerDisagreements(onPath), Names{}) << label;
            EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.xlsx"));
            // Neither the new archive nor the spool stays behind.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1) << label;

            std::istringstream in(source);
            std::ostringstream out;
            {
                ZipPhysicalPackage zip(in, out, cached);
                IPhysicalPackage& api = zip;
                api.open(ReadWrite);
                apply(api, c.steps);
                api.close(false);
            }
            EXPECT_TRUE(out.str() == onPath) << label << ": the same archive on streams";
        }
    }
}

TEST(SourceOrder, NewPartsFollowInTheOrderTheirEntriesWereCompleted) {
    // Cached streams closed in the reverse order of their creation; one part never written, so
    // that the commit completes it last.
    test::TempDir dir;
    test::writeFile(dir.path("p.xlsx"), source);
    {
        ZipPhysicalPackage zip(dir.upath("p.xlsx"), true);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        std::vector<IPhysicalOutputStream*> streams;
        for (std::u16string const name : {u"/n1.xml", u"/n2.xml", u"/n3.xml"}) {
            streams.push_back(api.createPart(name, u"", ZipPartInfo())->getOutputStream());
            test::writeAll(*streams.back(), "<n/>");
        }
        api.createPart(u"/n0.xml", u"", ZipPartInfo());
        test::writeAll(*findPart(api, u"/xl/workbook.xml")->getOutputStream(), "<workbook>new</workbook>");
        for (auto stream = streams.rbegin(); stream != streams.rend(); ++stream)
            (*stream)->close();
        api.close(false);
    }
    EXPECT_EQ(namesOf(test::readFile(dir.path("p.xlsx"))), with(sourceNames(), {"n3.xml", "n2.xml", "n1.xml", "n0.xml"}));
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.xlsx"));
}

TEST(SourceOrder, WriteModeKeepsTheOrderOfCompletion) {
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/z.xml", u"", ZipPartInfo())->getOutputStream(), "<z/>");
        test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(), "<a/>");
        test::writeAll(*api.getContentTypeOutputStream(), test::contentTypesXml());
        api.close(false);
    }
    EXPECT_EQ(namesOf(out.str()), (Names{"z.xml", "a.xml", "[Content_Types].xml"}));
}

namespace {

// Both records of one entry as the bytes hold them.
struct Records {
    std::uint16_t localNeeded;
    std::uint32_t localCompressed;
    std::uint16_t localExtraTag;
    std::uint16_t centralNeeded;
    std::uint32_t centralCompressed;
    std::uint16_t centralExtraLength;
};

std::uint32_t little(std::string const& bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t k = width; k-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

Records recordsOf(std::string const& archive, std::string const& name) {
    std::size_t const end = archive.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = little(archive, end + 16, 4);
    for (std::uint32_t i = 0, count = little(archive, end + 10, 2); i < count; ++i) {
        std::size_t const nameLength = little(archive, at + 28, 2);
        if (archive.compare(at + 46, nameLength, name) == 0) {
            std::size_t const local = little(archive, at + 42, 4);
            Records records{};
            records.localNeeded = static_cast<std::uint16_t>(little(archive, local + 4, 2));
            records.localCompressed = little(archive, local + 18, 4);
            if (little(archive, local + 28, 2) != 0)
                records.localExtraTag = static_cast<std::uint16_t>(little(archive, local + 30 + nameLength, 2));
            records.centralNeeded = static_cast<std::uint16_t>(little(archive, at + 6, 2));
            records.centralCompressed = little(archive, at + 20, 4);
            records.centralExtraLength = static_cast<std::uint16_t>(little(archive, at + 30, 2));
            return records;
        }
        at += 46 + nameLength + little(archive, at + 30, 2) + little(archive, at + 32, 2);
    }
    ADD_FAILURE() << "no entry " << name;
    return Records{};
}

} // namespace

TEST(HeaderAgreement, PartsThatReservedZip64FieldsAndEndedSmallHold32BitSizesInBothRecords) {
    // zip64 asked for, as for a part read from a pipe past the read-ahead: the size is known at
    // its end only. In Write and in ReadWrite, with plain and cached streams.
    std::string const text(100000, 'q');
    struct Written {
        char const* what;
        OpenMode mode;
        bool cached;
    };
    for (Written const& w : {Written{"Write, plain", Write, false}, Written{"Write, cached", Write, true},
                             Written{"ReadWrite, plain", ReadWrite, false},
                             Written{"ReadWrite, cached", ReadWrite, true}}) {
        test::TempDir dir;
        if (w.mode == ReadWrite)
            test::writeFile(dir.path("p.xlsx"), source);
        {
            ZipPhysicalPackage zip(dir.upath("p.xlsx"), w.cached);
            IPhysicalPackage& api = zip;
            api.open(w.mode);
            if (w.mode == Write)
                test::writeAll(*api.getContentTypeOutputStream(), test::contentTypesXml());
            else
                test::writeAll(*findPart(api, u"/xl/worksheets/sheet1.xml")->getOutputStream(), text);
            test::writeAll(*api.createPart(u"/deflated.xml", u"", ZipPartInfo(Normal, 0, 0, true))->getOutputStream(),
                           text);
            test::writeAll(*api.createPart(u"/stored.bin", u"", ZipPartInfo(None, 0, 0, true))->getOutputStream(),
                           "stored");
            api.createPart(u"/empty.xml", u"", ZipPartInfo(Normal, 0, 0, true));
            api.close(false);
        }
        std::string const archive = test::readFile(dir.path("p.xlsx"));
        EXPECT_EQ(test::headerDisagreements(archive), Names{}) << w.what;
        for (std::string const name : {"deflated.xml", "stored.bin", "empty.xml"}) {
            Records const r = recordsOf(archive, name);
            EXPECT_EQ(r.localNeeded, 20) << w.what << ": " << name;
            EXPECT_EQ(r.centralNeeded, 20) << w.what << ": " << name;
            EXPECT_NE(r.localCompressed, zipio::format::zip64Marker32) << w.what << ": " << name;
            EXPECT_EQ(r.localCompressed, r.centralCompressed) << w.what << ": " << name;
            EXPECT_NE(r.localExtraTag, zipio::format::zip64ExtraTag) << w.what << ": " << name;
            EXPECT_EQ(r.centralExtraLength, 0) << w.what << ": " << name;
        }
        EXPECT_EQ(test::readPackageFile(dir.path("p.xlsx")).at(u"/deflated.xml"), text) << w.what;
        EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.xlsx"));
    }
}

TEST(HeaderAgreement, AnEntryThatNeedsZip64HasItsSizesInZip64FieldsInBothRecords) {
    // Raw data that stands for 5 GiB deflated to a few bytes: only the uncompressed size needs
    // zip64, and both records defer both sizes to their zip64 fields, as the local one must.
    std::ostringstream out;
    zipio::ArchiveWriter writer(std::make_unique<zipio::StreamSink>(out));
    zipio::EntryHeader header;
    header.name = "huge.bin";
    header.method = zipio::format::deflated;
    header.zip64 = true;
    std::uint64_t const huge = std::uint64_t(5) << 30;
    ASSERT_TRUE(writer.openRawEntry(header));
    ASSERT_TRUE(writer.write("\x03\x00", 2));
    ASSERT_TRUE(writer.closeRawEntry(0x12345678, huge, false));
    header.name = "small.bin";
    header.zip64 = false;
    ASSERT_TRUE(writer.openEntry(header, 6));
    ASSERT_TRUE(writer.write("small", 5));
    ASSERT_TRUE(writer.closeEntry());
    ASSERT_TRUE(writer.close());
    std::string const archive = out.str();
    EXPECT_EQ(test::headerDisagreements(archive), Names{});
    Records const r = recordsOf(archive, "huge.bin");
    EXPECT_EQ(r.localNeeded, 45);
    EXPECT_EQ(r.centralNeeded, 45);
    EXPECT_EQ(r.localCompressed, zipio::format::zip64Marker32);
    EXPECT_EQ(r.centralCompressed, zipio::format::zip64Marker32);
    EXPECT_EQ(r.centralExtraLength, 4 + 16);
    Records const small = recordsOf(archive, "small.bin");
    EXPECT_EQ(small.localNeeded, 20);
    EXPECT_EQ(small.centralExtraLength, 0);

    // The reader takes both sizes from the zip64 field, also the one that would fit; and it
    // holds the local header to them.
    std::istringstream in(archive);
    auto reader = zipio::ArchiveReader::open(std::make_unique<zipio::StreamSource>(in));
    ASSERT_EQ(static_cast<int>(reader->failure()), static_cast<int>(zipio::Failure::None));
    auto directory = reader->readDirectory();
    ASSERT_TRUE(directory);
    zipio::DirectoryRecord record;
    ASSERT_EQ(directory->next(record), zipio::CentralDirectory::Step::Record);
    EXPECT_EQ(record.compressedSize, 2u);
    EXPECT_EQ(record.uncompressedSize, huge);
    zipio::StoredEntry stored;
    EXPECT_EQ(static_cast<int>(reader->readStoredEntry(record, reader->source(), stored)),
              static_cast<int>(zipio::Failure::None));
}

#ifndef _WIN32
TEST(SourceOrder, AFullDiskWhileARewrittenPartIsCopiedIntoPlaceLeavesThePackageAndARetrySucceeds) {
    // Incompressible parts, stored: the spool (the rewritten part) fits under the limit, the
    // new archive does not get past the rewritten part, which follows the first.
    std::mt19937 random(24);
    auto const noise = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    };
    std::string const before = test::buildArchive({{"[Content_Types].xml", test::contentTypesXml()},
                                                   {"first.bin", noise(400000), 0},
                                                   {"rewritten.bin", noise(1000), 0},
                                                   {"last.xml", "<last/>"}});
    std::string const replacement = noise(300000);
    test::TempDir dir;
    std::string const package = dir.path("p.xlsx");
    test::writeFile(package, before);
    boost::system::error_code cause;
    auto const commit = [&](bool full) {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        IPhysicalPart* part = findPart(api, u"/rewritten.bin");
        test::writeAll(*part->getOutputStream(), replacement);
        part->getOutputStream()->close();
        std::optional<test::FileSizeLimit> limit;
        if (full)
            limit.emplace(500000);
        try {
            api.close(false);
        } catch (Exception const& failure) {
            cause = failure.code();
            return std::string(failure.what());
        }
        return std::string();
    };
    std::string const failure = commit(true);
    EXPECT_TRUE(failure == messages::cannotWriteEntry || failure == messages::cannotCloseDestinationPackage)
        << failure;
    // The copy that the disk refused says why.
    EXPECT_EQ(cause, boost::system::errc::file_too_large) << cause.message();
    EXPECT_TRUE(test::readFile(package) == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
    // Nothing of the failed commit is in the way of the next one.
    ASSERT_EQ(commit(false), "");
    EXPECT_EQ(namesOf(test::readFile(package)), (Names{"[Content_Types].xml", "first.bin", "rewritten.bin", "last.xml"}));
    EXPECT_EQ(test::readPackageFile(package).at(u"/rewritten.bin"), replacement);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}
#endif
