// Faults during the commit of a package on a path lose nothing: every file-system call the
// commit makes fails in turn, at every position, and so do output streams after N bytes (a full
// disk). Afterwards the package path holds the complete previous or new package, or, only where
// the undo itself failed, the backup holds the previous one; no temporary file remains.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "ScopedTmpdir.h"
#include "ScriptedFileSystemOps.h"
#include "ZipPhysicalPackageProbe.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <filesystem>
#include <optional>

#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;
namespace messages = opc::zippackage::messages;

namespace {

std::string const previous =
    test::buildPackage({{"doc.xml", "previous"}, {"big.bin", std::string(200000, 'b')}, {"gone.xml", "gone"}});

using Parts = std::map<std::u16string, std::string>;


class CommitFaults : public ::testing::Test {
protected:
    // With takenBackups, every backup name is held by another file already.
    void reset(bool takenBackups = false) {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove(entry.path());
        test::writeFile(package, previous);
        noBackup = takenBackups;
        if (secondName)
            std::filesystem::create_hard_link(package, dir.path("second-name.zip"));
        for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
            if (takenBackups)
                test::writeFile(package + suffix, "someone else's");
    }

    // Opens, changes and commits the package through fs (and tempFs for temporary files); the
    // failure's message, empty on success.
    std::string commit(test::ScriptedFileSystemOps& fs, FileSystemOps& tempFs, CommitOptions const& options) {
        try {
            ZipPhysicalPackage zip(toString(package, true), fs, tempFs, false);
            test::useScriptedStorage(zip, fs);
            zip.setCommitOptions(options);
            IPhysicalPackage& api = zip;
            api.open(ReadWrite);
            test::writeAll(*api.getParts().at(1)->getOutputStream(), "new");
            test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
            api.deletePart(u"/gone.xml");
            opened = true;
            api.close(false);
        } catch (Exception const& failure) {
            return failure.what();
        }
        return "";
    }

    void expectNothingLost(std::string const& failure, std::string const& label) {
        std::optional<Parts> const atPath = test::readPackageFileIfWhole(package);
        bool const intact = atPath && (*atPath == previousParts || *atPath == newParts);
        if (!intact) {
            // Only a failed undo may leave the package path without a complete package, and then
            // the backup holds the previous one, or, without a backup, the copy of it saved in
            // the temporary folder.
            EXPECT_FALSE(failure.empty()) << label;
            std::string const kept = noBackup ? savedCopy() : package + ".bak";
            std::optional<Parts> const backup = test::readPackageFileIfWhole(kept);
            EXPECT_TRUE(backup && *backup == previousParts) << label;
            if (noBackup)
                std::filesystem::remove(kept);
        }
        if (!failure.empty() && opened) {
            EXPECT_EQ(failure.rfind("Could not commit changes:  ", 0), 0u) << label << ": " << failure;
        }
        if (failure.empty()) {
            EXPECT_EQ(*atPath, newParts) << label;
        }
        if (noBackup && tmp.fileCount() == 1) {
            // A saved copy whose removal failed stays behind, holding the previous package.
            EXPECT_EQ(test::readPackageFileIfWhole(savedCopy()), std::optional<Parts>(previousParts)) << label;
            std::filesystem::remove(savedCopy());
        }
        EXPECT_EQ(tmp.fileCount(), 0u) << label;
        expectNoLeftovers(label);
    }

    // The writer's new archive and spool do not stay beside the package.
    void expectNoLeftovers(std::string const& label) {
        for (char const* leftover : {".p.zip.opczip.tmp", ".p.zip.opczip.spool"}) {
            EXPECT_FALSE(std::filesystem::exists(dir.path(leftover))) << label << ": " << leftover;
        }
    }

    // A plain commit on the local disk that rewrites the first part; its failure, empty on success.
    std::string nextCommitFailure() {
        try {
            ZipPhysicalPackage zip(toString(package, true), false);
            IPhysicalPackage& api = zip;
            api.open(ReadWrite);
            test::writeAll(*api.getParts().at(0)->getOutputStream(), "next");
            api.close(false);
        } catch (Exception const& failure) {
            return failure.what();
        }
        return "";
    }

    std::string savedCopy() const {
        for (auto const& entry : std::filesystem::directory_iterator(tmp.path()))
            return entry.path().string();
        return "";
    }

    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const package = dir.path("p.zip");
    bool opened = false;
    bool noBackup = false;
    // The package has a second name (a hard link), so that a commit rewrites the file in place.
    bool secondName = false;
    Parts const previousParts = test::readPackageBytes(previous);
    Parts const newParts{{u"/[Content_Types].xml", test::contentTypesXml()},
                         {u"/big.bin", std::string(200000, 'b')},
                         {u"/doc.xml", "new"},
                         {u"/added.xml", "added"}};
};

} // namespace

TEST_F(CommitFaults, EveryCallFailsInTurn) {
    std::vector<std::string> const operations{"exists",       "getPermissions", "rename",      "copy",
                                              "remove",       "setPermissions", "getLocalPath", "isFolder",
                                              "createInputStream", "createOutputStream", "syncFile", "syncFolder",
                                              "replace",      "link",           "status",      "setOwner",
                                              "mayWrite",     "lock",           "listFolder",  "overwrite",
                                              "lockTemporary", "exchange",      "copyToNew",   "copyAttributes"};
    enum Placement { copySameType, copyThroughStreams, renameIntoPlace, rewriteInPlace };
    int runs = 0;
    for (Placement placement : {copySameType, copyThroughStreams, renameIntoPlace, rewriteInPlace}) {
        secondName = placement == rewriteInPlace;
        for (bool takenBackups : {false, true}) {
            // Rewritten in place, a package needs a backup beside it: without a free name the
            // commit is refused (see the disk commit's tests).
            if (placement == rewriteInPlace && takenBackups)
                continue;
            for (bool removeBackup : {true, false}) {
                // Renamed into place, a backup to keep needs a free name too: without one the
                // commit is refused (see the disk commit's tests).
                if (placement == renameIntoPlace && takenBackups && !removeBackup)
                    continue;
                CommitOptions options;
                options.removeBackup(removeBackup);
                std::string const label = std::string(placement == copySameType         ? " (copy)"
                                                      : placement == copyThroughStreams ? " (streams)"
                                                      : placement == renameIntoPlace    ? " (rename)"
                                                                                        : " (in place)") +
                                          (takenBackups ? " with every backup name taken" : "") +
                                          (removeBackup ? "" : " keeping the backup");
                auto const run = [&](test::ScriptedFileSystemOps& fs) {
                    fs.renameIntoPlace(placement == renameIntoPlace || placement == rewriteInPlace);
                    LocalFileSystemOps local;
                    return commit(fs, placement == copyThroughStreams ? static_cast<FileSystemOps&>(local) : fs, options);
                };
                reset(takenBackups);
                test::ScriptedFileSystemOps recorder;
                ASSERT_EQ(run(recorder), "") << label;
                for (std::string const& operation : operations) {
                    for (int occurrence = 1; occurrence <= recorder.count(operation); ++occurrence) {
                        reset(takenBackups);
                        opened = false;
                        test::ScriptedFileSystemOps fs;
                        fs.failOn(operation, occurrence);
                        std::string const failure = run(fs);
                        ++runs;
                        std::string const failed = operation + " #" + std::to_string(occurrence) + label;
                        expectNothingLost(failure, failed);
                        // What the failure left does not stand in the next commit's way.
                        if (test::readPackageFileIfWhole(package)) {
                            EXPECT_EQ(nextCommitFailure(), "") << failed << ", then the next commit";
                            expectNoLeftovers(failed + ", then the next commit");
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(runs, 100); // the sweep did run through the calls
}

TEST_F(CommitFaults, TheNewFileAndItsFolderReachTheDiskBeforeTheBackupGoes) {
    for (bool byRename : {true, false}) {
        reset();
        test::ScriptedFileSystemOps fs;
        fs.renameIntoPlace(byRename);
        ASSERT_EQ(commit(fs, fs, CommitOptions()), "");
        std::vector<std::string> const& calls = fs.calls();
        auto const last = [&](std::string const& operation) {
            return std::find(calls.rbegin(), calls.rend(), operation).base() - calls.begin();
        };
        auto const first = [&](std::string const& operation) {
            return std::find(calls.begin(), calls.end(), operation) - calls.begin();
        };
        EXPECT_GT(fs.count("syncFolder"), 0) << byRename;
        if (fs.count("remove") != 0) {
            EXPECT_LT(last("syncFolder"), last("remove")) << byRename; // the backup's removal comes last
            EXPECT_LT(first("syncFile"), last("remove")) << byRename;
        } else {
            // One rename over the package (where files cannot be exchanged) leaves no backup to
            // remove: the new file is synced before it, the folder after it.
            EXPECT_TRUE(byRename);
            EXPECT_LT(first("syncFile"), first("replace"));
            EXPECT_LT(first("replace"), last("syncFolder"));
        }
        if (byRename) {
            // The new file is synced before the package is moved to its backup.
            EXPECT_LT(first("syncFile"), first("rename"));
        }

        reset();
        test::ScriptedFileSystemOps unsynced;
        unsynced.renameIntoPlace(byRename);
        CommitOptions options;
        options.syncToDisk(false);
        ASSERT_EQ(commit(unsynced, unsynced, options), "");
        EXPECT_EQ(unsynced.count("syncFile") + unsynced.count("syncFolder"), 0);
    }
}

// A full disk is simulated by a file size limit, which Windows does not have.
#ifndef _WIN32
TEST_F(CommitFaults, AnEntryCloseFailingOnAFullDiskFailsTheCommitAlsoAfterARetry) {
    reset();
    // A file size limit stands in for a full disk: writes past it fail (EFBIG) instead of
    // ending the process.
    std::string noise(5u << 19, '\0'); // 2.5 MiB that deflate cannot shrink
    std::mt19937 random(11);
    for (char& c : noise)
        c = static_cast<char>(random());
    {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        IPhysicalOutputStream& stream = *api.getParts().at(1)->getOutputStream();
        for (std::size_t at = 0; at < noise.size(); at += 65536)
            stream.write(noise.data() + at, 65536);
        // The disk is full from here on: the entry's last bytes cannot be written.
        {
            test::FileSizeLimit const full(std::filesystem::file_size(toASCIIString(Probe::entriesFileName(zip))));
            EXPECT_OPC_FAILURE(stream.close(), messages::cannotCloseEntryForWrite);
        }
        stream.close(); // the caller retries: the entry is closed already
        EXPECT_OPC_FAILURE(api.close(false), messages::cannotCloseEntryForWrite);
    }
    EXPECT_EQ(test::readPackageFileIfWhole(package), std::optional<Parts>(previousParts));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}

TEST_F(CommitFaults, ACarryOverOnAFullDiskFailsTheCommit) {
    std::string noise(300000, '\0'); // a part that deflate cannot shrink, copied as stored
    std::mt19937 random(12);
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string const before = test::buildPackage({{"doc.xml", "previous"}, {"noise.bin", noise}});
    test::writeFile(package, before);
    std::string failure;
    {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        // 64 KiB fit on the disk: the new entries do, the stored part copied after them does not.
        test::FileSizeLimit const full(65536);
        failure = test::closeFailure(api);
    }
    EXPECT_EQ(failure, messages::cannotCloseDestinationPackage);
    EXPECT_TRUE(test::readFile(package) == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}
#endif

TEST_F(CommitFaults, UndoFailuresLeaveThePreviousPackageInTheBackup) {
    for (std::string const undoStep : {"remove", "rename"}) {
        reset();
        opened = false;
        test::ScriptedFileSystemOps fs;
        fs.failOn("remove", 1); // removing the backup
        fs.failOn(undoStep, 2); // the undo's removal of the new file, or its rename back
        std::string const failure = commit(fs, fs, CommitOptions());
        EXPECT_NE(failure, "");
        expectNothingLost(failure, "undo " + undoStep);
    }
}

TEST_F(CommitFaults, DiskFullDuringTheCopy) {
    reset();
    test::ScriptedFileSystemOps roomy;
    LocalFileSystemOps local;
    ASSERT_EQ(commit(roomy, local, CommitOptions()), "");
    std::size_t const size = std::filesystem::file_size(package);
    for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(100), size / 2, size - 1, size}) {
        reset();
        opened = false;
        test::ScriptedFileSystemOps fs;
        fs.limitOutputStreams(limit);
        std::string const failure = commit(fs, local, CommitOptions());
        expectNothingLost(failure, "limit " + std::to_string(limit));
        if (limit < size) {
            EXPECT_EQ(failure, "Could not commit changes:  Could not copy file") << limit;
            EXPECT_EQ(*test::readPackageFileIfWhole(package), previousParts);
        } else {
            EXPECT_EQ(failure, "");
        }
    }
}
