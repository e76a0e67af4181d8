// Putting a committed package in place at its path: backups, the callback, permissions, and
// what every failure leaves behind.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "PermissionBits.h"
#include "ScopedTmpdir.h"
#include "ScriptedFileSystemOps.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

// Must stand before any use in SetUp and stays constant, so a byte-for-byte comparison of a backup
// with it shows that the file was moved or copied whole, not written anew.
std::string const previous = test::buildPackage({{"doc.xml", "previous"}});
std::map<std::u16string, std::string> const previousParts{{u"/[Content_Types].xml", test::contentTypesXml()},
                                                          {u"/doc.xml", "previous"}};
std::map<std::u16string, std::string> const newParts{{u"/[Content_Types].xml", test::contentTypesXml()},
                                                     {u"/doc.xml", "new"}};

bool exists(std::string const& path) { return std::filesystem::exists(path); }

unsigned permissionsOf(std::string const& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
    return status.st_mode & 07777;
}

// An empty message stands for a commit that succeeded; the code is then the default one, no error.
struct Outcome {
    std::string message;
    boost::system::error_code code;
};

// Commits a rewrite of /doc.xml in p.zip through the given file systems.
class PutInPlace : public ::testing::Test {
protected:
    // Also called by hand between the rows of FailureRows, so it must bring back both the bytes
    // and the mode whatever a former commit left at the path.
    void SetUp() override {
        test::writeFile(package, previous);
        ::chmod(package.c_str(), 0640);
    }

    // Passing the same object for both file systems stands for one file-system type, and its
    // counts then cover the package's folder and the temporary one together; two different types
    // force a copy through streams.
    Outcome commit(FileSystemOps& fs, FileSystemOps& tempFs, CommitOptions const& options = CommitOptions()) {
        ZipPhysicalPackage zip(toString(package, true), fs, tempFs, false);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        // Only close is guarded: a failure of open or of the write escapes and fails the test
        // instead of passing for an outcome of the commit. The package is destroyed on return, so
        // callers see the folders as they are after its destructor.
        try {
            api.close(false);
        } catch (Exception const& failure) {
            return {failure.what(), failure.code()};
        }
        return {};
    }

    test::TempDir dir;
    test::ScopedTmpdir tmp;
    // Initialised from dir, so it must stay declared after it.
    std::string const package = dir.path("p.zip");
};

} // namespace

TEST_F(PutInPlace, DefaultsRemoveTheBackup) {
    test::ScriptedFileSystemOps fs;
    EXPECT_EQ(commit(fs, fs).message, "");
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_FALSE(exists(package + ".bak"));
    EXPECT_EQ(permissionsOf(package), test::keptPermissionBits(0640));
    EXPECT_EQ(fs.count("copy"), 1); // one file-system type: the file system copies itself
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST_F(PutInPlace, KeptBackupIsReportedWithItsPath) {
    test::ScriptedFileSystemOps fs;
    std::vector<std::u16string> reported;
    CommitOptions options;
    options.removeBackup(false);
    options.backupCreatedFcn([&](std::u16string const& path) { reported.push_back(path); });
    // The extension is appended to the whole file name as given, with no dot added: p.zip becomes
    // p.zip~old.
    options.backupExtension(u"~old");
    EXPECT_EQ(commit(fs, fs, options).message, "");
    EXPECT_EQ(reported, std::vector<std::u16string>{toString(package + "~old", true)});
    EXPECT_EQ(test::readFile(package + "~old"), previous);
    EXPECT_EQ(test::readPackageFile(package), newParts);
}

TEST_F(PutInPlace, TakenBackupNamesAreSkipped) {
    test::ScriptedFileSystemOps fs;
    // With .bak and .bak2 both taken, the search goes on to .bak3; the first name has no number
    // and counting starts at 2.
    test::writeFile(package + ".bak", "someone's older backup");
    test::writeFile(package + ".bak2", "another");
    CommitOptions options;
    options.removeBackup(false);
    std::u16string reported;
    options.backupCreatedFcn([&](std::u16string const& path) { reported = path; });
    EXPECT_EQ(commit(fs, fs, options).message, "");
    EXPECT_EQ(reported, toString(package + ".bak3", true));
    EXPECT_EQ(test::readFile(package + ".bak"), "someone's older backup");
    EXPECT_EQ(test::readFile(package + ".bak3"), previous);
}

TEST_F(PutInPlace, EmptyExtensionNeverTakesThePackageItselfForItsBackup) {
    test::ScriptedFileSystemOps fs;
    CommitOptions options;
    // With nothing appended, the first candidate is p.zip itself, which exists and so counts as
    // taken; the next one is p.zip2.
    options.backupExtension(u"");
    options.removeBackup(false);
    EXPECT_EQ(commit(fs, fs, options).message, "");
    EXPECT_EQ(test::readFile(package + "2"), previous);
    EXPECT_EQ(test::readPackageFile(package), newParts);
}

TEST_F(PutInPlace, WithoutAnyBackupTheNewPackageReplacesTheFile) {
    test::ScriptedFileSystemOps fs;
    // Each of the first five renames fails, so moving the previous package aside cannot succeed at
    // the first attempt or at the next few.
    for (int k = 1; k <= 5; ++k)
        fs.failOn("rename", k);
    CommitOptions options;
    options.removeBackup(false);
    int calls = 0;
    options.backupCreatedFcn([&](std::u16string const&) { ++calls; });
    EXPECT_EQ(commit(fs, fs, options).message, "");
    EXPECT_EQ(test::readPackageFile(package), newParts);
    // A kept backup would be reported, as removeBackup(false) is set; no call means that the
    // commit went through without one and did not announce a file that is not there.
    EXPECT_EQ(calls, 0);
    // The one file removed is the previous package's saved copy in the temporary folder.
    EXPECT_EQ(fs.count("remove"), 1);
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST_F(PutInPlace, FailureRows) {
    struct Case {
        char const* name;
        std::string failing;
        int occurrence;
        char const* message;
        bool newAtPath;
        bool backupRemains;
    };
    // The two blanks after the colon are part of the text. What follows is the failure's own
    // message, then the text of its error code.
    std::string const prefix = "Could not commit changes:  ";
    // When removing the backup fails, the new package is already at the path. Only the first
    // remove is scripted to fail, so the undo can take the new file away and bring the previous
    // one back; the test with two failing removes shows the other course.
    Case const cases[] = {
        {"reading the permissions", "getPermissions", 1,
         "Could not get attributes or permissions of existing package Permission denied", false, false},
        {"the copy", "copy", 1, "Scripted failure of copy Input/output error", false, false},
        {"removing the backup", "remove", 1, "Scripted failure of remove Input/output error", false, false},
        {"testing for the file", "exists", 2, "Scripted failure of exists Input/output error", false, false},
    };
    for (Case const& c : cases) {
        // The rows share one fixture object, so each must start from the previous package. A
        // leftover .bak would also push the next backup to .bak2 and falsify the check of
        // backupRemains.
        SetUp();
        std::filesystem::remove(package + ".bak");
        test::ScriptedFileSystemOps fs;
        // The first exists call belongs to open.
        fs.failOn(c.failing, c.occurrence);
        Outcome const outcome = commit(fs, fs);
        EXPECT_EQ(outcome.message, prefix + c.message) << c.name;
        EXPECT_EQ(test::readPackageFile(package), c.newAtPath ? newParts : previousParts) << c.name;
        EXPECT_EQ(exists(package + ".bak"), c.backupRemains) << c.name;
        EXPECT_EQ(tmp.fileCount(), 0u) << c.name;
    }
}

TEST_F(PutInPlace, PermissionFailureCarriesPermissionDenied) {
    test::ScriptedFileSystemOps fs;
    fs.failOn("getPermissions");
    Outcome const outcome = commit(fs, fs);
    EXPECT_EQ(outcome.code, boost::system::errc::permission_denied);
    // A comparison with an errc value also holds for an equivalent code of another category, so
    // the category is checked on its own.
    EXPECT_EQ(outcome.code.category(), boost::system::generic_category());
}

TEST_F(PutInPlace, ThrowingCallbackLeavesTheNewPackageAndTheBackup) {
    test::ScriptedFileSystemOps fs;
    CommitOptions options;
    options.removeBackup(false);
    // The callback runs once the new package is in place. Its exception fails the commit but
    // starts no undo, unlike a failed removal of the backup, so both files stay.
    options.backupCreatedFcn([](std::u16string const&) {
        throw Exception("Callback refused", boost::system::errc::make_error_code(boost::system::errc::io_error));
    });
    Outcome const outcome = commit(fs, fs, options);
    EXPECT_EQ(outcome.message, "Could not commit changes:  Callback refused Input/output error");
    EXPECT_EQ(outcome.code, boost::system::errc::make_error_code(boost::system::errc::io_error));
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(test::readFile(package + ".bak"), previous);
}

TEST_F(PutInPlace, FailedUndoIsReportedAndTheBackupHoldsThePrevious) {
    test::ScriptedFileSystemOps fs;
    fs.failOn("remove", 1); // removing the backup
    fs.failOn("remove", 2); // the undo's removal of the new file
    Outcome const outcome = commit(fs, fs);
    EXPECT_EQ(outcome.message, "Could not commit changes:  Scripted failure of remove Input/output error");
    // With the undo stopped at its first step, the new package keeps the path, and the backup is
    // left where it is rather than renamed back or removed.
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(test::readFile(package + ".bak"), previous);
}

TEST_F(PutInPlace, ShortStreamCopyAcrossFileSystemTypesRestoresThePrevious) {
    test::ScriptedFileSystemOps fs;
    LocalFileSystemOps temp;
    // Any limit below the package's size will do: two central records of at least 46 bytes each
    // and an end record of 22 already make 114, more than 100.
    fs.limitOutputStreams(100);
    Outcome const outcome = commit(fs, temp);
    EXPECT_EQ(outcome.message, "Could not commit changes:  Could not copy file");
    EXPECT_EQ(test::readPackageFile(package), previousParts);
    EXPECT_FALSE(exists(package + ".bak"));
    // The two objects differ in type, so neither file system is asked to copy by itself; the bytes
    // go through the limited stream.
    EXPECT_EQ(fs.count("copy"), 0);
    EXPECT_EQ(tmp.fileCount(), 0u);

    // The same commit without the limit succeeds, which shows that the limit caused the failure
    // and that the restored package can be opened and rewritten again.
    test::ScriptedFileSystemOps roomy;
    EXPECT_EQ(commit(roomy, temp).message, "");
    EXPECT_EQ(test::readPackageFile(package), newParts);
}

TEST_F(PutInPlace, UnsettablePermissionsAreAcceptedWhenTheOwnerCanReadAndWrite) {
    test::ScriptedFileSystemOps fs;
    // A refused change of permissions is not fatal by itself: the commit fails only if the new
    // file then lacks owner read or write, as with ReadOnlyResult below.
    fs.failOn("setPermissions");
    EXPECT_EQ(commit(fs, fs).message, "");
    EXPECT_EQ(test::readPackageFile(package), newParts);
}

namespace {
// Reports the new file as lacking owner write, and refuses to change it.
class ReadOnlyResult : public test::ScriptedFileSystemOps {
public:
    Perms::Perms_tag getPermissions(std::u16string const& path) override {
        Perms::Perms_tag const real = ScriptedFileSystemOps::getPermissions(path);
        // The first call of a commit asks about the existing package, the second about the new
        // one. Only the second answer is altered, so one object serves one commit.
        return ++calls == 2 ? Perms::owner_read : real;
    }
    void setPermissions(std::u16string const&, Perms::Perms_tag) override {
        throw Exception("refused", boost::system::errc::make_error_code(boost::system::errc::operation_not_permitted));
    }
    int calls = 0;
};
} // namespace

TEST_F(PutInPlace, UnsettablePermissionsOfAnUnusableFileFail) {
    ReadOnlyResult fs;
    Outcome const outcome = commit(fs, fs);
    EXPECT_EQ(outcome.message,
              "Could not commit changes:  Could not set attributes or permissions of new package Permission denied");
    // The override throws operation_not_permitted, yet the commit reports permission_denied with a
    // message of its own: the refusal is swallowed and the later look at the new file's
    // permissions decides.
    EXPECT_EQ(outcome.code, boost::system::errc::permission_denied);
    // This failure is not undone: the new package stays at the path.
    EXPECT_EQ(test::readPackageFile(package), newParts);
}
