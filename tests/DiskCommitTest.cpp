// A commit on the local disk: the new package replaces the previous one by one rename and takes
// its owner, group and permissions; a file with other names, or whose owner cannot be given, is
// rewritten in place beside a synced backup; one writer at a time; a package that changed since
// it was opened is left alone; folders and unwritable packages are refused at open.
#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>
#include <opc/zippackage/Messages.h>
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
#include <functional>
#include <random>

#include <sys/stat.h>
#ifndef _WIN32
#include "FileSizeLimit.h"
#include "RunAsNobody.h"

#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace opc;
using namespace opc::interfaces;
#ifndef _WIN32
using opc::test::nobody;
using opc::test::nogroup;
using opc::test::runAsNobody;
#endif
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

using Parts = std::map<std::u16string, std::string>;

std::string const previous = test::buildPackage({{"doc.xml", "previous"}});
Parts const previousParts{{u"/[Content_Types].xml", test::contentTypesXml()}, {u"/doc.xml", "previous"}};
Parts const newParts{{u"/[Content_Types].xml", test::contentTypesXml()}, {u"/doc.xml", "new"}};

// The file's number on its device, which a rename keeps and a new file does not have.
std::uint64_t identityOf(std::string const& path) { return detail::fileStatus(toString(path, true)).fileNumber; }

unsigned permissionsOf(std::string const& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

#ifndef _WIN32
struct stat statusOf(std::string const& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}
#endif

std::string commitFailure(std::string const& path, CommitOptions const& options = CommitOptions()) {
    try {
        ZipPhysicalPackage zip(toString(path, true), false);
        zip.setCommitOptions(options);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        api.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

// Expects open in the mode to be refused with the message and the error.
void expectRefusedAtOpen(std::string const& path, OpenMode mode, std::string const& message,
                         boost::system::errc::errc_t error) {
    ZipPhysicalPackage zip(toString(path, true), false);
    IPhysicalPackage& api = zip;
    try {
        api.open(mode);
        ADD_FAILURE() << "opened in mode " << mode << ", expected: " << message;
    } catch (Exception const& failure) {
        EXPECT_EQ(std::string(failure.what()), message) << "mode " << mode;
        EXPECT_EQ(failure.code(), error) << "mode " << mode;
    }
}

class DiskCommit : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(package, previous);
        ::chmod(package.c_str(), 0640);
    }

    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.root()), {}));
    }

    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const package = dir.path("p.docx");
};

} // namespace

// Owners, and users to switch to, are POSIX's.
#ifndef _WIN32
TEST_F(DiskCommit, OneRenameOverThePackageKeepsOwnerGroupAndPermissions) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(::chown(package.c_str(), nobody, nogroup), 0);
    ino_t const before = statusOf(package).st_ino;
    CommitOptions options;
    options.removeBackup(false);
    EXPECT_EQ(commitFailure(package, options), "");
    struct stat const after = statusOf(package);
    EXPECT_NE(after.st_ino, before); // renamed into place, not copied
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nogroup);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    // The kept backup is the previous file itself under a second name.
    EXPECT_EQ(statusOf(package + ".bak").st_ino, before);
    EXPECT_EQ(test::readFile(package + ".bak"), previous);
    EXPECT_EQ(filesInFolder(), 2u);
    EXPECT_EQ(tmp.fileCount(), 0u);
}
#endif

TEST_F(DiskCommit, AFileWithOtherNamesIsRewrittenInPlace) {
    std::string const other = dir.path("other-name.docx");
    std::filesystem::create_hard_link(package, other);
    std::uint64_t const before = identityOf(package);
    for (bool keepBackup : {false, true}) {
        CommitOptions options;
        options.removeBackup(!keepBackup);
        std::u16string reported;
        options.backupCreatedFcn([&](std::u16string const& path) { reported = path; });
        EXPECT_EQ(commitFailure(package, options), "");
        EXPECT_EQ(identityOf(package), before);
        EXPECT_EQ(permissionsOf(package), test::keptPermissionBits(0640));
        EXPECT_EQ(test::readPackageFile(other), newParts) << keepBackup;
        EXPECT_EQ(std::filesystem::exists(package + ".bak"), keepBackup);
        if (keepBackup) {
            EXPECT_EQ(reported, toString(package + ".bak", true));
            EXPECT_NE(identityOf(package + ".bak"), before);
        }
        test::writeFile(package, previous);
    }
    // Without a free backup name, it is not rewritten at all.
    for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
        test::writeFile(package + suffix, "someone's older backup");
    EXPECT_EQ(commitFailure(package), std::string(messages::commitPrefix) + messages::noFreeBackupName + " File exists");
    EXPECT_EQ(test::readFile(other), previous);
    EXPECT_EQ(filesInFolder(), 7u);
    EXPECT_EQ(tmp.fileCount(), 0u);
}

#ifndef _WIN32
TEST_F(DiskCommit, AnOwnerThatCannotBeGivenKeepsTheFileItself) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to set up";
    // A package of root's that everybody may write, in a folder that everybody may write: nobody
    // could rename over it, but the result would be nobody's.
    ::chmod(dir.root().c_str(), 0777);
    ::chmod(package.c_str(), 0666);
    ino_t const before = statusOf(package).st_ino;
    EXPECT_TRUE(runAsNobody([&] { EXPECT_EQ(commitFailure(package), ""); }));
    struct stat const after = statusOf(package);
    EXPECT_EQ(after.st_ino, before);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(DiskCommit, APackageTheUserMayNotWriteIsRefusedAtOpen) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to set up";
    ::chmod(dir.root().c_str(), 0777);
    // Readable, or not even that (then the lock cannot be taken either).
    for (mode_t const permissions : {0444, 0000}) {
        ::chmod(package.c_str(), permissions);
        EXPECT_TRUE(runAsNobody([&] {
            for (OpenMode mode : {ReadWrite, Write})
                expectRefusedAtOpen(package, mode, messages::packageNotWritable,
                                    boost::system::errc::permission_denied);
        })) << permissions;
        EXPECT_EQ(test::readPackageFile(package), previousParts);
        EXPECT_EQ(test::readFile(package), previous);
        EXPECT_EQ(filesInFolder(), 1u);
    }
}

// Locking the package and syncing its new archive need some access, not read access: a package
// that its owner may only write is locked and synced through a descriptor for writing.
TEST_F(DiskCommit, APackageItsOwnerMayWriteButNotReadIsReplacedInWriteMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to set up";
    ::chmod(dir.root().c_str(), 0777);
    ASSERT_EQ(::chown(package.c_str(), nobody, nogroup), 0);
    ::chmod(package.c_str(), 0200);
    EXPECT_TRUE(runAsNobody([&] {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.createPart(u"/doc.xml", u"", ZipPartInfo())->getOutputStream(), "new");
        api.close(false);
    }));
    struct stat const after = statusOf(package);
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_mode & 07777, 0200u);
    // Write mode starts an empty package: only the part written and an empty content-types stream.
    EXPECT_EQ(test::readPackageFile(package), (Parts{{u"/[Content_Types].xml", ""}, {u"/doc.xml", "new"}}));
    EXPECT_EQ(filesInFolder(), 1u);
}
#else
// Windows keeps no owners: its read-only attribute refuses every user the same way.
TEST_F(DiskCommit, AReadOnlyPackageIsRefusedAtOpen) {
    ::chmod(package.c_str(), _S_IREAD);
    for (OpenMode mode : {ReadWrite, Write})
        expectRefusedAtOpen(package, mode, "Package is not writable", boost::system::errc::permission_denied);
    EXPECT_EQ(test::readPackageFile(package), previousParts);
    EXPECT_EQ(filesInFolder(), 1u);
    ::chmod(package.c_str(), _S_IREAD | _S_IWRITE);
}
#endif

TEST_F(DiskCommit, OneWriterAtATimeWhileReadersGoOn) {
    ZipPhysicalPackage first(toString(package, true), false);
    IPhysicalPackage& writer = first;
    writer.open(ReadWrite);
    test::writeAll(*writer.getParts().at(0)->getOutputStream(), "new");
    for (OpenMode mode : {ReadWrite, Write})
        expectRefusedAtOpen(package, mode, messages::packageBeingChanged,
                            boost::system::errc::device_or_resource_busy);
    EXPECT_EQ(test::readPackageFile(package), previousParts);
    writer.close(false);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    // The lock went with the writer; the next one locks the new file.
    EXPECT_EQ(commitFailure(package), "");
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(DiskCommit, NoWriterGetsInBetweenTheRenameAndTheEndOfTheCommit) {
    // The folder is synced right after the new package took the name, while the commit may still
    // undo: a second writer must find the package held then, a new package as well.
    for (bool existed : {true, false}) {
        std::string const path = existed ? package : dir.path("fresh.docx");
        std::string seen = "nothing";
        test::ScriptedFileSystemOps fs;
        fs.renameIntoPlace(true);
        fs.beforeNext("syncFolder", [&] {
            ZipPhysicalPackage second(toString(path, true), false);
            try {
                static_cast<IPhysicalPackage&>(second).open(ReadWrite);
                seen = "a second writer opened the package";
            } catch (Exception const& failure) {
                seen = failure.what();
            }
        });
        ZipPhysicalPackage zip(toString(path, true), fs, fs, false);
        test::useScriptedStorage(zip, fs);
        IPhysicalPackage& api = zip;
        api.open(existed ? ReadWrite : Write);
        test::writeAll(*api.getContentTypeOutputStream(), test::contentTypesXml());
        api.close(false);
        EXPECT_EQ(seen, messages::packageBeingChanged) << (existed ? "existing package" : "new package");
    }
}

TEST_F(DiskCommit, APackageChangedSinceItWasOpenedIsLeftAlone) {
    std::string const someoneElses = test::buildPackage({{"doc.xml", "someone else's"}});
    struct Case {
        char const* label;
        std::function<void()> change;
    };
    std::vector<Case> const cases{
        {"written in place", [&] { test::writeFile(package, someoneElses); }},
#ifndef _WIN32
        // Windows refuses to replace a file that is open, as the package being read is.
        {"replaced by a rename",
         [&] {
             test::writeFile(dir.path("elsewhere"), someoneElses);
             std::filesystem::rename(dir.path("elsewhere"), package);
         }},
#endif
    };
    for (Case const& change : cases) {
        test::writeFile(package, previous);
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        change.change();
        try {
            api.close(false);
            ADD_FAILURE() << change.label << ": committed";
        } catch (Exception const& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "Could not commit changes:  Package was changed since it was opened Device or resource busy")
                << change.label;
        }
        EXPECT_EQ(test::readFile(package), someoneElses) << change.label;
        EXPECT_EQ(filesInFolder(), 1u) << change.label;
    }
    // A new package may not replace one that appeared while it was written.
    std::string const fresh = dir.path("fresh.docx");
    ZipPhysicalPackage zip(toString(fresh, true), false);
    IPhysicalPackage& api = zip;
    api.open(Write);
    test::writeFile(fresh, someoneElses);
    EXPECT_THROW(api.close(false), Exception);
    EXPECT_EQ(test::readFile(fresh), someoneElses);
}

TEST_F(DiskCommit, WithEveryBackupNameTakenTheRenameStillReplacesThePackage) {
    for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
        test::writeFile(package + suffix, "someone's older backup");
    std::uint64_t const before = identityOf(package);
    EXPECT_EQ(commitFailure(package), "");
    EXPECT_NE(identityOf(package), before);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(test::readFile(package + ".bak3"), "someone's older backup");
    EXPECT_EQ(filesInFolder(), 6u);
    EXPECT_EQ(tmp.fileCount(), 0u); // nothing saved to the temporary folder
}

TEST_F(DiskCommit, WithoutAnExchangeAKeptBackupIsACopy) {
    test::ScriptedFileSystemOps fs;
    fs.renameIntoPlace(true);
    fs.withoutExchange();
    CommitOptions options;
    options.removeBackup(false);
    ZipPhysicalPackage zip(toString(package, true), fs, fs, false);
    test::useScriptedStorage(zip, fs);
    zip.setCommitOptions(options);
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
    api.close(false);
    EXPECT_EQ(test::readFile(package + ".bak"), previous);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(fs.count("copyToNew"), 1);
    EXPECT_EQ(fs.count("link"), 0);
    EXPECT_EQ(detail::fileStatus(toString(package, true)).links, 1u);
    EXPECT_EQ(filesInFolder(), 2u);
}

TEST_F(DiskCommit, AWriterRemovesOnlyTheTemporaryArchiveThatADeadWriterLeft) {
    std::string const stale = ".p.docx.opczip.tmp";
    // Names of the users' own, some of which an earlier, wider pattern took for leftovers.
    std::vector<std::string> const kept{".p.docx.a1B2c3.tmp", ".p.docx.backup.tmp", ".p.docx.short.tmp",
                                        ".q.docx.opczip.tmp", "p.docx.opczip.tmp", ".p.docx.opczip.tmp.old"};
    test::writeFile(dir.path(stale), "left by a killed commit");
    for (auto const& name : kept)
        test::writeFile(dir.path(name), "not ours");
    {
        ZipPhysicalPackage reader(toString(package, true), false);
        static_cast<IPhysicalPackage&>(reader).open(Read);
        EXPECT_TRUE(std::filesystem::exists(dir.path(stale))); // readers remove nothing
    }
    EXPECT_EQ(commitFailure(package), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path(stale)));
    for (auto const& name : kept)
        EXPECT_EQ(test::readFile(dir.path(name)), "not ours") << name;
    EXPECT_EQ(filesInFolder(), 1u + kept.size());
}

// Owners and other users are POSIX's.
#ifndef _WIN32
TEST_F(DiskCommit, AFolderThatTakesNoNewFileIsRefusedAtOpen) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to set up";
    // nobody may write the package but not its folder: the package could only be overwritten in
    // place, without a backup beside it, so nothing is done.
    ASSERT_EQ(::chown(package.c_str(), nobody, nogroup), 0);
    ::chmod(dir.root().c_str(), 0755);
    ::chmod(tmp.path().c_str(), 0777);
    EXPECT_TRUE(runAsNobody([&] {
        expectRefusedAtOpen(package, ReadWrite, "Could not create temporary file",
                            boost::system::errc::permission_denied);
    }));
    EXPECT_EQ(test::readFile(package), previous);
    EXPECT_EQ(filesInFolder(), 1u);
    EXPECT_EQ(tmp.fileCount(), 0u);
}
#endif

#ifndef _WIN32
TEST_F(DiskCommit, ABackupCopyThatBreaksOffIsRemoved) {
    // A package with a second name is rewritten in place after a copy of it is made. On a disk
    // that is full (a file size limit stands in), the copies break off and none may stay.
    std::string noise(300000, '\0');
    std::mt19937 random(5);
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string const large = test::buildPackage({{"doc.xml", "previous"}, {"noise.bin", noise}});
    test::writeFile(package, large);
    ASSERT_EQ(::link(package.c_str(), dir.path("second-name.docx").c_str()), 0);
    std::string failure;
    {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        api.deletePart(u"/noise.bin");
        test::FileSizeLimit const full(100000); // the new package fits, a copy of the previous one does not
        failure = test::closeFailure(api);
    }
    // The copy's own failure, with the system's reason: not a name said to be taken.
    EXPECT_EQ(failure, std::string(messages::commitPrefix) + "Could not copy file File too large");
    EXPECT_EQ(test::readFile(package), large);
    EXPECT_EQ(filesInFolder(), 2u);
}
#endif
