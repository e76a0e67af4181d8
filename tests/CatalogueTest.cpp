// The catalogue: which entries of a source archive become parts, with which settings, and
// listing, creating and deleting parts.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace opc;
using namespace opc::interfaces;
using opc::test::ArchiveEntry;
using opc::zippackage::ZipPart;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPartInfoImpl;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

namespace {

// Builds small zip archives, opens them as packages and checks which entries come out as parts, in
// what order and with which settings. Most tests go through `Opened`, which puts a content-types
// entry before the listed ones and keeps the streams and the package together. `settingsOf` and
// `typeOf` then look behind the part interface, and `openFailureMessage` serves archives that are
// to be refused. The later tests change an open package by creating and deleting parts, and the
// last one reads archives written by other programs from disk.
ArchiveEntry const contentTypes{"[Content_Types].xml", "<Types/>"};

// An open package over an archive built from the entries (content types first).
class Opened {
public:
    // The entries come by value because the content-types entry is inserted into them. The package
    // member already refers to `in` when this body runs, so the stream has to be filled before
    // `open` reads from it.
    explicit Opened(std::vector<ArchiveEntry> entries, OpenMode mode = Read) {
        entries.insert(entries.begin(), contentTypes);
        in.str(test::buildArchive(entries));
        api().open(mode);
    }
    IPhysicalPackage& api() { return zip; }
    ZipPhysicalPackage& package() { return zip; }
    std::vector<std::u16string> names() {
        std::vector<std::u16string> result;
        for (IPhysicalPart* part : api().getParts())
            result.push_back(part->getName());
        return result;
    }
    // Names are compared exactly, case included, so `/P1.xml` and `/p1.xml` are different parts.
    // The result is null when no listed part has the name; the content-types part is not listed
    // and cannot be found here.
    IPhysicalPart* part(std::u16string const& name) {
        for (IPhysicalPart* part : api().getParts())
            if (part->getName() == name)
                return part;
        return nullptr;
    }

private:
    // Both streams are declared before the package because it is built on references to them:
    // members are constructed in this order and destroyed in reverse, so the streams outlive it.
    std::istringstream in;
    std::ostringstream out;
    ZipPhysicalPackage zip{in, out, false};
};

// Neither cast is checked at run time: the part must come from a zip package, and its info must
// hold a `ZipPartInfoImpl` under this key. The settings are returned by reference, not as a copy,
// which lets a test compare their address.
ZipPartInfoImpl const& settingsOf(IPhysicalPart* part) {
    return *static_cast<ZipPartInfoImpl*>(static_cast<ZipPart*>(part)->getPartInfo().getExtraInfo(u"zipinfo"));
}

CompressionType typeOf(IPhysicalPart* part) {
    return static_cast<ZipPart*>(part)->getPartInfo().getCompressionType();
}

// Opens the archive, with the method of one entry overwritten when a name is given.
std::string openFailureMessage(std::vector<ArchiveEntry> entries, std::pair<std::string, int> method = {}) {
    entries.insert(entries.begin(), contentTypes);
    std::string archive = test::buildArchive(entries);
    // In a zip archive the method is a two-byte field that stands twice: at offset 8 of the
    // entry's local header and at offset 10 of its central directory header. Both are overwritten
    // so that they agree.
    if (!method.first.empty())
        test::patchEntryField(archive, method.first, 8, 10, static_cast<std::uint32_t>(method.second), 2);
    std::istringstream in(archive);
    ZipPhysicalPackage zip(in);
    try {
        static_cast<IPhysicalPackage&>(zip).open(Read);
    } catch (Exception const& failure) {
        // Checked here so that each refused archive also shows that a failed open leaves the
        // package closed and empty, even if good entries came before the bad one.
        EXPECT_FALSE(Probe::isOpen(zip));
        EXPECT_EQ(Probe::originalPartCount(zip), 0u);
        return failure.what();
    }
    return "opened";
}

// A part info that does not come from the zip package: it answers null for every extra-info key,
// so a package given one can learn no zip settings from it, only the compression type and the
// growth hint.
class ForeignInfo : public IPhysicalPartInfo {
public:
    explicit ForeignInfo(CompressionType type) : type(type) {}
    CompressionType getCompressionType() const override { return type; }
    std::uint64_t getGrowthHint() const override { return 0; }
    void* getExtraInfo(std::u16string const&) const override { return nullptr; }

private:
    CompressionType type;
};

} // namespace

TEST(Catalogue, CompressionFromMethodAndFlags) {
    Opened opened({{"stored.xml", "s", 0, 0},
                   {"normal.xml", "n", 8, -1},
                   {"fast.xml", "f", 8, 1},
                   {"best.xml", "b", 8, 9},
                   {"small.xml", "m", 8, 2}});
    struct Case {
        std::u16string name;
        CompressionType type;
        int method, level;
    };
    // An archive does not record a level as such; deflate leaves only a hint in the entry's flags,
    // from which 1, 2, 6 or 9 is recovered here. Only level 1 counts as `Fast`; 2 and 9 are
    // reported as `Normal` but keep their level. A stored entry reports level 6, although it was
    // built with 0.
    Case const cases[] = {{u"/stored.xml", None, 0, 6}, {u"/normal.xml", Normal, 8, 6}, {u"/fast.xml", Fast, 8, 1},
                          {u"/best.xml", Normal, 8, 9}, {u"/small.xml", Normal, 8, 2}};
    for (Case const& c : cases) {
        IPhysicalPart* part = opened.part(c.name);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(typeOf(part), c.type);
        EXPECT_EQ(settingsOf(part).getMethod(), c.method);
        EXPECT_EQ(settingsOf(part).getLevel(), c.level);
        // Parts read from an archive have an empty content type at this layer; only a part made by
        // `createPart` carries the one it was given.
        EXPECT_EQ(part->getContentType(), u"");
    }
}

TEST(Catalogue, OnlyATrailingSlashOrTheDirectoryAttributeMarksAFolder) {
    // Unix hosts keep the file mode in the upper 16 bits of the external attributes: octal 100644,
    // a regular file, becomes 0x81A40000. The folder value below sets the directory mode and the
    // DOS directory bit 0x10 as well, so it carries both marks.
    constexpr unsigned long unixFile = 0100644ul << 16;
    constexpr unsigned long unixFolder = 040755ul << 16 | 0x10;
    struct Case {
        char const* name;
        unsigned long host;
        unsigned long attributes;
        bool part;
    };
    // On the MS-DOS host bit 0x10 decides, whatever else is set: 0x30 is 0x20 plus 0x10 and marks
    // a folder, while 0xFFFFFFEF has every bit except 0x10 and stays a part. A trailing slash
    // marks a folder on both hosts, whatever the attributes. An entry with an empty name gives no
    // part either.
    Case const cases[] = {
        {"docs/", test::unixHost, 0, false},
        {"docs", test::unixHost, 0, true},
        {"unix.xml", test::unixHost, unixFile, true},
        {"unix-folder/", test::unixHost, unixFolder, false},
        // Other hosts may keep other bits in the low byte: their attributes are not consulted.
        {"unix-folder-without-slash", test::unixHost, unixFolder, true},
        {"dosdir", test::msDosHost, 0x10, false},
        {"dosdir-archived", test::msDosHost, 0x30, false},
        {"dos/", test::msDosHost, 0x20, false},
        {"dos-slash/", test::msDosHost, 0, false},
        {"read-only.xml", test::msDosHost, 0x01, true},
        {"hidden.xml", test::msDosHost, 0x02, true},
        {"word/document.xml", test::msDosHost, 0x02, true},
        {"system.xml", test::msDosHost, 0x04, true},
        {"label", test::msDosHost, 0x08, true},
        {"archived.xml", test::msDosHost, 0x20, true},
        {"every-bit-but-the-folder.xml", test::msDosHost, 0xFFFFFFEF, true},
        {"", test::unixHost, 0, false},
        {"", test::msDosHost, 0, false},
    };
    for (Case const& c : cases) {
        Opened opened({{c.name, "data", 0, 0, c.host, 0, c.attributes}});
        std::vector<std::u16string> const expected =
            c.part ? std::vector<std::u16string>{u"/" + toString(c.name, true)} : std::vector<std::u16string>{};
        EXPECT_EQ(opened.names(), expected) << c.name << " " << c.attributes;
    }
    // The content types of a hidden entry are found.
    std::istringstream hidden(test::buildArchive({{"[Content_Types].xml", "<Types/>", 0, 0, test::msDosHost, 0, 0x02}}));
    // Opened without the helper, which would put its own content-types entry, without the hidden
    // attribute, in front of this one.
    ZipPhysicalPackage zip(hidden);
    IPhysicalPackage& api = zip;
    api.open(Read);
    EXPECT_EQ(test::readAll(*api.getContentTypeInputStream()), "<Types/>");
}

TEST(Catalogue, TheTrashIsSkipped) {
    // Only a `[trash]` folder at the root, in exactly this case, is left out. The same folder
    // deeper down or with a capital letter holds ordinary parts.
    Opened opened({
        {"[trash]/old.xml", "t"},
        {"word/[trash]/old.xml", "kept"},
        {"[Trash]/old.xml", "kept"},
    });
    EXPECT_EQ(opened.names(), (std::vector<std::u16string>{u"/[Trash]/old.xml", u"/word/[trash]/old.xml"}));
}

TEST(Catalogue, RejectedEntriesAndTheOrderOfTheChecks) {
    char const* const slash = messages::entryNameWithLeadingSlash;
    // The valid `a.xml` does not save the archive: one entry with an unsupported method refuses
    // the whole package.
    EXPECT_EQ(openFailureMessage({{"a.xml", "a"}, {"b.xml", "b", 0, 0}}, {"b.xml", 12}), messages::unsupportedMethod);
    EXPECT_EQ(openFailureMessage({{"d.xml", "d", 0, 0}}, {"d.xml", 9}), messages::unsupportedMethod);
    EXPECT_EQ(openFailureMessage({{"/x.xml", "x"}}), slash);
    // A folder entry would otherwise be skipped silently, so this failure shows that the leading
    // slash is checked before folders are dropped.
    EXPECT_EQ(openFailureMessage({{"/docs/", "", 0, 0, test::unixHost}}), slash);
    // This entry breaks both rules, and the method is the one reported: the method is checked
    // before the name.
    EXPECT_EQ(openFailureMessage({{"/b.xml", "b", 0, 0}}, {"/b.xml", 12}), messages::unsupportedMethod);
    EXPECT_EQ(openFailureMessage({{"x.xml", "x"}}), "opened");
}

TEST(Catalogue, DateIsKeptOnlyInReadMode) {
    Opened reading({{"a.xml", "a"}}, Read);
    Opened modifying({{"a.xml", "a"}}, ReadWrite);
    zippackage::EntryDate const kept = settingsOf(reading.part(u"/a.xml")).getDate();
    EXPECT_EQ(kept.year, 1999u);
    EXPECT_EQ(kept.month, 5u);
    EXPECT_EQ(kept.hour, 12u);
    // In `ReadWrite` mode the entry's own date gives way to 1 January 1980, the earliest date a
    // zip entry can express. Months count from zero, so the 5 above is June.
    zippackage::EntryDate const standard = settingsOf(modifying.part(u"/a.xml")).getDate();
    EXPECT_EQ(standard.year, 1980u);
    EXPECT_EQ(standard.month, 0u);
    EXPECT_EQ(standard.day, 1u);
    EXPECT_EQ(standard.hour, 0u);
    // The content-types part, which getParts leaves out, the same.
    auto const contentTypesDate = [](Opened& opened) {
        ZipPartInfo const* info = ZipPartInfo::ofContentTypes(opened.api());
        // `ASSERT_NE` cannot be used in a lambda that returns a value, since it leaves by a plain
        // `return`. The null case is therefore handled again below, so that a missing info fails
        // the test instead of crashing it.
        EXPECT_NE(info, nullptr);
        return info != nullptr ? static_cast<ZipPartInfoImpl*>(info->getExtraInfo(u"zipinfo"))->getDate()
                               : zippackage::EntryDate();
    };
    EXPECT_EQ(contentTypesDate(reading).year, 1999u);
    EXPECT_EQ(contentTypesDate(reading).month, 5u);
    EXPECT_EQ(contentTypesDate(modifying).year, 1980u);
}

TEST(Catalogue, LaterOfTwoEqualNamesWinsAndIsTheOneRead) {
    // The two entries differ in method as well as in content, so the test would notice settings
    // taken from one entry and data from the other.
    Opened opened({{"dup.xml", "first, stored", 0, 0}, {"dup.xml", "second, deflated", 8, -1}});
    ASSERT_EQ(opened.names(), std::vector<std::u16string>{u"/dup.xml"});
    IPhysicalPart* part = opened.part(u"/dup.xml");
    EXPECT_EQ(typeOf(part), Normal);
    EXPECT_EQ(test::readAll(*part->getInputStream()), "second, deflated");
}

// The catalogue is filled in the order of its names, whatever the archive's order: the last of
// several entries of one name still wins, in both modes, and each part reads its own entry.
TEST(Catalogue, PartsInNameOrderAndTheLastOfOneNameWinsWhateverTheArchiveOrder) {
    for (OpenMode mode : {Read, ReadWrite}) {
        Opened opened({{"p10.xml", "ten"},
                       {"dup.xml", "first"},
                       {"p2.xml", "two"},
                       {"dup.xml", "second"},
                       {"P1.xml", "upper one"},
                       {"p1.xml", "one"},
                       {"dup.xml", "third"}},
                      mode);
        // Names sort by character code, not alphabetically or by number: `P` (0x50) comes before
        // `d` (0x64), `/p1.xml` before `/p10.xml` because `.` (0x2E) is less than `0` (0x30), and
        // `/p10.xml` before `/p2.xml` because `1` is less than `2`.
        EXPECT_EQ(opened.names(),
                  (std::vector<std::u16string>{u"/P1.xml", u"/dup.xml", u"/p1.xml", u"/p10.xml", u"/p2.xml"}));
        EXPECT_EQ(test::readAll(*opened.part(u"/dup.xml")->getInputStream()), "third");
        EXPECT_EQ(test::readAll(*opened.part(u"/p10.xml")->getInputStream()), "ten");
        EXPECT_EQ(test::readAll(*opened.part(u"/P1.xml")->getInputStream()), "upper one");
        opened.api().close(true);
    }
}

TEST(Catalogue, LongNamesAreReadWhole) {
    std::string const longer(300, 'a');
    std::string const longest = std::string(2000, 'b') + ".xml";
    // Two names that agree in their first 256 bytes must still be two parts.
    Opened opened({{longer + "1", "one"}, {longer + "2", "two"}, {longest, "three"}});
    // If names were cut at 256 bytes, the first two would become one name, the later entry would
    // win, and only two parts would be left.
    EXPECT_EQ(opened.names().size(), 3u);
    EXPECT_EQ(test::readAll(*opened.part(toString("/" + longer + "1", true))->getInputStream()), "one");
    EXPECT_EQ(test::readAll(*opened.part(toString("/" + longer + "2", true))->getInputStream()), "two");
    EXPECT_EQ(test::readAll(*opened.part(toString("/" + longest, true))->getInputStream()), "three");
}

TEST(Catalogue, NamesOutsideAsciiAndInvalidUtf8) {
    Opened opened({{"caf\xC3\xA9.xml", "utf-8"}, {"raw\xE9.xml", "latin-1 bytes"}});
    IPhysicalPart* const utf8 = opened.part(u"/caf\u00E9.xml");
    IPhysicalPart* const latin1 = opened.part(u"/raw\xDCE9.xml");
    ASSERT_NE(utf8, nullptr);
    ASSERT_NE(latin1, nullptr);
    EXPECT_EQ(test::readAll(*utf8->getInputStream()), "utf-8");
    EXPECT_EQ(test::readAll(*latin1->getInputStream()), "latin-1 bytes");
}

TEST(Catalogue, ListingOrder) {
    Opened opened({{"b.xml", "b"}, {"a.xml", "a"}, {"A.xml", "A"}, {"a/b", "ab"}, {"a.b", "a.b"}, {"a", "a"}},
                  ReadWrite);
    // The dot (0x2E) sorts just before the slash (0x2F), which puts `/a.b` and `/a.xml` ahead of
    // `/a/b`.
    EXPECT_EQ(opened.names(),
              (std::vector<std::u16string>{u"/A.xml", u"/a", u"/a.b", u"/a.xml", u"/a/b", u"/b.xml"}));
    opened.api().createPart(u"/0.xml", u"", ZipPartInfo());
    opened.part(u"/b.xml")->getOutputStream();
    // Untouched parts are listed first, then the created or changed ones. `/0.xml` would sort
    // before everything else but stands in the second group, and asking for the output stream was
    // enough to move `/b.xml` there, with nothing written.
    EXPECT_EQ(opened.names(), (std::vector<std::u16string>{u"/A.xml", u"/a", u"/a.b", u"/a.xml", u"/a/b",
                                                            u"/0.xml", u"/b.xml"}));
    opened.api().close(true);
}

TEST(Catalogue, OnlyTheContentTypesEntryListsNoParts) {
    Opened opened(std::vector<ArchiveEntry>{});
    EXPECT_TRUE(opened.api().getParts().empty());
    EXPECT_TRUE(opened.api().hasContentTypeStream());
    EXPECT_EQ(test::readAll(*opened.api().getContentTypeInputStream()), "<Types/>");
}

TEST(Catalogue, CreatePartCopiesZipSettingsWhole) {
    Opened opened(std::vector<ArchiveEntry>{}, ReadWrite);
    IPhysicalPart* fast = opened.api().createPart(u"/fast.xml", u"application/xml", ZipPartInfo(Fast));
    EXPECT_EQ(settingsOf(fast).getMethod(), 8);
    EXPECT_EQ(settingsOf(fast).getLevel(), 1);
    EXPECT_EQ(fast->getContentType(), u"application/xml");
    ZipPartInfo const detailed(Normal, 1, 0x81A40000ul, true, true, u"r1", u"r2");
    IPhysicalPart* copied = opened.api().createPart(u"/detailed.xml", u"", detailed);
    EXPECT_EQ(settingsOf(copied).getExternalAttributes(), 0x81A40000u);
    EXPECT_TRUE(settingsOf(copied).isZip64());
    EXPECT_EQ(settingsOf(copied).getReservedText2(), u"r2");
    // The part holds its own copy of the settings, so it does not depend on how long the caller's
    // info lives.
    EXPECT_NE(&settingsOf(copied), detailed.getExtraInfo(u"zipinfo"));
    EXPECT_TRUE(Probe::isDirty(opened.package()));
    opened.api().close(true);
}

TEST(Catalogue, CreatePartFromForeignInfoTakesOnlyTheCompression) {
    Opened opened(std::vector<ArchiveEntry>{}, ReadWrite);
    // The info is a temporary that is gone after this statement, so the settings read below must
    // belong to the part. Everything except the compression has its default value.
    IPhysicalPart* stored = opened.api().createPart(u"/stored.xml", u"", ForeignInfo(None));
    EXPECT_EQ(settingsOf(stored).getMethod(), 0);
    EXPECT_EQ(settingsOf(stored).getExternalAttributes(), 0u);
    EXPECT_FALSE(settingsOf(stored).isZip64());
    EXPECT_EQ(settingsOf(stored).getDate().year, 1980u);
    IPhysicalPart* fast = opened.api().createPart(u"/fast.xml", u"", ForeignInfo(Fast));
    EXPECT_EQ(settingsOf(fast).getLevel(), 1);
    opened.api().close(true);
}

TEST(Catalogue, CreatePartRefusesNamesItHoldsAndEmptyNames) {
    Opened opened({{"a.xml", "a"}}, ReadWrite);
    IPhysicalPart* created = opened.api().createPart(u"/new.xml", u"", ZipPartInfo());
    EXPECT_OPC_FAILURE(opened.api().createPart(u"/a.xml", u"", ZipPartInfo()), messages::partAlreadyExists);
    EXPECT_OPC_FAILURE(opened.api().createPart(u"/new.xml", u"", ZipPartInfo()), messages::partAlreadyExists);
    // An empty name is reported by a standard exception, not by the library's own `Exception` as
    // the duplicates above are.
    EXPECT_THROW(opened.api().createPart(u"", u"", ZipPartInfo()), std::out_of_range);
    EXPECT_EQ(opened.names(), (std::vector<std::u16string>{u"/a.xml", u"/new.xml"}));
    EXPECT_EQ(opened.part(u"/new.xml"), created);
    opened.api().close(true);
}

TEST(Catalogue, DeletePart) {
    Opened opened({{"a.xml", "a"}, {"b.xml", "b"}}, ReadWrite);
    EXPECT_FALSE(Probe::isDirty(opened.package()));
    // Having been read does not keep a part from being deleted, whereas asking for its output
    // stream does, as `/b.xml` shows below.
    opened.part(u"/a.xml")->getInputStream();
    opened.api().deletePart(u"/a.xml");
    EXPECT_TRUE(Probe::isDirty(opened.package()));
    EXPECT_OPC_FAILURE(opened.api().deletePart(u"/a.xml"), messages::partDoesNotExist);
    opened.api().createPart(u"/c.xml", u"", ZipPartInfo());
    char const* const refusal =
        messages::changedPartCannotBeDeleted;
    EXPECT_OPC_FAILURE(opened.api().deletePart(u"/c.xml"), refusal);
    opened.part(u"/b.xml")->getOutputStream();
    EXPECT_OPC_FAILURE(opened.api().deletePart(u"/b.xml"), refusal);
    // The refused deletions changed nothing. Changed parts are sorted by name too: `/c.xml` was
    // created before `/b.xml` was touched, yet it comes second.
    EXPECT_EQ(opened.names(), (std::vector<std::u16string>{u"/b.xml", u"/c.xml"}));
    opened.api().close(true);
}

TEST(Catalogue, DeletingTheContentTypesPart) {
    Opened opened({{"a.xml", "a"}}, ReadWrite);
    // The content-types part can be deleted by name although `getParts` does not list it.
    // Afterwards neither stream can be had: asking for the output stream does not create the part
    // again.
    opened.api().deletePart(u"/[Content_Types].xml");
    EXPECT_OPC_FAILURE(opened.api().getContentTypeInputStream(), messages::contentTypesMissing);
    Probe::isDirty(opened.package());
    EXPECT_OPC_FAILURE(opened.api().getContentTypeOutputStream(), messages::contentTypesMissing);
    EXPECT_TRUE(Probe::isDirty(opened.package()));
    opened.api().close(true);
}

TEST(Catalogue, ContentTypesPartOfANewPackage) {
    std::ostringstream out;
    ZipPhysicalPackage zip(out, false);
    IPhysicalPackage& api = zip;
    api.open(Write);
    EXPECT_TRUE(api.getParts().empty());
    // A new package has no source archive to take the content-types part from, yet its output
    // stream is available at once.
    IPhysicalOutputStream* stream = api.getContentTypeOutputStream();
    ASSERT_NE(stream, nullptr);
    api.close(true);
}

TEST(Catalogue, ArchivesOfOtherWriters) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.root() / "src" / "word");
    test::writeFile(dir.path("src/[Content_Types].xml"), "<Types/>");
    test::writeFile(dir.path("src/word/document.xml"), std::string(50000, 'w'));
    test::writeFile(dir.path("src/stored.bin"), "stored");
    // The archive is written outside `src` so that it does not pack itself. The second call
    // replaces `stored.bin` with an uncompressed entry, so both methods occur in one file.
    ASSERT_EQ(test::runCommand("cd '" + dir.path("src") + "' && zip -qr ../infozip.zip . && zip -q0 ../infozip.zip "
                                                          "stored.bin"),
              0);
    // The script is passed to the shell in single quotes and so may contain none itself. `word/`
    // is written as an explicit folder entry. `stored.bin` goes through a `ZipInfo`, whose own
    // default is no compression, although the archive is set to deflate.
    std::string const script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                               "    z.writestr(\"[Content_Types].xml\", \"<Types/>\")\n"
                               "    z.writestr(\"word/\", \"\")\n"
                               "    z.writestr(\"word/document.xml\", \"w\" * 50000)\n"
                               "    z.writestr(zipfile.ZipInfo(\"stored.bin\"), \"stored\")\n";
    ASSERT_EQ(test::runCommand("/usr/bin/python3 -c '" + script + "' '" + dir.path("python.zip") + "'"), 0);
    for (std::string const name : {"infozip.zip", "python.zip"}) {
        auto const parts = test::readPackageFile(dir.path(name));
        // There is no `/word/` key: the folder entry must not turn into a part. Comparing maps
        // leaves the order in which each program wrote its entries out of account.
        std::map<std::u16string, std::string> const expected{{u"/[Content_Types].xml", "<Types/>"},
                                                              {u"/word/document.xml", std::string(50000, 'w')},
                                                              {u"/stored.bin", "stored"}};
        EXPECT_EQ(parts, expected) << name;
    }
}
