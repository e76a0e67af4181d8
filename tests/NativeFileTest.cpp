// Where a package's neighbours go: the folder that holds a path and the name in it, with the
// separators and roots of the platform.
#include <opc/platform/NativeFile.h>
#include <opc/platform/Text.h>

#include <gtest/gtest.h>

using namespace opc;

TEST(NativeFile, FolderAndNameOfAPath) {
    struct Case {
        std::u16string path, folder, name;
    };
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
#else
        {u"docs\\p.docx", u".", u"docs\\p.docx"},
#endif
    };
    for (Case const& c : cases) {
        EXPECT_EQ(detail::folderOf(c.path), c.folder) << toASCIIString(c.path);
        EXPECT_EQ(detail::nameOf(c.path), c.name) << toASCIIString(c.path);
    }
}
