// The writer's lock: one per file, whatever name or spelling of the file reaches it; held on the
// new file from the moment the commit puts it at the package's name; and nothing of the user's
// beside the package touched by it.
#include <opc/platform/FileLock.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/Text.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace opc;
using opc::test::readFile;
using opc::test::TempDir;
using opc::test::writeFile;
using Outcome = FileLock::Outcome;

namespace {

char const* describe(Outcome outcome) {
    return outcome == Outcome::Locked ? "locked" : outcome == Outcome::Busy ? "busy" : "missing";
}

std::set<std::string> namesIn(std::filesystem::path const& folder) {
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

#ifdef _WIN32
std::u16string fullPath(std::u16string const& path) {
    std::wstring const native = detail::makeNativePath(path);
    wchar_t buffer[MAX_PATH];
    DWORD const length = GetFullPathNameW(native.c_str(), MAX_PATH, buffer, nullptr);
    return std::u16string(buffer, buffer + length);
}

std::u16string shortPath(std::u16string const& path) {
    std::wstring const native = detail::makeNativePath(path);
    wchar_t buffer[MAX_PATH];
    DWORD const length = GetShortPathNameW(native.c_str(), buffer, MAX_PATH);
    return std::u16string(buffer, buffer + length);
}

std::u16string upperCase(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::u16string withSlashes(std::u16string text) {
    for (char16_t& c : text)
        if (c == u'\\')
            c = u'/';
    return text;
}
#endif

} // namespace

TEST(FileLock, OneLockPerFileWhateverNameReachesIt) {
    TempDir dir;
    // A name longer than eight characters, so that Windows gives the file a short name of its own.
    std::u16string const package = dir.upath("quarterly-report.docx");
    writeFile(dir.path("quarterly-report.docx"), "package");
    writeFile(dir.path("other.docx"), "another package");
    std::filesystem::create_directory(dir.root() / "elsewhere");
    std::filesystem::create_hard_link(dir.path("quarterly-report.docx"), dir.path("second-name.docx"));
    std::filesystem::create_hard_link(dir.path("quarterly-report.docx"), dir.path("elsewhere/third-name.docx"));
    struct Case {
        char const* label;
        std::u16string spelling;
        Outcome whileHeld;
    };
    std::vector<Case> const cases{
        {"the same path", package, Outcome::Busy},
        {"another name in the folder", dir.upath("second-name.docx"), Outcome::Busy},
        {"a name in another folder", dir.upath("elsewhere/third-name.docx"), Outcome::Busy},
        {"a step out and back", dir.upath("elsewhere/../quarterly-report.docx"), Outcome::Busy},
#ifdef _WIN32
        {"other case", upperCase(package), Outcome::Busy},
        {"a trailing dot", package + u".", Outcome::Busy},
        {"the short name", shortPath(package), Outcome::Busy},
        {"the \\\\?\\ form", u"\\\\?\\" + fullPath(package), Outcome::Busy},
        {"forward slashes", withSlashes(package), Outcome::Busy},
#else
        {"a symbolic link", dir.upath("link.docx"), Outcome::Busy},
#endif
        {"another file", dir.upath("other.docx"), Outcome::Locked},
        {"no file", dir.upath("missing.docx"), Outcome::Missing},
    };
#ifndef _WIN32
    std::filesystem::create_symlink(dir.path("quarterly-report.docx"), dir.path("link.docx"));
#endif
    for (Case const& c : cases) {
        // Either way round: the first writer by the package's path, the second by the spelling,
        // and the other way.
        for (bool spellingFirst : {false, true}) {
            FileLock first;
            FileLock second;
            std::u16string const one = spellingFirst ? c.spelling : package;
            std::u16string const other = spellingFirst ? package : c.spelling;
            Outcome const firstOutcome = first.acquire(one);
            if (c.whileHeld == Outcome::Missing && spellingFirst) {
                EXPECT_EQ(firstOutcome, Outcome::Missing) << c.label;
                continue;
            }
            ASSERT_EQ(firstOutcome, Outcome::Locked) << c.label;
            EXPECT_EQ(describe(second.acquire(other)), describe(c.whileHeld)) << c.label << " " << spellingFirst;
        }
        // Once the first writer has let go, the spelling reaches the file.
        FileLock after;
        EXPECT_EQ(describe(after.acquire(c.spelling)),
                  describe(c.whileHeld == Outcome::Missing ? Outcome::Missing : Outcome::Locked))
            << c.label;
    }
}

TEST(FileLock, TheNewFileIsHeldFromTheMomentItTakesThePackagesName) {
    TempDir dir;
    for (bool existed : {true, false}) {
        std::string const name = existed ? "existing-package.docx" : "new-package.docx";
        std::u16string const package = dir.upath(name);
        if (existed)
            writeFile(dir.path(name), "previous");
        FileLock writer;
        ASSERT_EQ(writer.acquire(package), existed ? Outcome::Locked : Outcome::Missing);
        ASSERT_EQ(writer.holdTemporary(dir.upath(".new.tmp"), !existed), Outcome::Locked);
        writeFile(dir.path(".new.tmp"), "new");
        if (existed)
            detail::renameReplacing(dir.upath(".new.tmp"), package);
        else
            detail::renameWithoutReplacing(dir.upath(".new.tmp"), package);
        ASSERT_EQ(readFile(dir.path(name)), "new");
        // Every spelling of the name reaches the new file, and finds it held.
        std::vector<std::u16string> const spellings{
            package,
#ifdef _WIN32
            upperCase(package), package + u".", shortPath(package), u"\\\\?\\" + fullPath(package),
            withSlashes(package),
#else
            dir.upath("./" + name),
#endif
        };
        for (std::u16string const& spelling : spellings) {
            FileLock another;
            EXPECT_EQ(describe(another.acquire(spelling)), describe(Outcome::Busy))
                << toASCIIString(spelling) << (existed ? " replacing a package" : " a new package");
        }
    }
}

TEST(FileLock, LeavesTheFolderAsItFoundIt) {
    TempDir dir;
    writeFile(dir.path("p.docx"), "package");
    // Files a user may have beside the package, named as lock files of other programs are, and
    // a lock file that a writer whose system went down left (on Windows, where it is one): it
    // still locks, and stays as it is, since this writer did not create it.
    char const* const others[] = {".p.docx.lock", "p.docx.lock", ".~lock.p.docx#", ".opczip-name-p.docx.lock"};
    for (char const* name : others)
        writeFile(dir.path(name), std::string("the user's ") + name);
    std::set<std::string> const before = namesIn(dir.root());
    for (int round = 0; round < 2; ++round) {
        FileLock lock;
        ASSERT_EQ(lock.acquire(dir.upath("p.docx")), Outcome::Locked);
        FileLock busy;
        EXPECT_EQ(busy.acquire(dir.upath("p.docx")), Outcome::Busy);
    }
    EXPECT_EQ(namesIn(dir.root()), before);
    for (char const* name : others)
        EXPECT_EQ(readFile(dir.path(name)), std::string("the user's ") + name);
    EXPECT_EQ(readFile(dir.path("p.docx")), "package");
}
