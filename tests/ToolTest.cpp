// The opczip tool on real files, checked against independent readers and real producers and
// consumers of packages (Info-ZIP, Python's zipfile, python-docx, openpyxl).
#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class Tool : public ::testing::Test {
protected:
    Result run(std::string const& arguments, std::string const& input = "") {
        writeFile(dir.path("stdin"), input);
        int const status = runCommand(std::string("'") + OPCZIP_TOOL + "' " + arguments + " < '" + dir.path("stdin") +
                                      "' > '" + dir.path("stdout") + "' 2> '" + dir.path("stderr") + "'");
        return {status, readFile(dir.path("stdout")), readFile(dir.path("stderr"))};
    }
    std::string q(std::string const& name) { return "'" + dir.path(name) + "'"; }
    bool python(std::string const& script, std::string const& arguments) {
        writeFile(dir.path("script.py"), script);
        return runCommand("/usr/bin/python3 " + q("script.py") + " " + arguments + " > " + q("python.out") +
                          " 2>&1") == 0;
    }

    TempDir dir;
};

std::string const pythonEntries = "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                  "    for info in z.infolist():\n"
                                  "        if not info.is_dir():\n"
                                  "            open(sys.argv[2] + '/' + str(z.infolist().index(info)), 'wb')"
                                  ".write(z.read(info))\n"
                                  "            print(info.filename)\n";

std::vector<std::string> sortedLines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

TEST_F(Tool, NewPutRmListCatCheck) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    writeFile(dir.path("doc.xml"), "<document/>");
    ASSERT_EQ(run("put " + package + " /word/document.xml " + q("doc.xml")).status, 0);
    std::string const binary(300000, '\x01');
    ASSERT_EQ(run("put " + package + " /media/a.bin --compression none", binary).status, 0);
    ASSERT_EQ(run("put " + package + " /old.xml", "old").status, 0);
    ASSERT_EQ(run("put " + package + " /word/document.xml", "<document>rewritten</document>").status, 0);
    ASSERT_EQ(run("rm " + package + " /old.xml").status, 0);
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("p.docx")));

    Result const listed = run("list " + package);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "/media/a.bin\n/word/document.xml\n");
    EXPECT_EQ(run("cat " + package + " /word/document.xml").out, "<document>rewritten</document>");
    EXPECT_EQ(run("cat " + package + " /media/a.bin").out, binary);
    EXPECT_NE(run("cat " + package + " /[Content_Types].xml").out.find("Extension=\"rels\""), std::string::npos);
    Result const checked = run("check " + package);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out.rfind("ok: 2 parts, ", 0), 0u) << checked.out;

    auto const entries = opc::test::readWithPython(dir.path("p.docx"));
    std::map<std::string, std::string> byName(entries.begin(), entries.end());
    EXPECT_EQ(byName.at("word/document.xml"), "<document>rewritten</document>");
    EXPECT_EQ(byName.at("media/a.bin"), binary);
    EXPECT_EQ(byName.count("old.xml"), 0u);
}

TEST_F(Tool, PutCreatesAMissingPackageAndKeepBackupReportsTheBackup) {
    std::string const package = q("fresh.zip");
    ASSERT_EQ(run("put " + package + " /a.txt", "first").status, 0);
    EXPECT_EQ(run("cat " + package + " /[Content_Types].xml").out, "");
    Result const kept = run("put " + package + " /a.txt --keep-backup", "second");
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out, "backup: " + dir.path("fresh.zip") + ".bak\n");
    EXPECT_EQ(run("cat " + q("fresh.zip.bak") + " /a.txt").out, "first");
    EXPECT_EQ(run("cat " + package + " /a.txt").out, "second");
}

TEST_F(Tool, FailuresAndUsage) {
    Result const missing = run("list " + q("missing.zip"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "opczip: Package does not exist\n");
    EXPECT_EQ(missing.out, "");
    for (std::string const arguments : {"", "frobnicate", "list", "put a.zip", "put a.zip /x --compression best"}) {
        Result const usage = run(arguments);
        EXPECT_EQ(usage.status, 2) << arguments;
        EXPECT_NE(usage.err.find("usage:"), std::string::npos) << arguments;
    }
    ASSERT_EQ(run("new " + q("p.zip")).status, 0);
    EXPECT_EQ(run("new " + q("p.zip")).status, 1);
    ASSERT_EQ(run("put " + q("p.zip") + " /a.xml", "kept").status, 0);
    std::string const before = readFile(dir.path("p.zip"));
    // A failed put or rm leaves the package as it was.
    Result const tooLong = run("put " + q("p.zip") + " /" + std::string(70000, 'n'), "x");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "opczip: Could not open zip entry for write\n");
    EXPECT_EQ(run("put " + q("p.zip") + " /b.xml " + q("no-such-file")).status, 1);
    Result const absent = run("rm " + q("p.zip") + " /a.xml /absent.xml");
    EXPECT_EQ(absent.err, "opczip: Part does not exist\n");
    EXPECT_EQ(readFile(dir.path("p.zip")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path("p.zip.bak")));
    writeFile(dir.path("bad.zip"), "not a zip");
    EXPECT_EQ(run("check " + q("bad.zip")).err, "opczip: Could not open source package\n");
}

TEST_F(Tool, CheckAndExtractReportACorruptPart) {
    std::string archive = opc::test::buildPackage({{"a.xml", std::string(10000, 'a')}});
    opc::test::patchCrc(archive, "a.xml", 1);
    writeFile(dir.path("corrupt.zip"), archive);
    Result const checked = run("check " + q("corrupt.zip"));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "opczip: Could not close zip entry that was open for read\n");
    Result const extracted = run("extract " + q("corrupt.zip") + " " + q("out"));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/a.xml")));
}

TEST_F(Tool, ExtractStaysInsideTheFolder) {
    writeFile(dir.path("good.zip"), opc::test::buildPackage({{"word/document.xml", "doc"}, {"a.bin", "bin"}}));
    ASSERT_EQ(run("extract " + q("good.zip") + " " + q("out")).status, 0);
    EXPECT_EQ(readFile(dir.path("out/word/document.xml")), "doc");
    EXPECT_EQ(readFile(dir.path("out/a.bin")), "bin");
    EXPECT_EQ(readFile(dir.path("out/[Content_Types].xml")), opc::test::contentTypesXml());

    for (std::string const hostile : {"../escaped.txt", "word/../../escaped.txt", "a//b", "./x"}) {
        std::filesystem::remove_all(dir.path("bad"));
        writeFile(dir.path("hostile.zip"), opc::test::buildPackage({{"first.xml", "first"}, {hostile, "evil"}}));
        Result const refused = run("extract " + q("hostile.zip") + " " + q("bad/inside"));
        EXPECT_EQ(refused.status, 1) << hostile;
        EXPECT_NE(refused.err.find("would leave the folder"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("bad/escaped.txt"))) << hostile;
        EXPECT_FALSE(std::filesystem::exists(dir.path("escaped.txt"))) << hostile;
        EXPECT_FALSE(std::filesystem::exists(dir.path("bad/inside/first.xml"))) << hostile;
    }

    std::filesystem::create_directories(dir.path("outside"));
    std::filesystem::create_directories(dir.path("linked"));
    std::filesystem::create_directory_symlink(dir.path("outside"), dir.path("linked/word"));
    Result const link = run("extract " + q("good.zip") + " " + q("linked"));
    EXPECT_EQ(link.status, 1);
    EXPECT_NE(link.err.find("Symbolic link"), std::string::npos) << link.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("outside")));
}

TEST_F(Tool, ReadsWhatPythonDocxAndOpenpyxlWrite) {
    std::string const producer = "import sys, docx, openpyxl\n"
                                 "d = docx.Document()\n"
                                 "d.add_paragraph('Written by python-docx')\n"
                                 "d.save(sys.argv[1])\n"
                                 "w = openpyxl.Workbook()\n"
                                 "w.active['A1'] = 'Written by openpyxl'\n"
                                 "w.save(sys.argv[2])\n";
    ASSERT_TRUE(python(producer, q("made.docx") + " " + q("made.xlsx"))) << readFile(dir.path("python.out"));
    for (std::string const name : {"made.docx", "made.xlsx"}) {
        std::filesystem::create_directories(dir.path(name + ".entries"));
        ASSERT_TRUE(python(pythonEntries, q(name) + " " + q(name + ".entries")));
        std::istringstream names(readFile(dir.path("python.out")));
        std::string entry;
        std::vector<std::string> fromPython;
        for (int index = 0; std::getline(names, entry); ++index) {
            std::string const expected = readFile(dir.path(name + ".entries/" + std::to_string(index)));
            EXPECT_EQ(run("cat " + q(name) + " '/" + entry + "'").out, expected) << name << " " << entry;
            if (entry != "[Content_Types].xml")
                fromPython.push_back("/" + entry);
        }
        std::sort(fromPython.begin(), fromPython.end());
        EXPECT_EQ(sortedLines(run("list " + q(name)).out), fromPython) << name;
        EXPECT_EQ(run("check " + q(name)).status, 0);
    }
}

TEST_F(Tool, RoundTripThroughPythonDocx) {
    ASSERT_TRUE(python("import sys, docx\nd = docx.Document()\nd.add_paragraph('First')\nd.save(sys.argv[1])\n",
                       q("r.docx")));
    std::string document = run("cat " + q("r.docx") + " /word/document.xml").out;
    std::size_t const body = document.find("<w:sectPr");
    ASSERT_NE(body, std::string::npos);
    document.insert(body, "<w:p><w:r><w:t>Added by opczip</w:t></w:r></w:p>");
    ASSERT_EQ(run("put " + q("r.docx") + " /word/document.xml", document).status, 0);
    std::string const reader = "import sys, docx\n"
                               "print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\n";
    ASSERT_TRUE(python(reader, q("r.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "First|Added by opczip\n");

    // Deleting a part and adding it back keeps the package readable.
    std::string const styles = run("cat " + q("r.docx") + " /word/styles.xml").out;
    ASSERT_FALSE(styles.empty());
    ASSERT_EQ(run("rm " + q("r.docx") + " /word/styles.xml").status, 0);
    ASSERT_EQ(run("put " + q("r.docx") + " /word/styles.xml", styles).status, 0);
    ASSERT_TRUE(python(reader, q("r.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "First|Added by opczip\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("r.docx")));
}
