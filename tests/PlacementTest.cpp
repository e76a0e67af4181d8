// How a commit on the local disk puts the new package in place, judged from outside: by inodes,
// link counts, modes, owners, access lists, extended attributes and bytes. What the file carries
// stays with the package; a new package takes the umask; the commit touches no name it did not
// make; a save by another program during the commit is never overwritten; a kept backup without
// a free name fails before anything changes; no step lists the folder.
#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "RunAsNobody.h"
#include "ScriptedFileSystemOps.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

using Parts = std::map<std::u16string, std::string>;

// The whole archive as bytes, so tests can show an untouched or restored package with one
// comparison of the file's contents. A committed package is compared part by part instead, against
// newParts.
std::string const previous = test::buildPackage({{"doc.xml", "previous"}});
Parts const previousParts{{u"/[Content_Types].xml", test::contentTypesXml()}, {u"/doc.xml", "previous"}};
// What commitFailure leaves on success: the content types as they were, and the text "new" in the
// one other part.
Parts const newParts{{u"/[Content_Types].xml", test::contentTypesXml()}, {u"/doc.xml", "new"}};

// lstat describes a symbolic link itself and not its target. The result is zeroed first, so a
// missing file gives inode 0 and link count 0 rather than leftover values.
struct stat statusOf(std::string const& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// What a shell command prints.
std::string output(std::string const& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    std::array<char, 4096> buffer{};
    // fread may return less than a full buffer, so just the bytes it reports are appended. The
    // loop ends at the first read of zero bytes, when the command has closed its output.
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        text.append(buffer.data(), got);
    ::pclose(pipe);
    return text;
}

// The file's access list and every extended attribute, as the system's tools show them.
std::string carriedBy(std::string const& path) {
    // Error output is merged in, so a tool that fails shows up in the compared text. The "-m -"
    // makes getfattr show attributes of every namespace, not just those under "user.". The file
    // headers are dropped; owner, group and mode need checks of their own through statusOf.
    return output("getfacl -cp --absolute-names '" + path + "' 2>&1; getfattr -d -m - --absolute-names '" + path +
                  "' 2>&1 | grep -v '^# file'");
}

// Opens the package, rewrites its part and commits, through fs when given; the failure's
// message, empty on success.
std::string commitFailure(std::string const& path, CommitOptions const& options = CommitOptions(),
                          test::ScriptedFileSystemOps* fs = nullptr) {
    // Construction, open, write and close all lie inside the try, so a failure at any of these
    // steps comes back as text. The package object is destroyed before this function returns, on
    // success and on failure, so callers look at the folder after its destructor has run.
    try {
        std::unique_ptr<ZipPhysicalPackage> zip =
            fs != nullptr ? std::make_unique<ZipPhysicalPackage>(toString(path, true), *fs, *fs, false)
                          : std::make_unique<ZipPhysicalPackage>(toString(path, true), false);
        if (fs != nullptr)
            test::useScriptedStorage(*zip, *fs);
        zip->setCommitOptions(options);
        IPhysicalPackage& api = *zip;
        api.open(ReadWrite);
        test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        // The commit happens in this close; the failures that tests expect with commitPrefix in
        // front come from here.
        api.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

// The option is the reverse of the argument: keeping(true) sets removeBackup(false).
CommitOptions keeping(bool keep) {
    CommitOptions options;
    options.removeBackup(!keep);
    return options;
}

// Stands in front of messages from a failing commit. A refusal at open comes without it, as the
// test with a foreign temporary archive shows by comparing the whole message.
std::string const commitPrefix = messages::commitPrefix;

// Gives a test a folder of its own holding one package, "previous", with mode 0640. Tests that
// loop over cases call reset themselves, so that no case sees the files, modes or access lists of
// the one before.
class Placement : public ::testing::Test {
protected:
    // Empties the folder but keeps the folder itself, so the paths in package and temporary stay
    // valid.
    void reset() {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove_all(entry.path());
        ::chmod(dir.root().c_str(), 0700);
        // Drops the folder's access list and its default list. This must come before the package
        // is written, because a file created in a folder with a default list inherits it, and a
        // case that set one would colour the cases after it.
        output("setfacl -bk '" + dir.root().string() + "'");
        test::writeFile(package, previous);
        ::chmod(package.c_str(), 0640);
    }
    // Counts hidden names too, so a forgotten temporary archive or spool, whose names start with a
    // dot, makes the number too large. A subfolder counts as one.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.root()), {}));
    }
    void SetUp() override { reset(); }

    // Declared before the two paths below, which are built from it during initialization.
    test::TempDir dir;
    std::string const package = dir.path("p.docx");
    // The name in the package's folder that a writer takes for its new archive. Tests put things
    // here to play another writer, dead or alive, or a user's own file.
    std::string const temporary = dir.path(".p.docx.opczip.tmp");
};

} // namespace

TEST_F(Placement, WhatTheFileCarriesStaysWithThePackageThatReplacesIt) {
    struct Case {
        char const* label;
        std::string setUp; // shell commands; P is the package, D its folder
    };
    // In the mask case the file ends with mode bits 0640, because the group bits of a file with an
    // access list show the mask, here r. The owning group's entry still says rw, so copying the
    // mode alone would lose it. In the default-list case a new file in the folder would inherit an
    // entry for nobody that the package never had, and it must not keep it.
    std::vector<Case> const cases{
        {"an extended attribute", "setfattr -n user.comment -v kept P"},
        {"an access list with a named user", "setfacl -m u:nobody:rw P"},
        {"a mask that hides the group's write", "chmod 0660 P && setfacl -m u:nobody:r,m::r P"},
        {"a folder's default access list that the file lacks", "setfacl -d -m u:nobody:rwx D"},
        {"attributes and an access list", "setfattr -n user.a -v 1 P && setfattr -n user.b -v 2 P && "
                                          "setfacl -m g:nogroup:r P"},
    };
    for (Case const& each : cases) {
        for (bool keep : {false, true}) {
            std::string const label = std::string(each.label) + (keep ? ", keeping the backup" : "");
            reset();
            std::string command = each.setUp;
            // The leading space keeps letters inside words from matching. "chmod 0660 P && setfacl
            // -m u:nobody:r,m::r P" gets the quoted path in two passes. The inserted text begins
            // with a space and a quote, so the search, which starts from the front each time, does
            // not find its own replacement.
            for (std::size_t at; (at = command.find(" P")) != std::string::npos;)
                command.replace(at, 2, " '" + package + "'");
            for (std::size_t at; (at = command.find(" D")) != std::string::npos;)
                command.replace(at, 2, " '" + dir.root().string() + "'");
            ASSERT_EQ(test::runCommand(command), 0) << label;
            std::string const carried = carriedBy(package);
            struct stat const before = statusOf(package);
            ASSERT_EQ(commitFailure(package, keeping(keep)), "") << label;
            struct stat const after = statusOf(package);
            // A new inode under the package's name shows that another file took its place. Without
            // this check the ones below would also pass for a file rewritten in place, which keeps
            // its attributes anyway.
            EXPECT_NE(after.st_ino, before.st_ino) << label << ": not replaced by a rename";
            EXPECT_EQ(after.st_nlink, 1u) << label;
            EXPECT_EQ(after.st_mode, before.st_mode) << label; // the group bits too
            EXPECT_EQ(after.st_gid, before.st_gid) << label;
            EXPECT_EQ(carriedBy(package), carried) << label;
            EXPECT_EQ(test::readPackageFile(package), newParts) << label;
            // The package alone, or the package and its backup; one more would be a leftover of
            // the commit.
            EXPECT_EQ(filesInFolder(), keep ? 2u : 1u) << label;
            if (keep) {
                // The same inode means the backup is the previous file itself under a new name,
                // not a copy of it.
                EXPECT_EQ(statusOf(package + ".bak").st_ino, before.st_ino) << label;
                EXPECT_EQ(test::readFile(package + ".bak"), previous) << label;
            }
        }
    }
}

TEST_F(Placement, AnAttributeThatCannotBeCarriedKeepsTheFileItself) {
    ASSERT_EQ(test::runCommand("setfattr -n user.comment -v kept '" + package + "'"), 0);
    std::string const carried = carriedBy(package);
    ino_t const before = statusOf(package).st_ino;
    test::ScriptedFileSystemOps fs;
    fs.renameIntoPlace(true);
    fs.withoutAttributes();
    EXPECT_EQ(commitFailure(package, CommitOptions(), &fs), "");
    // Unlike in the test above, the inode must stay the same: when the attributes cannot go over
    // to a new file, the new bytes are written into the old one, which still has them.
    EXPECT_EQ(statusOf(package).st_ino, before);
    EXPECT_EQ(carriedBy(package), carried);
    EXPECT_EQ(test::readPackageFile(package), newParts);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(Placement, ANewPackageGetsThePermissionsOfAnyNewFile) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    // The expected mode is 0666 without the bits of the umask: 0666 with 027 taken away gives
    // 0640, and with 002 gives 0664.
    for (Case const each : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}, Case{027, 0640}}) {
        // Removed in every round, so that Write creates the package; an existing one would pass on
        // its own mode.
        std::filesystem::remove(package);
        // The umask belongs to the whole process, so it is put back as soon as the package is
        // closed and before anything is checked.
        mode_t const saved = ::umask(each.umask);
        {
            ZipPhysicalPackage zip(toString(package, true), false);
            IPhysicalPackage& api = zip;
            api.open(Write);
            test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
            api.close(false);
        }
        ::umask(saved);
        // The mask 07777 cuts off the file type and keeps the set-id and sticky bits, so an
        // unexpected one of those would show as well.
        EXPECT_EQ(statusOf(package).st_mode & 07777, each.expected) << std::oct << "umask " << each.umask;
    }
}

TEST_F(Placement, TheGroupIsCarriedAlsoWhenTheOwnerIsTheWriter) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another group needs root";
    using test::nogroup;
    // The owner is already the user who writes, so the group is what has to be carried over to the
    // new file.
    ASSERT_EQ(::chown(package.c_str(), ::geteuid(), nogroup), 0);
    ino_t const before = statusOf(package).st_ino;
    EXPECT_EQ(commitFailure(package), "");
    EXPECT_NE(statusOf(package).st_ino, before);
    EXPECT_EQ(statusOf(package).st_gid, nogroup);
    EXPECT_EQ(statusOf(package).st_mode & 07777, 0640u);
}

TEST_F(Placement, ABackupNameThatIsOnlyAnotherNameOfThePackageGoes) {
    // What an interrupted commit of an earlier version left: the package under a backup name.
    struct Case {
        char const* link;
        bool keep;
        char const* backup; // where the previous package is kept
    };
    // In the last case p.docx and p.docx.bak3 are one file with two links. Afterwards p.docx is a
    // new file, the old one is p.docx.bak with a single link, and .bak3 is gone: two files in all.
    // A second name that is no backup name, such as other.docx in the next test, makes the commit
    // rewrite the file in place instead.
    for (Case const each : {Case{".bak", false, nullptr}, Case{".bak", true, ".bak"}, Case{".bak3", true, ".bak"}}) {
        std::string const label = std::string(each.link) + (each.keep ? ", keeping the backup" : "");
        reset();
        ASSERT_EQ(::link(package.c_str(), (package + each.link).c_str()), 0);
        ino_t const before = statusOf(package).st_ino;
        EXPECT_EQ(commitFailure(package, keeping(each.keep)), "") << label;
        struct stat const after = statusOf(package);
        EXPECT_NE(after.st_ino, before) << label << ": not replaced by a rename";
        EXPECT_EQ(after.st_nlink, 1u) << label;
        EXPECT_EQ(test::readPackageFile(package), newParts) << label;
        if (each.backup != nullptr) {
            EXPECT_EQ(statusOf(package + each.backup).st_ino, before) << label;
            EXPECT_EQ(statusOf(package + each.backup).st_nlink, 1u) << label;
        }
        EXPECT_EQ(filesInFolder(), each.backup != nullptr ? 2u : 1u) << label;
    }
}

TEST_F(Placement, ARewriteInPlaceTouchesOnlyTheNamesItMade) {
    // The package has a second name, so it keeps its file; the first two backup names are a
    // folder and a pipe of the user's, the fourth a symbolic link to the package.
    ASSERT_EQ(::link(package.c_str(), dir.path("other.docx").c_str()), 0);
    std::filesystem::create_directory(package + ".bak");
    ASSERT_EQ(::mkfifo((package + ".bak2").c_str(), 0600), 0);
    std::filesystem::create_symlink("p.docx", package + ".bak4");
    // There is no reset between the rounds: each failure has to leave the folder as it found it,
    // since the next round and the successful commit below start from there.
    for (char const* failing : {"overwrite", "syncFile", "remove"}) {
        test::ScriptedFileSystemOps fs;
        fs.renameIntoPlace(true);
        fs.failOn(failing);
        std::string const failure = commitFailure(package, CommitOptions(), &fs);
        // rfind with position 0 asks whether the text begins with the expected message; whatever
        // the system's own error text adds after it is not compared.
        EXPECT_EQ(failure.rfind(commitPrefix + "Scripted failure of " + failing, 0), 0u) << failure;
        EXPECT_EQ(test::readFile(package), previous) << failing;
        EXPECT_TRUE(std::filesystem::is_directory(package + ".bak")) << failing;
        EXPECT_TRUE(std::filesystem::is_fifo(package + ".bak2")) << failing;
        EXPECT_TRUE(std::filesystem::is_symlink(package + ".bak4")) << failing;
        // The five are the package, other.docx, the folder, the pipe and the symbolic link.
        EXPECT_EQ(filesInFolder(), 5u) << failing; // the backup copy, at .bak3, is gone
    }
    std::u16string reported;
    CommitOptions options = keeping(true);
    options.backupCreatedFcn([&](std::u16string const& path) { reported = path; });
    EXPECT_EQ(commitFailure(package, options), "");
    // With .bak and .bak2 taken by things that are not the commit's, .bak3 is the first free name,
    // and the callback has to report that name and not the first one tried.
    EXPECT_EQ(reported, toString(package + ".bak3", true));
    EXPECT_EQ(test::readFile(package + ".bak3"), previous);
    // Read through the second name: the new bytes are in the file that both names share.
    EXPECT_EQ(test::readPackageFile(dir.path("other.docx")), newParts);
    EXPECT_TRUE(std::filesystem::is_directory(package + ".bak"));
    EXPECT_TRUE(std::filesystem::is_fifo(package + ".bak2"));
    EXPECT_TRUE(std::filesystem::is_symlink(package + ".bak4"));
}

// A file system of 512 KiB of its own, mounted for the life of the object (root only).
class SmallDisk {
public:
    // The user is checked first, so without root no mount is attempted and usable() is false. The
    // folder must exist before it can be mounted on, which the order of the members below ensures.
    SmallDisk() : mounted(::geteuid() == 0 && ::mount("tmpfs", folder.root().c_str(), "tmpfs", 0, "size=512k") == 0) {}
    // Runs before the member folder is destroyed, so the file system is off the folder by the time
    // TempDir cleans up.
    ~SmallDisk() {
        if (mounted)
            ::umount(folder.root().c_str());
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;
    bool usable() const { return mounted; }
    std::string path(std::string const& name) const { return folder.path(name); }
    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.root()), {}));
    }

private:
    // Must stay above mounted, whose initializer uses its path.
    test::TempDir folder;
    bool mounted;
};

// The disk holds 512 KiB, which is 524288 bytes. The part has 600000 random bytes, which deflate
// cannot make smaller, so no form of it fits.
TEST_F(Placement, ANewArchiveThatDoesNotFitFailsWithTheSystemsReason) {
    SmallDisk const disk;
    if (!disk.usable())
        GTEST_SKIP() << "no small file system could be mounted (that needs root)";
    std::string const small = disk.path("p.docx");
    test::writeFile(small, previous);
    for (bool cached : {false, true}) {
        ZipPhysicalPackage zip(toString(small, true), cached);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        // The disk may fill up while the part is written or not until the commit, so both calls
        // are inside the try, and the test checks the error code rather than a message that
        // depends on the step.
        try {
            test::writeAll(*api.getParts().at(0)->getOutputStream(), test::randomBytes(600000, 3));
            api.close(false);
            ADD_FAILURE() << "committed on a full disk";
        } catch (Exception const& failure) {
            EXPECT_EQ(failure.code(), boost::system::errc::no_space_on_device) << failure.what() << " " << cached;
        }
        EXPECT_EQ(test::readFile(small), previous) << cached;
        // The package object is still alive here, so the names it made must be gone once the
        // failure is reported, not just after its destructor.
        EXPECT_EQ(disk.files(), 1u) << cached;
    }
}

TEST_F(Placement, ARewriteInPlaceOnAFullDiskPutsThePreviousPackageBack) {
    SmallDisk const disk;
    if (!disk.usable())
        GTEST_SKIP() << "no small file system could be mounted (that needs root)";
    // A small package with a second name, to be rewritten with a part that fits twice (the spool
    // and the new archive) but not three times (and the package rewritten in place).
    std::string const small = disk.path("p.docx");
    test::writeFile(small, previous);
    ASSERT_EQ(::link(small.c_str(), disk.path("other.docx").c_str()), 0);
    ino_t const before = statusOf(small).st_ino;
    std::string failure;
    {
        ZipPhysicalPackage zip(toString(small, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        // Two times 200000 bytes is 400000 and fits in 524288; three times is 600000 and does not.
        // Random bytes keep deflate from changing that sum.
        test::writeAll(*api.getParts().at(0)->getOutputStream(), test::randomBytes(200000, 7));
        failure = test::closeFailure(api);
    }
    EXPECT_EQ(failure, commitPrefix + "Could not copy file No space left on device");
    // The same inode with both links and the old bytes: the half-written file was filled again
    // with the previous package, not replaced by another file.
    EXPECT_EQ(statusOf(small).st_ino, before);
    EXPECT_EQ(statusOf(small).st_nlink, 2u);
    EXPECT_EQ(test::readFile(small), previous);
    EXPECT_EQ(disk.files(), 2u);
}

TEST_F(Placement, AnotherWritersTemporaryArchiveAndTheUsersNamesAreLeftAlone) {
    struct Case {
        char const* label;
        std::function<void()> setUp;
        std::string message;
    };
    // The descriptor that holds the lock, or -1 in the cases without a lock.
    int held = -1;
    std::vector<Case> const cases{
        {"a writer at work",
         [&] {
             test::writeFile(temporary, "a writer's archive");
             // A flock belongs to the open file and not to the process, so this lock also stands
             // against the package's own opening of the same name within this test.
             held = ::open(temporary.c_str(), O_RDONLY);
             ::flock(held, LOCK_EX);
         },
         messages::packageBeingChanged},
        {"a folder", [&] { std::filesystem::create_directory(temporary); }, "Could not create temporary file"},
        {"a pipe", [&] { ::mkfifo(temporary.c_str(), 0600); }, "Could not create temporary file"},
        {"a symbolic link", [&] { std::filesystem::create_symlink(package, temporary); },
         "Could not create temporary file"},
    };
    for (Case const& each : cases) {
        for (bool exists : {true, false}) {
            std::string const label = std::string(each.label) + (exists ? "" : ", creating the package");
            reset();
            if (!exists)
                std::filesystem::remove(package);
            each.setUp();
            ZipPhysicalPackage zip(toString(package, true), false);
            try {
                // The refusal is expected at open, before any part can be written, both for an
                // existing package and for a new one.
                static_cast<IPhysicalPackage&>(zip).open(exists ? ReadWrite : Write);
                ADD_FAILURE() << label << ": opened";
            } catch (Exception const& failure) {
                EXPECT_EQ(std::string(failure.what()), each.message) << label;
            }
            // symlink_status does not follow links. In the case of the symbolic link with the
            // package removed, the link points at nothing, and a plain exists on the path would
            // say false though the link is still there.
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(temporary))) << label;
            if (held >= 0) {
                EXPECT_EQ(test::readFile(temporary), "a writer's archive") << label;
            }
            if (exists) {
                EXPECT_EQ(test::readFile(package), previous) << label;
            }
        }
        if (held >= 0)
            ::close(held);
        // Back to -1, so the following cases neither compare the contents of a folder or a pipe
        // nor close a descriptor twice.
        held = -1;
    }
}

// The three ways a new archive gets into place: by exchanging the two files, by a rename over the
// package where no exchange is possible, and by rewriting a file that has a second name.
TEST_F(Placement, KeepingABackupWithoutAFreeNameFailsAndChangesNothing) {
    enum Way { exchange, renameOver, inPlace };
    for (Way way : {exchange, renameOver, inPlace}) {
        reset();
        if (way == inPlace) {
            ASSERT_EQ(::link(package.c_str(), dir.path("other.docx").c_str()), 0);
        }
        // With these five names taken the commit finds no free one. They are ordinary files of
        // someone else, so they may be neither overwritten nor removed.
        for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
            test::writeFile(package + suffix, "someone's older backup");
        ino_t const before = statusOf(package).st_ino;
        test::ScriptedFileSystemOps fs;
        fs.renameIntoPlace(true);
        if (way == renameOver)
            fs.withoutExchange();
        EXPECT_EQ(commitFailure(package, keeping(true), &fs), commitPrefix + messages::noFreeBackupName + " File exists")
            << way;
        EXPECT_EQ(statusOf(package).st_ino, before) << way;
        EXPECT_EQ(test::readFile(package), previous) << way;
        for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
            EXPECT_EQ(test::readFile(package + suffix), "someone's older backup") << way;
        // The package and five older backups make six; the second name of the in-place case makes
        // seven.
        EXPECT_EQ(filesInFolder(), way == inPlace ? 7u : 6u) << way;
    }
}

TEST_F(Placement, AFailedRenameToTheBackupNameIsReportedAndUndone) {
    ino_t const before = statusOf(package).st_ino;
    test::ScriptedFileSystemOps fs;
    fs.renameIntoPlace(true);
    fs.failOn("rename"); // the previous package's rename to its backup name, after the exchange
    EXPECT_EQ(commitFailure(package, keeping(true), &fs), commitPrefix + "Scripted failure of rename Input/output error");
    // At the failure the new archive already had the package's name. The old inode under that name
    // again shows that the exchange was reversed.
    EXPECT_EQ(statusOf(package).st_ino, before);
    EXPECT_EQ(test::readFile(package), previous);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(Placement, ASaveByAnotherProgramDuringTheCommitIsKept) {
    std::string const theirs = test::buildPackage({{"doc.xml", "theirs"}});
    // Another program saves the package: by a rename of its own file over it, or by writing the
    // file in place, later, with bytes of the same length (here the same bytes: only the time
    // tells).
    auto const saveByRename = [&] {
        test::writeFile(dir.path("their.tmp"), theirs);
        std::filesystem::rename(dir.path("their.tmp"), package);
    };
    // Writes the file's own bytes back, so inode, length and contents stay equal and the
    // modification time alone can give the save away. It is set five seconds ahead, so it differs
    // even if the test runs within one tick of the clock; UTIME_OMIT leaves the access time as it
    // is.
    auto const saveInPlace = [&] {
        std::string const bytes = test::readFile(package);
        int const file = ::open(package.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        timespec const later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
        ::futimens(file, later);
        ::close(file);
    };
    struct Case {
        char const* label;
        char const* during; // the commit's call before which the other program saves
        bool inPlace;       // a package with a second name, rewritten in place
        bool keep;
        // Cases that give four values keep this default; the two marked "without an exchange" pass
        // false as a fifth.
        bool exchanges = true; // the file system can exchange files
    };
    std::vector<Case> const cases{
        {"while the new archive is synced", "syncFile", false, false},
        {"while the new archive is synced, keeping the backup", "syncFile", false, true},
        {"just before the exchange", "exchange", false, false},
        {"just before the exchange, keeping the backup", "exchange", false, true},
        {"while the new archive is synced, without an exchange", "syncFile", false, false, false},
        {"while the backup copy is synced, without an exchange", "syncFolder", false, true, false},
        {"while the backup of a package with two names is synced", "syncFolder", true, false},
    };
    for (Case const& each : cases) {
        for (bool byRename : {true, false}) {
            if (each.inPlace && byRename)
                continue; // a rename would take the package's name from its file
            std::string const label = std::string(each.label) + (byRename ? ", saved by a rename" : ", saved in place");
            reset();
            if (each.inPlace) {
                ASSERT_EQ(::link(package.c_str(), dir.path("other.docx").c_str()), 0);
            }
            test::ScriptedFileSystemOps fs;
            fs.renameIntoPlace(true);
            if (!each.exchanges)
                fs.withoutExchange();
            std::string saved;
            // The save happens right before the named call. For "exchange" that is too late for
            // any check made ahead of the call, so the commit has to look at the file it swapped
            // out and then swap back.
            fs.beforeNext(each.during, [&] {
                byRename ? saveByRename() : saveInPlace();
                // Taken at the moment of the save, since the right contents depend on the way of
                // saving: their package after a rename, the previous bytes after a write in place.
                saved = test::readFile(package);
            });
            EXPECT_EQ(commitFailure(package, keeping(each.keep), &fs),
                      commitPrefix + messages::packageChangedSinceOpened + " Device or resource busy")
                << label;
            EXPECT_EQ(test::readFile(package), saved) << label;
            // No backup may stay behind either, even in the cases that ask to keep one, because
            // the commit did not take place.
            EXPECT_EQ(filesInFolder(), each.inPlace ? 2u : 1u) << label;
        }
    }
}

TEST_F(Placement, ANewPackageNeverReplacesOneCreatedMeanwhile) {
    std::filesystem::remove(package);
    test::ScriptedFileSystemOps fs;
    fs.renameIntoPlace(true);
    // The name was free at open and is taken just before the new archive is renamed to it. A plain
    // rename would silently replace the other file, so the commit has to use one that refuses an
    // existing name.
    fs.beforeNext("rename", [&] { test::writeFile(package, "another program's new file"); });
    ZipPhysicalPackage zip(toString(package, true), fs, fs, false);
    test::useScriptedStorage(zip, fs);
    IPhysicalPackage& api = zip;
    api.open(Write);
    test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
    EXPECT_EQ(test::closeFailure(api), commitPrefix + messages::packageChangedSinceOpened + " Device or resource busy");
    EXPECT_EQ(test::readFile(package), "another program's new file");
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(Placement, NoStepListsTheFolder) {
    // Round 0 exchanges, round 1 exchanges and keeps a backup, round 2 has no exchange, and round
    // 3 rewrites a package with two names in place and keeps a backup.
    for (int round = 0; round < 4; ++round) {
        reset();
        if (round == 3) {
            ASSERT_EQ(::link(package.c_str(), dir.path("other.docx").c_str()), 0);
        }
        test::ScriptedFileSystemOps fs;
        fs.renameIntoPlace(true);
        if (round == 2)
            fs.withoutExchange();
        EXPECT_EQ(commitFailure(package, keeping(round % 2 == 1), &fs), "") << round;
        EXPECT_EQ(fs.count("listFolder"), 0) << round;
    }
}

TEST_F(Placement, ADeadWritersFilesGoWithTheNextWriterInEveryMode) {
    std::string const spool = dir.path(".p.docx.opczip.spool");
    for (OpenMode mode : {ReadWrite, Write}) {
        for (bool exists : {true, false}) {
            if (mode == ReadWrite && !exists)
                continue;
            std::string const label = std::string(mode == Write ? "Write" : "ReadWrite") + (exists ? "" : ", creating");
            reset();
            if (!exists)
                std::filesystem::remove(package);
            // The same name as that of the writer at work in the earlier test, but nobody holds a
            // lock on it. The lock, not the file's presence, tells a living writer from a dead
            // one, so here open must succeed.
            test::writeFile(temporary, "the unfinished archive of a writer that died");
            test::writeFile(spool, "the parts of a writer that died");
            ZipPhysicalPackage zip(toString(package, true), false);
            IPhysicalPackage& api = zip;
            api.open(mode);
            if (mode == Write)
                test::writeAll(*api.getContentTypeOutputStream(), test::contentTypesXml());
            else
                test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
            EXPECT_EQ(test::closeFailure(api), "") << label;
            // The package alone: the dead writer's two files are gone, and so are those of this
            // commit.
            EXPECT_EQ(filesInFolder(), 1u) << label;
            EXPECT_FALSE(std::filesystem::exists(spool)) << label;
        }
    }
}
