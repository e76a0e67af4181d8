// Faults during the commit of a package on a path lose nothing: every file-system call the
// commit makes fails in turn, at every position, and so do output streams after N bytes (a full
// disk). Afterwards the package path holds the complete previous or new package, or, only where
// the undo itself failed, the backup holds the previous one; no temporary file remains.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "ScopedTmpdir.h"
#include "ScriptedFileSystemOps.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

std::string const previous =
    test::buildPackage({{"doc.xml", "previous"}, {"big.bin", std::string(200000, 'b')}, {"gone.xml", "gone"}});

using Parts = std::map<std::u16string, std::string>;

std::optional<Parts> readIfComplete(std::string const& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    try {
        return test::readPackageFile(path);
    } catch (Exception const&) {
        return std::nullopt;
    }
}

class CommitFaults : public ::testing::Test {
protected:
    void reset() {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove(entry.path());
        test::writeFile(package, previous);
    }

    // Opens, changes and commits the package through fs (and tempFs for temporary files); the
    // failure's message, empty on success.
    std::string commit(FileSystemOps& fs, FileSystemOps& tempFs, CommitOptions const& options) {
        try {
            ZipPhysicalPackage zip(toString(package, true), fs, tempFs, false);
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
        std::optional<Parts> const atPath = readIfComplete(package);
        bool const intact = atPath && (*atPath == previousParts || *atPath == newParts);
        if (!intact) {
            // Only a failed undo may leave the package path without a complete package, and then
            // the backup holds the previous one.
            EXPECT_FALSE(failure.empty()) << label;
            std::optional<Parts> const backup = readIfComplete(package + ".bak");
            EXPECT_TRUE(backup && *backup == previousParts) << label;
        }
        if (!failure.empty() && opened) {
            EXPECT_EQ(failure.rfind("Could not commit changes:  ", 0), 0u) << label << ": " << failure;
        }
        if (failure.empty()) {
            EXPECT_EQ(*atPath, newParts) << label;
        }
        EXPECT_EQ(tmp.fileCount(), 0u) << label;
    }

    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const package = dir.path("p.zip");
    bool opened = false;
    Parts const previousParts = test::readPackageBytes(previous);
    Parts const newParts{{u"/[Content_Types].xml", test::contentTypesXml()},
                         {u"/big.bin", std::string(200000, 'b')},
                         {u"/doc.xml", "new"},
                         {u"/added.xml", "added"}};
};

} // namespace

TEST_F(CommitFaults, EveryCallFailsInTurn) {
    std::vector<std::string> const operations{"exists",  "getPermissions", "rename",        "copy",
                                              "remove",  "setPermissions", "getLocalPath",  "isFolder",
                                              "createInputStream", "createOutputStream"};
    int runs = 0;
    for (bool sameType : {true, false}) {
        for (bool removeBackup : {true, false}) {
            CommitOptions options;
            options.removeBackup(removeBackup);
            reset();
            test::ScriptedFileSystemOps recorder;
            LocalFileSystemOps local;
            ASSERT_EQ(commit(recorder, sameType ? static_cast<FileSystemOps&>(recorder) : local, options), "");
            for (std::string const& operation : operations) {
                for (int occurrence = 1; occurrence <= recorder.count(operation); ++occurrence) {
                    reset();
                    opened = false;
                    test::ScriptedFileSystemOps fs;
                    fs.failOn(operation, occurrence);
                    std::string const failure =
                        commit(fs, sameType ? static_cast<FileSystemOps&>(fs) : local, options);
                    ++runs;
                    expectNothingLost(failure, operation + " #" + std::to_string(occurrence) +
                                                   (sameType ? " (copy)" : " (streams)") +
                                                   (removeBackup ? "" : " keeping the backup"));
                }
            }
        }
    }
    EXPECT_GT(runs, 30); // the sweep did run through the calls
}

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
            EXPECT_EQ(failure, "Could not commit changes:  Could not copy file Success") << limit;
            EXPECT_EQ(*readIfComplete(package), previousParts);
        } else {
            EXPECT_EQ(failure, "");
        }
    }
}
