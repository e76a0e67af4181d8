/*
 * Runs the file operations, streams and temporary files of the disk layer on real files and checks
 * the results on disk. A test that touches the disk works in its own temporary folder, so no test
 * depends on what another left behind. Expected failures go through failureCode, which turns a
 * thrown Exception into an error code for an ordinary comparison. After a refused operation the
 * tests also read the files again, because a refusal must not have changed them.
 */
#include <opc/platform/Exception.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/platform/TempfileGuard.h>
#include <opc/platform/Text.h>

#include "PermissionBits.h"
#include "ScopedTmpdir.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace opc;
using opc::test::readFile;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

// Without an exception this records a test failure and returns a default code, which means success
// and so cannot match an expected error. Exceptions of other types pass through to gtest.
template <typename Call>
boost::system::error_code failureCode(Call call) {
    try {
        call();
    } catch (Exception const& failure) {
        return failure.code();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace

TEST(LocalFileSystemOps, NormalizesLexically) {
    LocalFileSystemOps fs;
    struct Case {
        std::u16string in, out;
    };
    // A ".." cancels the name before it, so "/a/b/../c.zip" becomes "/a/c.zip". With nothing left
    // to cancel it stays in a relative path but is dropped at a root. A path that cancels out
    // completely becomes ".", while an empty path stays empty. In "C:a\\..\\..\\b" the first ".."
    // removes "a" and the second survives, as "C:" without a separator is no root.
    Case const cases[] = {
        {u"/a/./b//c.zip", u"/a/b/c.zip"}, {u"/a/b/../c.zip", u"/a/c.zip"}, {u"a/b/../../c", u"c"},
        {u"../x/./y", u"../x/y"},          {u"/../a", u"/a"},              {u"a/..", u"."},
        {u"", u""},                        {u"docs/", u"docs"},
#ifdef _WIN32
        // Either separator, and the roots of drives and shares.
        {u"C:\\a\\.\\b\\..\\c.zip", u"C:\\a\\c.zip"},
        {u"C:\\dir/../c.zip", u"C:\\c.zip"},
        {u"C:\\..\\c.zip", u"C:\\c.zip"},
        {u"C:/a//b/", u"C:/a/b"},
        {u"C:a\\..\\..\\b", u"C:..\\b"},
        {u"\\\\server\\share\\..\\x", u"\\\\server\\share\\x"},
        {u"docs\\.\\p.docx", u"docs\\p.docx"},
#endif
    };
    for (Case const& c : cases)
        EXPECT_EQ(fs.normalizePath(c.in), c.out) << toASCIIString(c.in);
}

TEST(LocalFileSystemOps, ExistsAndFolders) {
    TempDir dir;
    LocalFileSystemOps fs;
    writeFile(dir.path("f"), "x");
    EXPECT_TRUE(fs.exists(dir.upath("f")));
    EXPECT_FALSE(fs.isFolder(dir.upath("f")));
    EXPECT_TRUE(fs.isFolder(toString(dir.root().string(), true)));
    // For these two queries a missing path is a plain false, where the operations that need the
    // file throw.
    EXPECT_FALSE(fs.exists(dir.upath("missing")));
    EXPECT_FALSE(fs.isFolder(dir.upath("missing")));
    std::u16string local;
    EXPECT_TRUE(fs.getLocalPath(dir.upath("f"), local));
    EXPECT_EQ(local, dir.upath("f"));
}

TEST(LocalFileSystemOps, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    LocalFileSystemOps fs;
    writeFile(dir.path("a"), "new");
    writeFile(dir.path("a.bak"), "older backup");
    // The POSIX rename call silently replaces an existing target, so this refusal has to be made
    // on purpose. The two reads that follow show that neither file was touched.
    EXPECT_EQ(failureCode([&] { fs.rename(dir.upath("a"), dir.upath("a.bak")); }), boost::system::errc::file_exists);
    EXPECT_EQ(readFile(dir.path("a.bak")), "older backup");
    EXPECT_EQ(readFile(dir.path("a")), "new");
    // The same source moves once the target name is free, so only the existing backup stood in the
    // way.
    fs.rename(dir.upath("a"), dir.upath("a.bak2"));
    EXPECT_EQ(readFile(dir.path("a.bak2")), "new");
    EXPECT_FALSE(fs.exists(dir.upath("a")));
}

TEST(LocalFileSystemOps, CopyHonoursExistsMode) {
    TempDir dir;
    LocalFileSystemOps fs;
    writeFile(dir.path("from"), "payload");
    writeFile(dir.path("to"), "old");
    EXPECT_EQ(failureCode([&] { fs.copy(dir.upath("from"), dir.upath("to"), FailIfExists); }),
              boost::system::errc::file_exists);
    // Opening the target for writing before the check would have emptied it, hence the look at its
    // old content.
    EXPECT_EQ(readFile(dir.path("to")), "old");
    fs.copy(dir.upath("from"), dir.upath("to"), OverwriteIfExists);
    EXPECT_EQ(readFile(dir.path("to")), "payload");
    // FailIfExists concerns only a target that is already there; a new one is created as usual.
    fs.copy(dir.upath("from"), dir.upath("fresh"), FailIfExists);
    EXPECT_EQ(readFile(dir.path("fresh")), "payload");
}

TEST(LocalFileSystemOps, FailuresCarryTheSystemErrorCode) {
    TempDir dir;
    LocalFileSystemOps fs;
    // This is a portable condition, so the comparison holds for whichever system code maps to it,
    // on POSIX or on Windows.
    auto const missing = boost::system::errc::no_such_file_or_directory;
    EXPECT_EQ(failureCode([&] { fs.remove(dir.upath("missing")); }), missing);
    EXPECT_EQ(failureCode([&] { fs.copy(dir.upath("missing"), dir.upath("x"), OverwriteIfExists); }), missing);
    EXPECT_EQ(failureCode([&] { fs.rename(dir.upath("missing"), dir.upath("x")); }), missing);
    EXPECT_EQ(failureCode([&] { fs.getPermissions(dir.upath("missing")); }), missing);
    EXPECT_EQ(failureCode([&] { fs.setPermissions(dir.upath("missing"), Perms::owner_read); }), missing);
    EXPECT_EQ(failureCode([&] { fs.createInputStream(dir.upath("missing"), std::ios::in); }), missing);
    // Opening for output would create a missing file, so it is the missing parent folder that
    // makes this fail.
    EXPECT_EQ(failureCode([&] { fs.createOutputStream(dir.upath("no/such/folder"), std::ios::out); }), missing);
    EXPECT_EQ(failureCode([&] { util::TempfileGuard guard(DiskStorage::instance(), dir.upath("no/such/folder"), u"", u""); }), missing);
    writeFile(dir.path("file"), "x");
    // The path exists but is a file, so the error must tell the wrong kind apart from a missing
    // path.
    EXPECT_EQ(failureCode([&] { DiskStorage::instance().listFolder(dir.upath("file")); }), boost::system::errc::not_a_directory);
}

TEST(LocalFileSystemOps, PermissionsUseOnlyThePosixBits) {
    TempDir dir;
    LocalFileSystemOps fs;
    writeFile(dir.path("f"), "x");
    // 0x1000 is 010000 in octal, one bit above the mask 07777. For 0640 the call receives 0x11a0,
    // and the extra bit must neither reach the file nor come back from getPermissions.
    for (unsigned const bits : {0640u, 0444u}) {
        fs.setPermissions(dir.upath("f"), static_cast<Perms::Perms_tag>(0x1000 | bits));
        EXPECT_EQ(fs.getPermissions(dir.upath("f")), test::keptPermissionBits(bits));
        // Asking the system directly catches a mistake that setPermissions and getPermissions
        // would make alike. The mask drops the file type that st_mode also holds.
        struct stat status {};
        ASSERT_EQ(::stat(dir.path("f").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test::keptPermissionBits(bits));
    }
}

TEST(LocalFileSystemOps, SyncingWritesThroughOrFails) {
    TempDir dir;
    DiskStorage& disk = DiskStorage::instance();
    writeFile(dir.path("f"), "x");
    // Whether the data reached the device cannot be observed here, so success means that neither
    // sync call throws.
    disk.syncFile(dir.upath("f"));
    disk.syncFolder(toString(dir.root().string(), true));
    auto const missing = boost::system::errc::no_such_file_or_directory;
    EXPECT_EQ(failureCode([&] { disk.syncFile(dir.upath("missing")); }), missing);
    EXPECT_EQ(failureCode([&] { disk.syncFolder(dir.upath("missing")); }), missing);
}

TEST(LocalFileSystemOps, StreamsReadAndWriteFiles) {
    TempDir dir;
    LocalFileSystemOps fs;
    {
        // The block ends the life of this stream before the file is opened for reading, since
        // bytes still in its buffer would not be seen there.
        auto out = fs.createOutputStream(dir.upath("s"), std::ios::out | std::ios::binary);
        *out << "bytes";
    }
    auto in = fs.createInputStream(dir.upath("s"), std::ios::in | std::ios::binary);
    std::string text;
    *in >> text;
    EXPECT_EQ(text, "bytes");
}

TEST(TempfileGuard, CreatesAnOwnerOnlyFileAndDeletesIt) {
    TempDir dir;
    // The name is copied out of the guard because it is needed after the guard is gone.
    std::string name;
    {
        util::TempfileGuard guard(DiskStorage::instance(), toString(dir.root().string(), true), u"pre-", u".zip");
        name = toASCIIString(guard.getFileName());
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, test::keptPermissionBits(0600));
        EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.root());
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("pre-", 0), 0u);
        EXPECT_EQ(std::filesystem::path(name).extension(), ".zip");
        // Both guards live at once with the same prefix and suffix, so the names must differ in
        // the part between.
        util::TempfileGuard other(DiskStorage::instance(), toString(dir.root().string(), true), u"pre-", u".zip");
        EXPECT_NE(other.getFileName(), guard.getFileName());
    }
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(TempfileGuard, EmptyFolderMeansTmpdir) {
    test::ScopedTmpdir tmp;
    {
        // The inner block destroys the guard, and with it the file, before the files are counted.
        util::TempfileGuard guard(DiskStorage::instance(), u"", u"", u"");
        EXPECT_EQ(std::filesystem::path(toASCIIString(guard.getFileName())).parent_path(), tmp.path());
    }
    EXPECT_EQ(tmp.fileCount(), 0u);
}
