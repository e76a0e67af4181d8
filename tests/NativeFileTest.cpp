// Where a package's neighbours go: the folder that holds a path and the name in it, with the
// separators and roots of the platform; and, on Windows, what replacing a file keeps and where
// another program stops it.
#include <opc/platform/NativeFile.h>
#include <opc/platform/Text.h>

#include <opc/platform/Exception.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace opc;

TEST(NativeFile, FolderAndNameOfAPath) {
    struct Case {
        std::u16string path, folder, name;
    };
    // A root keeps its separator, so "/p.docx" lies in "/", and a bare name lies in ".".
    // "C:p.docx" gives "C:" and not "C:\\", because the first means the current folder of that
    // drive and the second its root. Outside Windows a backslash is an ordinary character of a
    // name, so "docs\\p.docx" is not split.
    Case const cases[] = {
        {u"/home/me/p.docx", u"/home/me", u"p.docx"},
        {u"docs/p.docx", u"docs", u"p.docx"},
        {u"p.docx", u".", u"p.docx"},
        {u"/p.docx", u"/", u"p.docx"},
#ifdef _WIN32
        {u"C:\\Users\\me\\p.docx", u"C:\\Users\\me", u"p.docx"},
        {u"C:/Users/me/p.docx", u"C:/Users/me", u"p.docx"},
        {u"docs\\p.docx", u"docs", u"p.docx"},
        {u"C:\\p.docx", u"C:\\", u"p.docx"},
        {u"C:p.docx", u"C:", u"p.docx"},
        {u"\\\\server\\share\\p.docx", u"\\\\server\\share", u"p.docx"},
        {u"\\\\?\\C:\\Users\\p.docx", u"\\\\?\\C:\\Users", u"p.docx"},
        {u"\\\\?\\C:\\p.docx", u"\\\\?\\C:\\", u"p.docx"},
#else
        {u"docs\\p.docx", u".", u"docs\\p.docx"},
#endif
    };
    for (Case const& c : cases) {
        EXPECT_EQ(detail::folderOf(c.path), c.folder) << toASCIIString(c.path);
        EXPECT_EQ(detail::nameOf(c.path), c.name) << toASCIIString(c.path);
    }
}

TEST(NativeFile, ANameJoinsItsFolderAsTheFolderIsWritten) {
    struct Case {
        std::u16string folder, name, joined;
    };
    // A folder that already ends in a separator gets no second one, and otherwise the new one
    // follows the style the folder uses. "docs" shows no style and gets "/" on Windows too. "C:"
    // gets none, since "C:\\p.docx" would name a file in the root of the drive.
    Case const cases[] = {
        {u"docs", u"p.docx", u"docs/p.docx"},
        {u"/", u"p.docx", u"/p.docx"},
        {u".", u"p.docx", u"./p.docx"},
#ifdef _WIN32
        {u"C:\\Users", u"p.docx", u"C:\\Users\\p.docx"},
        {u"C:/Users", u"p.docx", u"C:/Users/p.docx"},
        {u"C:\\", u"p.docx", u"C:\\p.docx"},
        {u"C:", u"p.docx", u"C:p.docx"},
        {u"\\\\?\\C:\\Users", u"p.docx", u"\\\\?\\C:\\Users\\p.docx"},
#endif
    };
    for (Case const& c : cases)
        EXPECT_EQ(detail::joinPath(c.folder, c.name), c.joined) << toASCIIString(c.folder);
}

#ifdef _WIN32
// Windows lets a file be deleted or renamed while it is open only if each open handle shares
// deletion. The cases therefore differ in the sharing mode of one holder, and only those without
// FILE_SHARE_DELETE expect a refusal.
TEST(NativeFile, ReplacingKeepsTheAttributesAndStopsWhereAProgramHoldsTheFileWithoutSharingItsDeletion) {
    struct Case {
        char const* label;
        // 0 could not stand for no holder, as it is a valid mode that shares nothing.
        DWORD sharing; // of a program that holds the file being replaced; ~0 for none
        bool replaced;
    };
    Case const cases[] = {
        {"no program holds it", ~DWORD(0), true},
        {"a program shares everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"a program shares reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"a program shares reading", FILE_SHARE_READ, false},
    };
    for (Case const& c : cases) {
        test::TempDir dir;
        std::u16string const target = dir.upath("p.docx");
        test::writeFile(dir.path("p.docx"), "previous");
        test::writeFile(dir.path("new"), "new");
        std::wstring const native = detail::makeNativePath(target);
        // Only the old file is made hidden, so finding that attribute after a replacement shows
        // that it was carried over to the new content.
        ASSERT_TRUE(SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
        HANDLE holder = INVALID_HANDLE_VALUE;
        // The test plays the other program itself, as sharing modes also apply between handles of
        // one process.
        if (c.sharing != ~DWORD(0))
            holder = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, c.sharing, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        // Stays empty unless the replacement throws. Otherwise it joins message and code, so that
        // one comparison checks both: a sharing violation has code 32 and gives "Could not replace
        // file 32".
        std::string failure;
        try {
            detail::renameReplacing(dir.upath("new"), target);
        } catch (Exception const& error) {
            failure = std::string(error.what()) + " " + std::to_string(error.code().value());
        }
        // Closed before the checks, because its sharing mode could also refuse the reads below or
        // the removal of the folder's files.
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        if (c.replaced) {
            EXPECT_EQ(failure, "") << c.label;
            EXPECT_EQ(test::readFile(dir.path("p.docx")), "new") << c.label;
            // One entry means that "new" gave up its own name and that no backup or intermediate
            // file remains.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1) << c.label;
        } else {
            EXPECT_EQ(failure, "Could not replace file " + std::to_string(ERROR_SHARING_VIOLATION)) << c.label;
            EXPECT_EQ(test::readFile(dir.path("p.docx")), "previous") << c.label;
            EXPECT_EQ(test::readFile(dir.path("new")), "new") << c.label;
            // After a refusal both files are still there under their names, and nothing else was
            // added.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 2) << c.label;
        }
        // Checked for both outcomes, so a refused replacement must not have stripped the
        // attributes either. The mask ignores other flags the system may set.
        EXPECT_EQ(GetFileAttributesW(native.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                  DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
            << c.label;
    }
}
#endif
