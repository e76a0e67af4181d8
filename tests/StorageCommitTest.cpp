// The commit on a storage other than the disk. In memory a package is created, changed and read
// back, by either way of placing it. With every call of a commit failing in turn, or the power
// cut at it (what was not synced is lost), the package is the whole previous or the whole new
// one (a new package is none or the whole new one), and the next commit places its package as
// if nothing had happened, leaving nothing else beside it.
#include <opc/platform/Exception.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/platform/NativeFile.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>
#include "ArchiveBuilder.h"
#include "FaultInjectingStorage.h"
#include "MemoryStorage.h"
#include "PackageHelpers.h"
#include "ZipPhysicalPackageProbe.h"
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;

namespace {

using Parts = std::map<std::u16string, std::string>;

std::u16string const folder = u"/data";
std::u16string const package = u"/data/p.zip";
std::string const previous =
    test::buildPackage({{"doc.xml", "previous"}, {"big.bin", std::string(200000, 'b')}, {"gone.xml", "gone"}});
Parts const previousParts = test::readPackageBytes(previous);
Parts const newParts{{u"/[Content_Types].xml", test::contentTypesXml()},
                     {u"/big.bin", std::string(200000, 'b')},
                     {u"/doc.xml", "new"},
                     {u"/added.xml", "added"}};

// Opens the package on the storage in mode, runs change and commits; the failure's message,
// empty on success.
std::string commitOn(Storage& storage, bool byRename, OpenMode mode,
                     std::function<void(IPhysicalPackage&)> const& change,
                     CommitOptions const& options = CommitOptions()) {
    LocalFileSystemOps files(storage);
    try {
        ZipPhysicalPackage zip(package, files, files, false);
        Probe::useStorage(zip, storage, byRename);
        Probe::useTemporaryStorage(zip, storage);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(mode);
        change(api);
        api.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

// From the previous package, or from the new one again, to the new one.
void createParts(IPhysicalPackage& api) {
    test::writeAll(*api.getContentTypeOutputStream(), test::contentTypesXml());
    test::writeAll(*api.createPart(u"/doc.xml", u"", ZipPartInfo())->getOutputStream(), "created");
}

Parts const createdParts{{u"/[Content_Types].xml", test::contentTypesXml()}, {u"/doc.xml", "created"}};

void changeParts(IPhysicalPackage& api) {
    bool added = false;
    bool gone = false;
    for (IPhysicalPart* part : api.getParts()) {
        if (part->getName() == u"/doc.xml")
            test::writeAll(*part->getOutputStream(), "new");
        added = added || part->getName() == u"/added.xml";
        gone = gone || part->getName() == u"/gone.xml";
    }
    if (!added)
        test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
    if (gone)
        api.deletePart(u"/gone.xml");
}

std::string commitChange(Storage& storage, bool byRename) {
    return commitOn(storage, byRename, ReadWrite, changeParts);
}

std::optional<Parts> packageIn(test::MemoryStorage const& memory) {
    std::optional<std::string> const bytes = memory.contents(package);
    return bytes ? test::readPackageBytesIfWhole(*bytes) : std::nullopt;
}

// The files the storage holds besides the package, in its folder and in the temporary one.
std::size_t othersIn(test::MemoryStorage const& memory, std::u16string const& where) {
    std::size_t count = 0;
    for (std::u16string const& path : memory.files())
        count += path != package && detail::folderOf(path) == where;
    return count;
}

// The ways a commit places the package: by rename, or, where the file has a second name that
// must keep seeing it, by rewriting it in place, or by copy through the FileSystemOps.
struct Placement {
    char const* name;
    bool byRename;
    bool secondName;
};
Placement const placements[] = {{" (rename)", true, false}, {" (in place)", true, true}, {" (copy)", false, false}};

std::u16string const secondName = u"/data/second.zip";

std::unique_ptr<test::MemoryStorage> withPreviousPackage(Placement const& placement) {
    auto memory = std::make_unique<test::MemoryStorage>();
    memory->addFolder(folder);
    memory->putFile(package, previous);
    if (placement.secondName) {
        memory->link(package, secondName);
        memory->syncFolder(folder);
    }
    return memory;
}

// The next commit, without faults, places its package and leaves nothing beside it; of the
// temporary folder's files, at most the one whose removal failed before stays.
// A rewrite in place cut short leaves its synced copy of the previous package as a backup, which
// the next commit leaves alone.
void expectTheNextCommitSucceeds(test::MemoryStorage& memory, Placement const& placement, std::string const& label) {
    std::size_t const leftBefore = othersIn(memory, u"/tmp");
    std::optional<std::string> const keptCopy = memory.contents(package + u".bak");
    EXPECT_EQ(commitChange(memory, placement.byRename), "") << label;
    EXPECT_EQ(packageIn(memory), std::optional<Parts>(newParts)) << label;
    if (keptCopy) {
        EXPECT_TRUE(placement.secondName) << label;
        EXPECT_EQ(test::readPackageBytesIfWhole(*keptCopy), std::optional<Parts>(previousParts)) << label;
        EXPECT_EQ(memory.contents(package + u".bak"), keptCopy) << label;
    }
    EXPECT_EQ(othersIn(memory, folder), (placement.secondName ? 1u : 0u) + (keptCopy ? 1u : 0u)) << label;
    if (placement.secondName) {
        EXPECT_EQ(memory.contents(secondName), memory.contents(package)) << label;
    }
    EXPECT_LE(othersIn(memory, u"/tmp"), std::min<std::size_t>(leftBefore, 1)) << label;
}

TEST(StorageCommit, AMemoryStorageCreatesChangesAndKeepsPackages) {
    for (bool byRename : {true, false}) {
        test::MemoryStorage memory;
        memory.addFolder(folder);
        std::string const label = byRename ? "rename" : "copy";
        EXPECT_EQ(commitOn(memory, byRename, Write, createParts), "") << label;
        EXPECT_EQ(packageIn(memory), std::optional<Parts>(createdParts)) << label;
        memory.putFile(package, previous);
        CommitOptions keeping;
        keeping.removeBackup(false);
        EXPECT_EQ(commitOn(memory, byRename, ReadWrite, changeParts, keeping), "") << label;
        EXPECT_EQ(packageIn(memory), std::optional<Parts>(newParts)) << label;
        std::optional<std::string> const backup = memory.contents(package + u".bak");
        EXPECT_EQ(backup, std::optional<std::string>(previous)) << label;
        EXPECT_EQ(othersIn(memory, folder), 1u) << label;
        EXPECT_EQ(othersIn(memory, u"/tmp"), 0u) << label;
        // Nothing the commit wrote stays unsynced: a power cut right after it keeps all of it.
        memory.dropUnsynced();
        EXPECT_EQ(packageIn(memory), std::optional<Parts>(newParts)) << label;
    }
}

TEST(StorageCommit, EveryCallOfACommitFailsInTurn) {
    for (Placement const& placement : placements) {
        std::unique_ptr<test::MemoryStorage> memory = withPreviousPackage(placement);
        test::FaultInjectingStorage counter(*memory);
        ASSERT_EQ(commitChange(counter, placement.byRename), "") << placement.name;
        std::uint64_t const calls = counter.calls();
        EXPECT_GT(calls, 20u) << placement.name;
        for (std::uint64_t call = 1; call <= calls; ++call) {
            std::string const label = "call " + std::to_string(call) + placement.name;
            memory = withPreviousPackage(placement);
            test::FaultInjectingStorage faulty(*memory);
            faulty.failCall(call);
            std::string const failure = commitChange(faulty, placement.byRename);
            std::optional<Parts> const after = packageIn(*memory);
            EXPECT_TRUE(after == previousParts || after == newParts) << label << ": " << failure;
            if (failure.empty()) {
                EXPECT_EQ(after, std::optional<Parts>(newParts)) << label;
            }
            expectTheNextCommitSucceeds(*memory, placement, label);
        }
    }
}

TEST(StorageCommit, APowerCutAtEveryCallOfACommitKeepsOneWholePackage) {
    // The copy through FileSystemOps moves the package aside first: a cut may leave it under the
    // backup's name only, which the commit's failure cases cover.
    for (Placement const& placement : placements) {
        if (!placement.byRename)
            continue;
        std::unique_ptr<test::MemoryStorage> memory = withPreviousPackage(placement);
        test::FaultInjectingStorage counter(*memory);
        ASSERT_EQ(commitChange(counter, true), "") << placement.name;
        std::uint64_t const calls = counter.calls();
        // The last round cuts the power after the commit, which must have kept all of it.
        for (std::uint64_t call = 1; call <= calls + 1; ++call) {
            std::string const label = "cut at call " + std::to_string(call) + placement.name;
            memory = withPreviousPackage(placement);
            test::FaultInjectingStorage faulty(*memory);
            faulty.stopAtCall(call);
            std::string const failure = commitChange(faulty, true);
            memory->dropUnsynced();
            std::optional<Parts> const after = packageIn(*memory);
            EXPECT_TRUE(after == previousParts || after == newParts) << label << ": " << failure;
            if (call > calls) {
                EXPECT_EQ(after, std::optional<Parts>(newParts)) << label;
            }
            expectTheNextCommitSucceeds(*memory, placement, label);
        }
    }
}

TEST(StorageCommit, APowerCutWhileCreatingAPackageLeavesNoneOrTheWholeNewOne) {
    test::MemoryStorage fresh;
    fresh.addFolder(folder);
    test::FaultInjectingStorage counter(fresh);
    ASSERT_EQ(commitOn(counter, true, Write, createParts), "");
    std::uint64_t const calls = counter.calls();
    for (std::uint64_t call = 1; call <= calls + 1; ++call) {
        std::string const label = "cut at call " + std::to_string(call);
        test::MemoryStorage memory;
        memory.addFolder(folder);
        test::FaultInjectingStorage faulty(memory);
        faulty.stopAtCall(call);
        std::string const failure = commitOn(faulty, true, Write, createParts);
        memory.dropUnsynced();
        std::optional<std::string> const bytes = memory.contents(package);
        if (bytes || call > calls) {
            EXPECT_EQ(bytes ? test::readPackageBytesIfWhole(*bytes) : std::nullopt,
                      std::optional<Parts>(createdParts))
                << label << ": " << failure;
        }
        // What the writer that died left does not hold up the next one.
        EXPECT_EQ(commitOn(memory, true, Write, createParts), "") << label;
        EXPECT_EQ(packageIn(memory), std::optional<Parts>(createdParts)) << label;
        EXPECT_EQ(othersIn(memory, folder), 0u) << label;
    }
}

} // namespace
