// The opczip tool on real files, checked against independent readers and real producers and
// consumers of packages (Info-ZIP, Python's zipfile, python-docx, openpyxl).
#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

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
    // The content types of new, with the defaults for rels and xml.
    EXPECT_NE(run("cat " + package + " /[Content_Types].xml").out.find("Extension=\"rels\""), std::string::npos);
    Result const kept = run("put " + package + " /a.txt --keep-backup", "second");
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out, "backup: " + dir.path("fresh.zip") + ".bak\n");
    EXPECT_EQ(run("cat " + q("fresh.zip.bak") + " /a.txt").out, "first");
    EXPECT_EQ(run("cat " + package + " /a.txt").out, "second");
}

TEST_F(Tool, FailuresAndUsage) {
    Result const missing = run("list " + q("missing.zip"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "opczip: " + dir.path("missing.zip") +
                               ": Package does not exist (no such file): No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    std::filesystem::create_directories(dir.path("folder.zip"));
    EXPECT_EQ(run("list " + q("folder.zip")).err,
              "opczip: " + dir.path("folder.zip") + ": a folder, not a package: Is a directory\n");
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
    std::string const longName = "/" + std::string(70000, 'n');
    Result const tooLong = run("put " + q("p.zip") + " " + longName, "x");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "opczip: " + dir.path("p.zip") + ": " + longName + ": Could not open zip entry for write (the part name is longer than 65,535 bytes)\n");
    Result const noFile = run("put " + q("p.zip") + " /b.xml " + q("no-such-file"));
    EXPECT_EQ(noFile.status, 1);
    EXPECT_EQ(noFile.err, "opczip: " + dir.path("no-such-file") + ": Could not open the file: No such file or directory\n");
    Result const absent = run("rm " + q("p.zip") + " /a.xml /absent.xml");
    EXPECT_EQ(absent.err, "opczip: " + dir.path("p.zip") + ": /absent.xml: Part does not exist\n");
    EXPECT_EQ(readFile(dir.path("p.zip")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path("p.zip.bak")));
    writeFile(dir.path("bad.zip"), "not a zip");
    EXPECT_EQ(run("check " + q("bad.zip")).err, "opczip: " + dir.path("bad.zip") +
                                                   ": Could not open source package (not a ZIP archive, or a damaged one)\n");
}

TEST_F(Tool, CheckAndExtractReportACorruptPart) {
    std::string archive = opc::test::buildPackage({{"a.xml", std::string(10000, 'a')}});
    opc::test::patchCrc(archive, "a.xml", 1);
    writeFile(dir.path("corrupt.zip"), archive);
    Result const checked = run("check " + q("corrupt.zip"));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "opczip: " + dir.path("corrupt.zip") +
                               ": /a.xml: Could not close zip entry that was open for read (the part's data is damaged: "
                               "its CRC-32 does not match)\n");
    Result const extracted = run("extract " + q("corrupt.zip") + " " + q("out"));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find(": /a.xml: Could not close zip entry that was open for read (the part's data is damaged"),
              std::string::npos)
        << extracted.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/a.xml")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("out/[Content_Types].xml")));
}

TEST_F(Tool, CheckAndExtractOnEightThreadsSayWhatTheySayOnOne) {
    std::vector<std::pair<std::string, std::string>> parts;
    for (int i = 0; i < 40; ++i)
        parts.push_back({"xl/sheet" + std::to_string(i) + ".xml",
                         std::string(static_cast<std::size_t>(1000 + 7919 * i % 60000), static_cast<char>('a' + i % 26))});
    std::string const good = opc::test::buildPackage(parts);
    writeFile(dir.path("good.xlsx"), good);
    // Damaged parts of each kind among good ones: a CRC-32 that disagrees, data that does not
    // inflate, a directory record that disagrees with its local header.
    std::string damaged = good;
    opc::test::patchCrc(damaged, "xl/sheet31.xml", 1);
    opc::test::patchCrc(damaged, "xl/sheet7.xml", 2);
    std::size_t const data = damaged.find("xl/sheet12.xml") + std::string("xl/sheet12.xml").size();
    damaged.replace(data + 2, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
    opc::test::patchEntryField(damaged, "xl/sheet20.xml", opc::test::notPatched, 20, 5);
    writeFile(dir.path("damaged.xlsx"), damaged);

    for (std::string const package : {"good.xlsx", "damaged.xlsx"}) {
        Result const checkedOnOne = run("check -j 1 " + q(package));
        EXPECT_EQ(checkedOnOne.status, package == "good.xlsx" ? 0 : 1);
        Result const extractedOnOne = run("extract -j 1 " + q(package) + " " + q(package + ".1"));
        EXPECT_EQ(extractedOnOne.status, package == "good.xlsx" ? 0 : 1);
        // Threads finish in any order; the output must not depend on it.
        for (int round = 0; round < 3; ++round) {
            std::string const label = package + " round " + std::to_string(round);
            Result const checked = run("check -j 8 " + q(package));
            EXPECT_EQ(checked.status, checkedOnOne.status) << label;
            EXPECT_EQ(checked.out, checkedOnOne.out) << label;
            EXPECT_EQ(checked.err, checkedOnOne.err) << label;
            std::string const folder = package + ".8." + std::to_string(round);
            Result const extracted = run("extract --jobs 8 " + q(package) + " " + q(folder));
            EXPECT_EQ(extracted.status, extractedOnOne.status) << label;
            EXPECT_EQ(extracted.out, extractedOnOne.out) << label;
            EXPECT_EQ(extracted.err, extractedOnOne.err) << label;
            EXPECT_EQ(runCommand("diff -r " + q(package + ".1") + " " + q(folder)), 0) << label;
        }
        if (package == "good.xlsx") {
            std::size_t bytes = 0;
            for (auto const& [name, part] : opc::test::readPackageBytes(good))
                bytes += part.size();
            EXPECT_EQ(checkedOnOne.out, "ok: 40 parts, " + std::to_string(bytes) + " bytes\n");
            continue;
        }
        // The first damaged part in order is the one check names; extract names all four.
        EXPECT_NE(checkedOnOne.err.find(": /xl/sheet12.xml: "), std::string::npos) << checkedOnOne.err;
        EXPECT_EQ(std::count(extractedOnOne.err.begin(), extractedOnOne.err.end(), '\n'), 5) << extractedOnOne.err;
        EXPECT_NE(extractedOnOne.err.find("4 of 41 parts not extracted"), std::string::npos) << extractedOnOne.err;
    }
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
        // The other parts are extracted all the same.
        EXPECT_EQ(readFile(dir.path("bad/inside/first.xml")), "first") << hostile;
    }

    std::filesystem::create_directories(dir.path("outside"));
    std::filesystem::create_directories(dir.path("linked"));
    std::filesystem::create_directory_symlink(dir.path("outside"), dir.path("linked/word"));
    Result const link = run("extract " + q("good.zip") + " " + q("linked"));
    EXPECT_EQ(link.status, 1);
    EXPECT_NE(link.err.find("symbolic link on the way"), std::string::npos) << link.err;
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

TEST_F(Tool, PartNamesAreCheckedBeforeAnythingIsWritten) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    ASSERT_EQ(run("put " + package + " /word/document.xml", "<document/>").status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    struct Case {
        char const* name;
        char const* rule;
    };
    Case const cases[] = {
        {"no-slash.xml", "a part name starts with \"/\""},
        {"/a/../b.xml", "a segment is \"..\""},
        {"/a/./b.xml", "a segment is \".\""},
        {"/dir/", "a part name does not end with \"/\""},
        {"/a//b.xml", "a segment is empty"},
        {"/a./b.xml", "a segment ends with \".\""},
        {"/a\\b.xml", "it holds a backslash"},
        {"/a b.xml", "it holds the character \" \""},
        {"/a%2Fb.xml", "it holds a percent-encoded \"/\" or \"\\\""},
        {"/%41.xml", "it holds a percent-encoded unreserved character"},
        {"/a%zz.xml", "\"%\" is not followed by two hexadecimal digits"},
        {"/word/document.xml/child.xml", "it would lie under the part /word/document.xml"},
        {"/word", "the part /word/document.xml would lie under it"},
    };
    for (Case const& c : cases) {
        Result const refused = run("put " + package + " '" + c.name + "'", "x");
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_EQ(refused.err,
                  "opczip: " + dir.path("p.docx") + ": " + c.name + ": not a valid part name: " + c.rule + "\n")
            << c.name;
        EXPECT_EQ(readFile(dir.path("p.docx")), before) << c.name;
    }
    // Accepted as the rules allow: percent-encoded reserved characters and names beyond ASCII.
    for (std::string const name : {"/a%20b.xml", "/r\xC3\xA9sum\xC3\xA9.xml", "/a=b;c@d.xml"})
        EXPECT_EQ(run("put " + package + " '" + name + "' " + q("stdin"), "y").status, 0) << name;
    // Equal regardless of ASCII case: the same part, rewritten under the name it has.
    ASSERT_EQ(run("put " + package + " /WORD/DOCUMENT.XML", "<rewritten/>").status, 0);
    EXPECT_EQ(run("cat " + package + " /word/document.xml").out, "<rewritten/>");
    EXPECT_EQ(run("list " + package).out,
              "/a%20b.xml\n/a=b;c@d.xml\n/r\xC3\xA9sum\xC3\xA9.xml\n/word/document.xml\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("p.docx")));
}

TEST_F(Tool, TheContentTypesStayAndReplacingAPartTakesItsNewCompression) {
    std::string const package = q("p.xlsx");
    ASSERT_EQ(run("put " + package + " /xl/a.xml", std::string(5000, 'a')).status, 0);
    std::string const before = readFile(dir.path("p.xlsx"));
    Result const refused = run("rm " + package + " '/[Content_Types].xml'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "opczip: " + dir.path("p.xlsx") +
                               ": /[Content_Types].xml: the content-types part cannot be removed: a package needs it\n");
    EXPECT_EQ(readFile(dir.path("p.xlsx")), before);
    EXPECT_NE(run("list -l " + package).out.find("Defl:N"), std::string::npos);
    ASSERT_EQ(run("put " + package + " /xl/a.xml --compression none", std::string(5000, 'b')).status, 0);
    Result const listed = run("list -l " + package);
    EXPECT_NE(listed.out.find("    5000  Stored     5000   0% "), std::string::npos) << listed.out;
    EXPECT_EQ(run("cat " + package + " /xl/a.xml").out, std::string(5000, 'b'));
}

TEST_F(Tool, ManyPartsInOneCommitAndATreeOfFiles) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    writeFile(dir.path("one.xml"), "one");
    writeFile(dir.path("two.xml"), "two");
    Result const both = run("put " + package + " /a/one.xml=" + q("one.xml") + " /b/two.xml=" + q("two.xml") +
                            " --keep-backup");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "backup: " + dir.path("p.docx") + ".bak\n"); // one commit, one backup
    std::filesystem::create_directories(dir.path("tree/media"));
    writeFile(dir.path("tree/media/i.bin"), "image");
    writeFile(dir.path("tree/r\xC3\xA9sum\xC3\xA9.xml"), "cv");
    ASSERT_EQ(run("put " + package + " --from " + q("tree") + " /extra").status, 0);
    EXPECT_EQ(run("list " + package).out,
              "/a/one.xml\n/b/two.xml\n/extra/media/i.bin\n/extra/r\xC3\xA9sum\xC3\xA9.xml\n");
    // Python's zipfile sees the name beyond ASCII as it is (the UTF-8 flag is set).
    std::map<std::string, std::string> byName;
    for (auto const& [name, bytes] : opc::test::readWithPython(dir.path("p.docx")))
        byName[name] = bytes;
    EXPECT_EQ(byName.at("extra/r\xC3\xA9sum\xC3\xA9.xml"), "cv");
    EXPECT_EQ(byName.at("a/one.xml"), "one");
}

TEST_F(Tool, EditsGoThroughSymbolicLinks) {
    std::filesystem::create_directories(dir.path("real"));
    ASSERT_EQ(run("new " + q("real/p.docx")).status, 0);
    std::filesystem::create_symlink(dir.path("real/p.docx"), dir.path("link.docx"));
    ASSERT_EQ(run("put " + q("link.docx") + " /a.xml", "through the link").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.docx")));
    EXPECT_EQ(run("cat " + q("real/p.docx") + " /a.xml").out, "through the link");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("real")), {}), 1);
}

TEST_F(Tool, OutputErrorsHelpAndVersion) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("put " + package + " /big.bin --compression none", std::string(1 << 20, 'b')).status, 0);
    EXPECT_EQ(runCommand("'" + std::string(OPCZIP_TOOL) + "' list " + package + " > /dev/full 2> " + q("err")), 1);
    EXPECT_EQ(readFile(dir.path("err")), "opczip: standard output: No space left on device\n");
    // A reader that stops early is no failure of cat, but is one of list.
    EXPECT_EQ(runCommand("bash -c \"set -o pipefail; '" + std::string(OPCZIP_TOOL) + "' cat " + package +
                         " /big.bin 2> " + q("err") + " | head -c 10 > /dev/null\""),
              0);
    EXPECT_EQ(readFile(dir.path("err")), "");
    for (std::string const help : {"--help", "-h", "help"}) {
        Result const shown = run(help);
        EXPECT_EQ(shown.status, 0) << help;
        EXPECT_EQ(shown.out.rfind("usage:\n", 0), 0u) << help;
        EXPECT_NE(shown.out.find("opczip diff"), std::string::npos) << help;
    }
    Result const putHelp = run("put --help");
    EXPECT_EQ(putHelp.status, 0);
    EXPECT_NE(putHelp.out.find("--from DIR"), std::string::npos);
    EXPECT_EQ(putHelp.out.find("opczip list"), std::string::npos);
    EXPECT_EQ(run("--version").out, "opczip 1.0.0\n");
    // "--" ends the options: a package whose name begins with a dash.
    ASSERT_EQ(run("new -- " + q("-dash.zip")).status, 0);
    EXPECT_EQ(run("list -l -- " + q("-dash.zip")).status, 0);
    Result const unknown = run("list --frobnicate " + package);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("usage:\n  opczip list"), std::string::npos);
    EXPECT_EQ(runCommand("MANWIDTH=80 man --warnings -l '" + std::string(OPCZIP_MAN_PAGE) + "' > /dev/null 2> " +
                         q("man.err")),
              0);
    EXPECT_EQ(readFile(dir.path("man.err")), "");
}

TEST_F(Tool, LongListingInArchiveOrder) {
    std::vector<opc::test::ArchiveEntry> entries{{"[Content_Types].xml", opc::test::contentTypesXml()},
                                                 {"z.xml", std::string(1000, 'z')},
                                                 {"a.bin", "stored", 0, 0}};
    writeFile(dir.path("p.zip"), opc::test::buildArchive(entries));
    Result const listed = run("list --long " + q("p.zip"));
    ASSERT_EQ(listed.status, 0);
    std::istringstream lines(listed.out);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 6u) << listed.out;
    EXPECT_EQ(rows[0], " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name");
    EXPECT_EQ(rows[2].substr(0, 16), "    1000  Defl:N");
    EXPECT_NE(rows[2].find(" 1999-06-01 12:00  "), std::string::npos) << rows[2];
    EXPECT_EQ(rows[2].substr(rows[2].size() - 6), "/z.xml");
    EXPECT_EQ(rows[3], "       6  Stored        6   0% 1999-06-01 12:00  " + std::string("5643f90b") + "  /a.bin");
    EXPECT_NE(rows[5].find(" 2 parts"), std::string::npos) << rows[5];
}

TEST_F(Tool, ExtractFoldersExistingFilesDatesAndNamesThatCannotBeFiles) {
    // A jar-style archive: folder entries from MS-DOS without attributes, and a 65 KB name.
    std::string const longName(65000, 'n');
    std::vector<opc::test::ArchiveEntry> entries{{"[Content_Types].xml", opc::test::contentTypesXml()},
                                                 {"META-INF/", ""},
                                                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                                 {longName, "long"},
                                                 {"kept.xml", "from the package"}};
    writeFile(dir.path("p.jar"), opc::test::buildArchive(entries));
    std::filesystem::create_directories(dir.path("out"));
    writeFile(dir.path("out/kept.xml"), "already here");
    Result const first = run("extract " + q("p.jar") + " " + q("out"));
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.err.find(": /" + longName + ": not extracted: the name is too long for a file here"), std::string::npos);
    EXPECT_NE(first.err.find(": /kept.xml: not extracted: " + dir.path("out/kept.xml") +
                             " exists already (--overwrite replaces it)"),
              std::string::npos)
        << first.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("out/META-INF")));
    EXPECT_EQ(readFile(dir.path("out/META-INF/MANIFEST.MF")), "Manifest-Version: 1.0\n");
    EXPECT_EQ(readFile(dir.path("out/kept.xml")), "already here");
    // The entry's date, 1 June 1999 at noon local time, becomes the file's.
    std::tm noon{};
    noon.tm_year = 99;
    noon.tm_mon = 5;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    struct stat status {};
    ASSERT_EQ(::stat(dir.path("out/META-INF/MANIFEST.MF").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, std::mktime(&noon));

    Result const again = run("extract --overwrite " + q("p.jar") + " " + q("out"));
    EXPECT_EQ(again.status, 1); // the long name still cannot be a file
    EXPECT_EQ(readFile(dir.path("out/kept.xml")), "from the package");
}

TEST_F(Tool, DiffTellsWhatDiffers) {
    writeFile(dir.path("a.zip"), opc::test::buildPackage({{"same.xml", "same"}, {"changed.xml", "one"}, {"a.xml", "a"}}));
    writeFile(dir.path("b.zip"), opc::test::buildPackage({{"same.xml", "same"}, {"changed.xml", "two"}, {"b.xml", "b"}}));
    EXPECT_EQ(run("diff " + q("a.zip") + " " + q("a.zip")).status, 0);
    Result const compared = run("diff " + q("a.zip") + " " + q("b.zip"));
    EXPECT_EQ(compared.status, 1);
    EXPECT_EQ(compared.out, "only in " + dir.path("a.zip") + ": /a.xml\nonly in " + dir.path("b.zip") +
                                ": /b.xml\ndiffers: /changed.xml\n");
}

TEST_F(Tool, PutFromATerminalSaysWhatItWaitsFor) {
    std::string const script = "import os, pty, subprocess, sys\n"
                               "master, slave = pty.openpty()\n"
                               "tool = subprocess.Popen([sys.argv[1], 'put', sys.argv[2], '/typed.xml'], stdin=slave,\n"
                               "                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
                               "os.close(slave)\n"
                               "os.write(master, b'typed\\n\\x04')\n"
                               "sys.stdout.write(tool.communicate(timeout=20)[1].decode())\n"
                               "sys.exit(tool.returncode)\n";
    ASSERT_TRUE(python(script, std::string("'") + OPCZIP_TOOL + "' " + q("t.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")),
              "opczip: reading /typed.xml from standard input until end of file (Ctrl-D)\n");
    EXPECT_EQ(run("cat " + q("t.docx") + " /typed.xml").out, "typed\n");
}

TEST_F(Tool, OpenpyxlReadsWhatTheToolRewrites) {
    ASSERT_TRUE(python("import sys, openpyxl\nw = openpyxl.Workbook()\nw.active['A1'] = 'before'\nw.save(sys.argv[1])\n",
                       q("w.xlsx")));
    std::string const sheet = run("cat " + q("w.xlsx") + " /xl/worksheets/sheet1.xml").out;
    std::size_t const at = sheet.find("before");
    ASSERT_NE(at, std::string::npos) << sheet;
    writeFile(dir.path("sheet.xml"), sheet.substr(0, at) + "after" + sheet.substr(at + 6));
    writeFile(dir.path("app.xml"), run("cat " + q("w.xlsx") + " /docProps/app.xml").out);
    ASSERT_EQ(run("put " + q("w.xlsx") + " /xl/worksheets/sheet1.xml=" + q("sheet.xml") +
                  " /docProps/app.xml=" + q("app.xml") + " --compression fast")
                  .status,
              0);
    ASSERT_TRUE(python("import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)\n",
                       q("w.xlsx")))
        << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "after\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("w.xlsx")));
}

TEST_F(Tool, PutAndNewRefuseAMissingPackageWhoseBackupOrTemporaryFileIsBeside) {
    for (char const* leftover : {"p.docx.bak", "p.docx.bak3", ".p.docx.Xy12Ab.tmp"}) {
        writeFile(dir.path(leftover), "the user's parts, maybe");
        for (std::string const& command : {"put " + q("p.docx") + " /a.xml", "new " + q("p.docx")}) {
            Result const refused = run(command, "a");
            EXPECT_EQ(refused.status, 1) << command;
            EXPECT_EQ(refused.err, "opczip: " + dir.path("p.docx") + ": no package here, but an earlier commit left " +
                                       dir.path(leftover) +
                                       ": rename the one that holds the package back to its name, or remove them\n")
                << command;
            EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx"))) << command;
        }
        std::filesystem::remove(dir.path(leftover));
    }
    // Names that are not leftovers of this package stand in nobody's way.
    writeFile(dir.path("p.docx.bak6"), "x");
    writeFile(dir.path(".p.docx.short.tmp"), "x");
    EXPECT_EQ(run("put " + q("p.docx") + " /a.xml", "a").status, 0);
}
