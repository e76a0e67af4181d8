// Closing a package: committing changes into a complete new archive (entry order, raw
// carry-over, empty entries) on paths and streams, and reverting.
#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "MemoryStreams.h"
#include "PackageHelpers.h"
#include "PermissionBits.h"
#include "RawEntries.h"
#include "ScopedTmpdir.h"
#include "ScriptedFileSystemOps.h"
#include "TempDir.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

namespace {

std::string const big(300000, 'z');

std::string sourcePackage() {
    return test::buildArchive({{"[Content_Types].xml", "<Types/>"},
                               {"word/document.xml", "<document>old</document>"},
                               {"media/image.png", "\x89PNG stored bytes", 0, 0},
                               {"docProps/core.xml", big, 8, 9},
                               {"fast.xml", big, 8, 1},
                               {"obsolete.xml", "to be deleted"}});
}

IPhysicalPart* findPart(IPhysicalPackage& api, std::u16string const& name) {
    for (IPhysicalPart* part : api.getParts())
        if (part->getName() == name)
            return part;
    return nullptr;
}

// Rewrites one part, adds two (one never written), deletes one.
void modify(IPhysicalPackage& api) {
    test::writeAll(*findPart(api, u"/word/document.xml")->getOutputStream(), "<document>new</document>");
    test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
    api.createPart(u"/empty.xml", u"", ZipPartInfo(None));
    api.deletePart(u"/obsolete.xml");
}

std::map<std::u16string, std::string> expectedAfterModify() {
    return {{u"/[Content_Types].xml", "<Types/>"},
            {u"/word/document.xml", "<document>new</document>"},
            {u"/media/image.png", "\x89PNG stored bytes"},
            {u"/docProps/core.xml", big},
            {u"/fast.xml", big},
            {u"/added.xml", "added"},
            {u"/empty.xml", ""}};
}

void expectUnchangedEntriesCarriedRaw(std::string const& before, std::string const& after) {
    auto const old = test::rawEntries(before);
    auto const now = test::rawEntries(after);
    for (std::string const name : {"[Content_Types].xml", "media/image.png", "docProps/core.xml", "fast.xml"}) {
        auto const find = [&](std::vector<test::RawEntry> const& entries) {
            return *std::find_if(entries.begin(), entries.end(), [&](auto const& e) { return e.name == name; });
        };
        EXPECT_EQ(find(old), find(now)) << name;
    }
}

} // namespace

TEST(Commit, ReadWriteOnAPathWritesTheNewPackageInTheStatedOrder) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const before = sourcePackage();
    test::writeFile(dir.path("p.docx"), before);
    ::chmod(dir.path("p.docx").c_str(), 0640);
    {
        ZipPhysicalPackage zip(dir.upath("p.docx"), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        modify(api);
        api.close(false);
        EXPECT_FALSE(Probe::isOpen(zip));
    }
    std::string const after = test::readFile(dir.path("p.docx"));
    EXPECT_EQ(test::readPackageFile(dir.path("p.docx")), expectedAfterModify());
    expectUnchangedEntriesCarriedRaw(before, after);
    std::vector<std::string> names;
    for (auto const& entry : test::rawEntries(after))
        names.push_back(entry.name);
    // In the source's order (not in key order: media/ before docProps/), the rewritten part in
    // its place; then the new parts, in the order their entries were completed.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "media/image.png",
                                               "docProps/core.xml", "fast.xml", "added.xml", "empty.xml"}));
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));
    EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx.bak")));
    struct stat status {};
    ::stat(dir.path("p.docx").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, test::keptPermissionBits(0640));
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Commit, CachedOutputGivesTheSameResult) {
    test::TempDir dir;
    std::string const before = sourcePackage();
    test::writeFile(dir.path("p.docx"), before);
    ZipPhysicalPackage zip(dir.upath("p.docx"), true);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    modify(api);
    api.close(false);
    EXPECT_EQ(test::readPackageFile(dir.path("p.docx")), expectedAfterModify());
    expectUnchangedEntriesCarriedRaw(before, test::readFile(dir.path("p.docx")));
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));
}

TEST(Commit, WriteModeOnANewPath) {
    test::TempDir dir;
    int calls = 0;
    CommitOptions options;
    options.removeBackup(false);
    options.backupCreatedFcn([&](std::u16string const&) { ++calls; });
    {
        ZipPhysicalPackage zip(dir.upath("new.xlsx"), false);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
        test::writeAll(*api.createPart(u"/xl/workbook.xml", u"", ZipPartInfo(Fast))->getOutputStream(), "<wb/>");
        api.close(false);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(test::readPackageFile(dir.path("new.xlsx")),
              (std::map<std::u16string, std::string>{{u"/[Content_Types].xml", "<Types/>"},
                                                     {u"/xl/workbook.xml", "<wb/>"}}));
    struct stat status {};
    ::stat(dir.path("new.xlsx").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, test::keptPermissionBits(0644));
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("new.xlsx"));
}

TEST(Commit, UnchangedOrDiscardedPackagesAreLeftAlone) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const before = sourcePackage();
    test::writeFile(dir.path("p.docx"), before);
    auto const inode = std::filesystem::last_write_time(dir.path("p.docx"));
    int calls = 0;
    CommitOptions options;
    options.removeBackup(false);
    options.backupCreatedFcn([&](std::u16string const&) { ++calls; });
    for (bool discard : {false, true}) {
        ZipPhysicalPackage zip(dir.upath("p.docx"), false);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::readAll(*findPart(api, u"/fast.xml")->getInputStream());
        if (discard)
            modify(api);
        api.close(discard);
    }
    EXPECT_EQ(test::readFile(dir.path("p.docx")), before);
    EXPECT_EQ(std::filesystem::last_write_time(dir.path("p.docx")), inode);
    EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx.bak")));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Commit, CloseTwiceAndReadModeNeverFail) {
    std::istringstream in(sourcePackage());
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    api.open(Read);
    test::readAll(*findPart(api, u"/fast.xml")->getInputStream());
    api.close(false);
    api.close(false);
    api.open(Read); // and the package can be opened again
    EXPECT_EQ(api.getParts().size(), 5u);
    api.close(true);
}

TEST(Commit, ReadWriteOnStandardStreams) {
    std::string const before = sourcePackage();
    {
        std::istringstream in(before);
        std::ostringstream out;
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        modify(api);
        api.close(false);
        EXPECT_EQ(test::readPackageBytes(out.str()), expectedAfterModify());
        expectUnchangedEntriesCarriedRaw(before, out.str());
    }
    for (bool discard : {false, true}) {
        // Without changes, or discarding them, the output receives an exact copy of the input,
        // with nothing of the dropped archive behind it.
        std::istringstream in(before);
        std::ostringstream out;
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::readAll(*findPart(api, u"/fast.xml")->getInputStream());
        if (discard) {
            test::writeAll(*findPart(api, u"/fast.xml")->getOutputStream(), big + big + big);
            test::writeAll(*api.createPart(u"/more.bin", u"", ZipPartInfo(None))->getOutputStream(), big + big);
        }
        api.close(discard);
        EXPECT_EQ(out.str(), before) << discard;
    }
}

TEST(Commit, CoreStreams) {
    test::ScopedTmpdir tmp;
    std::string const before = sourcePackage();
    {
        test::MemoryInputStream in(before);
        test::MemoryOutputStream out;
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        modify(api);
        api.close(false);
        EXPECT_EQ(test::readPackageBytes(out.data()), expectedAfterModify());
    }
    {
        test::MemoryInputStream in(before);
        test::MemoryOutputStream out;
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        modify(api);
        api.close(true);
        EXPECT_EQ(out.data(), before);
    }
    {
        test::MemoryOutputStream out;
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(), "a");
        api.close(false);
        EXPECT_EQ(test::readPackageBytes(out.data()).at(u"/a.xml"), "a");
    }
    {
        test::MemoryOutputStream discarded;
        ZipPhysicalPackage zip(discarded, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        api.close(true);
        EXPECT_EQ(discarded.data(), "");
    }
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Commit, ShortCopiesIntoStreamsFail) {
    test::ScopedTmpdir tmp;
    std::string const before = sourcePackage();
    {
        test::MemoryInputStream in(before);
        test::MemoryOutputStream full(1000);
        ZipPhysicalPackage zip(in, full, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        modify(api);
        EXPECT_OPC_FAILURE(api.close(false), messages::cannotWriteToOutputStream);
        EXPECT_FALSE(Probe::isOpen(zip));
    }
    {
        test::MemoryInputStream in(before);
        test::MemoryOutputStream full(1000);
        ZipPhysicalPackage zip(in, full, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        EXPECT_OPC_FAILURE(api.close(true), messages::cannotWriteToOutputStream);
    }
    {
        // The destructor drops the failure of its own close(true).
        test::MemoryInputStream in(before);
        test::MemoryOutputStream full(1000);
        ZipPhysicalPackage zip(in, full, false);
        static_cast<IPhysicalPackage&>(zip).open(ReadWrite);
    }
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(Commit, DiscardInWriteModeOnAStreamWritesNoDirectory) {
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/done.xml", u"", ZipPartInfo())->getOutputStream(), "done");
        test::writeAll(*api.createPart(u"/current.xml", u"", ZipPartInfo())->getOutputStream(), "current");
        api.close(true);
    }
    // The entries written so far stay in the caller's stream, but without a directory the bytes
    // do not pass for an archive.
    std::string const bytes = out.str();
    EXPECT_NE(bytes.find("done.xml"), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("PK\x01\x02", 4)), std::string::npos);
    EXPECT_EQ(bytes.find(std::string("PK\x05\x06", 4)), std::string::npos);
    EXPECT_OPC_FAILURE(test::readPackageBytes(bytes), messages::cannotOpenSourcePackage);
}

TEST(Commit, EncryptedEntriesAreNotCarriedOver) {
    test::TempDir dir;
    std::string archive = sourcePackage();
    test::patchEntryField(archive, "fast.xml", 6, 8, 1, 2); // general-purpose bit 0
    test::writeFile(dir.path("p.docx"), archive);
    ZipPhysicalPackage zip(dir.upath("p.docx"), false);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    modify(api);
    EXPECT_OPC_FAILURE(api.close(false), messages::encryptedEntriesCannotBeCarriedOver);
    EXPECT_EQ(test::readFile(dir.path("p.docx")), archive);
    EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx.bak")));
    // Without that entry the package can be committed.
    api.open(ReadWrite);
    api.deletePart(u"/fast.xml");
    api.close(false);
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));
}

TEST(Commit, ACallersStreamThatCannotBeFlushedFailsTheCommitUnlessSyncingIsOff) {
    // A stream buffer whose flush fails, as a stream on a full disk's file does.
    class UnflushableBuffer : public std::stringbuf {
    protected:
        int sync() override { return -1; }
    };
    for (bool sync : {true, false}) {
        UnflushableBuffer buffer;
        std::ostream out(&buffer);
        ZipPhysicalPackage zip(out, false);
        CommitOptions options;
        options.syncToDisk(sync);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/a.xml", u"", ZipPartInfo())->getOutputStream(), "a");
        if (sync) {
            EXPECT_OPC_FAILURE(api.close(false), messages::cannotWriteToOutputStream);
        } else {
            EXPECT_NO_THROW(api.close(false));
            EXPECT_EQ(test::readPackageBytes(buffer.str()).at(u"/a.xml"), "a");
        }
    }
}

TEST(Commit, APathBeyondAsciiIsWrittenAndBackedUpUnderItsOwnName) {
    test::TempDir dir;
    std::u16string const name = u"r\u00E9sum\u00E9 \u6587\u6863 \U0001F600.docx";
    std::u16string const path = toString(dir.path(""), true) + name;
    CommitOptions options;
    options.removeBackup(false);
    for (OpenMode mode : {Write, ReadWrite}) {
        ZipPhysicalPackage zip(path, false);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(mode);
        if (mode == Write)
            test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
        test::writeAll(*api.createPart(mode == Write ? u"/a.xml" : u"/b.xml", u"", ZipPartInfo())->getOutputStream(),
                       "x");
        api.close(false);
    }
    std::set<std::u16string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
        names.insert(detail::fromFileSystemPath(entry.path().filename()));
    EXPECT_EQ(names, (std::set<std::u16string>{name, name + u".bak"}));
    EXPECT_EQ(test::readPackageFile(toASCIIString(path)),
              (std::map<std::u16string, std::string>{
                  {u"/[Content_Types].xml", "<Types/>"}, {u"/a.xml", "x"}, {u"/b.xml", "x"}}));
}

TEST(Commit, AReaderDuringTheCommitKeepsReadingThePreviousPackage) {
    test::TempDir dir;
    std::string const before = sourcePackage();
    test::writeFile(dir.path("p.docx"), before);
    ZipPhysicalPackage reading(dir.upath("p.docx"), false);
    IPhysicalPackage& reader = reading;
    reader.open(Read);
    IPhysicalInputStream& stream = *findPart(reader, u"/docProps/core.xml")->getInputStream();
    char first[1000];
    ASSERT_EQ(stream.read(first, sizeof first), 1000);
    ZipPhysicalPackage writing(dir.upath("p.docx"), false);
    IPhysicalPackage& writer = writing;
    writer.open(ReadWrite);
    modify(writer);
    std::string failure;
    try {
        writer.close(false);
    } catch (Exception const& error) {
        failure = error.what();
    }
    // On Windows too: the reader shares the file's deletion, so the replacement moves it aside,
    // and the system removes it once the reader lets go.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(test::readPackageFile(dir.path("p.docx")), expectedAfterModify());
    EXPECT_EQ(std::string(first, sizeof first) + test::readAll(stream), big);
    reader.close(false);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}
