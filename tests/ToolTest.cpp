// The opczip tool on real files, checked against independent readers and real producers and
// consumers of packages (Info-ZIP, Python's zipfile, python-docx, openpyxl).
#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <filesystem>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

using Result = opc::test::ToolOutput;

class Tool : public ::testing::Test {
protected:
    Result run(std::string const& arguments, std::string const& input = "") {
        return opc::test::runCapturing(std::string("'") + OPCZIP_TOOL + "' " + arguments, input, dir.path(""));
    }
    std::string q(std::string const& name) { return "'" + dir.path(name) + "'"; }
    // Runs the tool in the test's folder, or a shell command line there whose TOOL words are the tool.
    Result inFolder(std::string const& arguments, std::string const& input = "") {
        return shell("TOOL " + arguments, input);
    }
    Result shell(std::string line, std::string const& input = "") {
        for (std::size_t at = line.find("TOOL"); at != std::string::npos; at = line.find("TOOL", at))
            line.replace(at, 4, std::string("'") + OPCZIP_TOOL + "'");
        return opc::test::runCapturing("cd " + q("") + " && { " + line + "; }", input, dir.path(""));
    }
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
    ASSERT_EQ(run("put " + package + " /media/a.bin --compression none -", binary).status, 0);
    ASSERT_EQ(run("put " + package + " /old.xml -", "old").status, 0);
    ASSERT_EQ(run("put " + package + " /word/document.xml -", "<document>rewritten</document>").status, 0);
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
    ASSERT_EQ(run("put " + package + " /a.txt -", "first").status, 0);
    // The content types of new, with the defaults for rels and xml.
    EXPECT_NE(run("cat " + package + " /[Content_Types].xml").out.find("Extension=\"rels\""), std::string::npos);
    Result const kept = run("put " + package + " /a.txt --keep-backup -", "second");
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
    ASSERT_EQ(run("put " + q("p.zip") + " /a.xml -", "kept").status, 0);
    std::string const before = readFile(dir.path("p.zip"));
    // A failed put or rm leaves the package as it was.
    std::string const longName = "/" + std::string(70000, 'n') + ".xml";
    Result const tooLong = run("put " + q("p.zip") + " " + longName + " -", "x");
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
    writeFile(dir.path("slash.zip"), opc::test::buildPackage({{"/abs.xml", "x"}}));
    EXPECT_NE(run("list " + q("slash.zip")).err.find("(an entry's name starts with \"/\", which no package holds: "
                                                     "\"unzip -l\" shows which one)"),
              std::string::npos);
}

TEST_F(Tool, CheckAndExtractReportACorruptPart) {
    std::string archive = opc::test::buildPackage({{"a.xml", std::string(10000, 'a')}});
    opc::test::patchCrc(archive, "a.xml", 1);
    writeFile(dir.path("corrupt.zip"), archive);
    Result const checked = run("check " + q("corrupt.zip"));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "opczip: " + dir.path("corrupt.zip") +
                               ": /a.xml: damaged part: its CRC-32 does not match\n");
    Result const extracted = run("extract " + q("corrupt.zip") + " " + q("out"));
    EXPECT_EQ(extracted.status, 1);
    EXPECT_NE(extracted.err.find(": /a.xml: damaged part: its CRC-32 does not match"),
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
        // The first damaged part in name order is the one check names; extract names all four.
        EXPECT_NE(checkedOnOne.err.find(": /xl/sheet12.xml: "), std::string::npos) << checkedOnOne.err;
        EXPECT_EQ(std::count(extractedOnOne.err.begin(), extractedOnOne.err.end(), '\n'), 5) << extractedOnOne.err;
        for (char const* sheet : {"12", "20", "31", "7"})
            EXPECT_NE(extractedOnOne.err.find(std::string(": /xl/sheet") + sheet + ".xml: "), std::string::npos)
                << sheet << ": " << extractedOnOne.err;
        EXPECT_NE(extractedOnOne.err.find("4 of 41 parts not extracted"), std::string::npos) << extractedOnOne.err;
    }
}

TEST_F(Tool, ExtractThatCannotWriteAFileRemovesItAndGoesOn) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"big.bin", std::string(3 << 20, 'b')}, {"small.xml", "<a/>"}}));
    for (std::string const threads : {"1", "4"}) {
        // Files of 1 MB at most, and a write past that fails instead of ending the tool.
        std::string const folder = "out" + threads;
        EXPECT_EQ(runCommand("bash -c \"trap '' XFSZ; ulimit -f 1000; '" + std::string(OPCZIP_TOOL) + "' extract -j " +
                             threads + " " + q("p.docx") + " " + q(folder) + " 2> " + q("err") + "\""),
                  1)
            << threads;
        EXPECT_EQ(readFile(dir.path("err")), "opczip: " + dir.path("p.docx") + ": /big.bin: Could not write the output\n"
                                             "opczip: " + dir.path("p.docx") + ": 1 of 3 parts not extracted\n")
            << threads;
        EXPECT_FALSE(std::filesystem::exists(dir.path(folder + "/big.bin"))) << threads;
        EXPECT_EQ(readFile(dir.path(folder + "/small.xml")), "<a/>") << threads;
    }
}

TEST_F(Tool, ExtractStaysInsideTheFolder) {
    writeFile(dir.path("good.zip"), opc::test::buildPackage({{"word/document.xml", "doc"}, {"a.bin", "bin"}}));
    ASSERT_EQ(run("extract " + q("good.zip") + " " + q("out")).status, 0);
    EXPECT_EQ(readFile(dir.path("out/word/document.xml")), "doc");
    EXPECT_EQ(readFile(dir.path("out/a.bin")), "bin");
    EXPECT_EQ(readFile(dir.path("out/[Content_Types].xml")), opc::test::contentTypesXml());
    // Written under a temporary name that only its owner may read, a file ends with the
    // permissions of any new file.
    mode_t const mask = ::umask(022);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(dir.path("out/a.bin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

    std::string const leaves = "would leave the folder";
    // A "." or empty segment stays inside: the name is no part name, and says so.
    std::string const noPartName = "has an empty or \".\" segment, which no part name holds";
    std::pair<std::string, std::string> const hostiles[] = {
        {"../escaped.txt", leaves}, {"word/../../escaped.txt", leaves}, {"a//b", noPartName}, {"./x", noPartName}};
    for (auto const& [hostile, reason] : hostiles) {
        std::filesystem::remove_all(dir.path("bad"));
        writeFile(dir.path("hostile.zip"), opc::test::buildPackage({{"first.xml", "first"}, {hostile, "evil"}}));
        Result const refused = run("extract " + q("hostile.zip") + " " + q("bad/inside"));
        EXPECT_EQ(refused.status, 1) << hostile;
        EXPECT_NE(refused.err.find(": /" + hostile + ": not extracted: the name " + reason), std::string::npos)
            << refused.err;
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
    ASSERT_EQ(run("put " + q("r.docx") + " /word/document.xml -", document).status, 0);
    std::string const reader = "import sys, docx\n"
                               "print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\n";
    ASSERT_TRUE(python(reader, q("r.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "First|Added by opczip\n");

    // Deleting a part and adding it back keeps the package readable.
    std::string const styles = run("cat " + q("r.docx") + " /word/styles.xml").out;
    ASSERT_FALSE(styles.empty());
    ASSERT_EQ(run("rm " + q("r.docx") + " /word/styles.xml").status, 0);
    ASSERT_EQ(run("put " + q("r.docx") + " /word/styles.xml -", styles).status, 0);
    ASSERT_TRUE(python(reader, q("r.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "First|Added by opczip\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("r.docx")));
}

TEST_F(Tool, PartNamesAreCheckedBeforeAnythingIsWritten) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    ASSERT_EQ(run("put " + package + " /word/document.xml -", "<document/>").status, 0);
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
        {"/a%2Fb.xml", "it holds a percent-encoded \"/\" or \"\\\""},
        {"/%41.xml", "it holds a percent-encoded unreserved character"},
        {"/a%zz.xml", "\"%\" is not followed by two hexadecimal digits"},
        {"/a%FF.xml", "it is not valid UTF-8"},
        {"/surrogate%ED%A0%80.xml", "it is not valid UTF-8"},
        {"/overlong%E0%80%80.xml", "it is not valid UTF-8"},
        {"/beyond%F4%90%80%80.xml", "it is not valid UTF-8"},
        {"/word/document.xml/child.xml", "it would lie under the part /word/document.xml"},
        {"/word", "the part /word/document.xml would lie under it"},
    };
    for (Case const& c : cases) {
        Result const refused = run("put " + package + " '" + c.name + "' -", "x");
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_EQ(refused.err,
                  "opczip: " + dir.path("p.docx") + ": " + c.name + ": not a valid part name: " + c.rule + "\n")
            << c.name;
        EXPECT_EQ(readFile(dir.path("p.docx")), before) << c.name;
    }
    // Accepted as the rules allow: percent-encoded reserved characters (the zero byte among
    // them) and names beyond ASCII.
    for (std::string const name : {"/a%20b.xml", "/r\xC3\xA9sum\xC3\xA9.xml", "/a=b;c@d.xml", "/b%00.xml"})
        EXPECT_EQ(run("put " + package + " '" + name + "' " + q("stdin"), "y").status, 0) << name;
    // Equal regardless of ASCII case: the same part, rewritten under the name it has.
    ASSERT_EQ(run("put " + package + " /WORD/DOCUMENT.XML -", "<rewritten/>").status, 0);
    EXPECT_EQ(run("cat " + package + " /word/document.xml").out, "<rewritten/>");
    EXPECT_EQ(run("list " + package).out,
              "/a%20b.xml\n/a=b;c@d.xml\n/b%00.xml\n/r%C3%A9sum%C3%A9.xml\n/word/document.xml\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("p.docx")));
}

TEST_F(Tool, PartNamesAreStoredInAsciiAndComparedInThatForm) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    struct Case {
        char const* given;
        char const* stored;
    };
    Case const cases[] = {
        {"/word/media/bild_\xC3\xBC.png", "/word/media/bild_%C3%BC.png"},
        {"/\xE6\x97\xA5\xE6\x9C\xAC.xml", "/%E6%97%A5%E6%9C%AC.xml"},
        {"/a b.xml", "/a%20b.xml"},
        {"/x%c3%a4.xml", "/x%C3%A4.xml"},
        {"/q#1?{x}.xml", "/q%231%3F%7Bx%7D.xml"},
        {"/tab\there.xml", "/tab%09here.xml"},
        {"/plain-(1).xml", "/plain-(1).xml"},
    };
    for (Case const& c : cases) {
        writeFile(dir.path("bytes"), c.given);
        Result const put = run("put " + package + " '" + c.given + "' " + q("bytes"));
        ASSERT_EQ(put.status, 0) << c.given << put.err;
        std::string const stored = c.stored;
        // Only a name the tool encoded is warned about, not one given in ASCII.
        std::string const given = c.given;
        bool const beyondAscii = std::any_of(given.begin(), given.end(), [](char b) { return (b & 0x80) != 0; });
        EXPECT_EQ(put.err, beyondAscii ? "opczip: " + dir.path("p.docx") + ": " + stored +
                                             ": warning: a part name beyond ASCII, stored percent-encoded; Office "
                                             "may not open the package\n"
                                       : "")
            << c.given;
        // Found by the name given and by the stored one.
        EXPECT_EQ(run("cat " + package + " '" + c.given + "'").out, c.given);
        EXPECT_EQ(run("cat " + package + " '" + stored + "'").out, c.given);
    }
    std::set<std::string> entries;
    for (auto const& [name, bytes] : opc::test::readWithPython(dir.path("p.docx")))
        entries.insert("/" + name);
    std::set<std::string> expected{"/[Content_Types].xml"};
    for (Case const& c : cases)
        expected.insert(c.stored);
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("p.docx")));
    EXPECT_NE(run("list --decoded " + package).out.find("/word/media/bild_\xC3\xBC.png\n"), std::string::npos);

    // One part, however it is written: named twice in one put, rewritten in place by another.
    std::string const before = readFile(dir.path("p.docx"));
    Result const twice = run("put " + package + " /word/media/bild_\xC3\xBC.png=" + q("bytes") +
                             " /WORD/media/BILD_%c3%bc.png=" + q("bytes"));
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "opczip: " + dir.path("p.docx") + ": /WORD/media/BILD_%c3%bc.png: the part is named twice\n");
    EXPECT_EQ(readFile(dir.path("p.docx")), before);
    ASSERT_EQ(run("put " + package + " /WORD/media/BILD_%c3%bc.png -", "new").status, 0);
    EXPECT_EQ(run("cat " + package + " /word/media/bild_%C3%BC.png").out, "new");
    ASSERT_EQ(run("rm " + package + " /word/media/bild_\xC3\xBC.png").status, 0);
    EXPECT_EQ(run("list " + package).out.find("bild"), std::string::npos);
}

TEST_F(Tool, PutRegistersTheContentTypesOfItsPartsAndRmDropsTheirOverrides) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    std::string const types = "/[Content_Types].xml";
    auto const document = [&] { return run("cat " + package + " '" + types + "'").out; };
    std::string const fresh = document();
    std::string const defaults = "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    ASSERT_NE(fresh.find(defaults), std::string::npos);
    struct Case {
        std::string arguments;
        std::string added; // what the document gains, after the defaults or before </Types>
    };
    Case const cases[] = {
        {"/media/a.png -", "<Default Extension=\"png\" ContentType=\"image/png\"/>"},
        {"/media/b.PNG=" + q("stdin") + " /media/c.jpg=" + q("stdin"),
         "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"}, // png is covered in any case
        {"/data/x.foo - --content-type application/x-foo",
         "<Override PartName=\"/data/x.foo\" ContentType=\"application/x-foo\"/>"},
        {"/word/document.xml - --content-type 'application/vnd.main+xml; v=1'",
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.main+xml; v=1\"/>"},
        {"/word/r\xC3\xA9sum\xC3\xA9.bin - --content-type text/x-cv",
         "<Override PartName=\"/word/r%C3%A9sum%C3%A9.bin\" ContentType=\"text/x-cv\"/>"},
        {"/word/more.xml -", ""}, // xml has its Default
    };
    for (Case const& c : cases) {
        std::string const previous = document();
        ASSERT_EQ(run("put " + package + " " + c.arguments, "x").status, 0) << c.arguments;
        std::string const now = document();
        EXPECT_EQ(now.size(), previous.size() + c.added.size()) << c.arguments;
        EXPECT_NE(now.find(c.added), std::string::npos) << c.arguments << "\n" << now;
    }
    EXPECT_EQ(document().find(defaults + "<Default Extension=\"png\""), fresh.find(defaults));
    // Another type for a part that has an Override replaces it; the same type changes nothing.
    ASSERT_EQ(run("put " + package + " /data/x.foo --content-type text/x-other -", "y").status, 0);
    EXPECT_EQ(document().find("application/x-foo"), std::string::npos);
    EXPECT_NE(document().find("<Override PartName=\"/data/x.foo\" ContentType=\"text/x-other\"/>"), std::string::npos);
    std::string const settled = document();
    ASSERT_EQ(run("put " + package + " /data/x.foo --content-type text/x-other -", "z").status, 0);
    EXPECT_EQ(document(), settled);

    // Without a type for it, a new part is refused before anything is written, naming it.
    std::string const before = readFile(dir.path("p.docx"));
    for (auto const& [name, problem] : std::vector<std::pair<std::string, std::string>>{
             {"/data/y.unknown", "no content type is known for the extension \"unknown\": give one with --content-type"},
             {"/data/noextension", "the part has no extension to take its content type from: give one with --content-type"},
         }) {
        Result const refused = run("put " + package + " /ok.png=" + q("stdin") + " " + name + "=" + q("stdin"));
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_EQ(refused.err, "opczip: " + dir.path("p.docx") + ": " + name + ": " + problem + "\n");
        EXPECT_EQ(readFile(dir.path("p.docx")), before) << name;
    }
    for (std::string const bad : {"text", "text/", "/plain", "te xt/plain", "text/plain;", "text/plain; a"}) {
        Result const usage = run("put " + package + " /a.foo --content-type '" + bad + "' -", "x");
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_NE(usage.err.find("not a content type (type/subtype): " + bad), std::string::npos) << usage.err;
    }

    // rm takes the Overrides of what it removes along, and leaves the Defaults.
    ASSERT_EQ(run("rm " + package + " /data/x.foo /word/r%C3%A9sum%C3%A9.bin /media/a.png").status, 0);
    std::string const after = document();
    EXPECT_EQ(after.find("/data/x.foo"), std::string::npos);
    EXPECT_EQ(after.find("sum"), std::string::npos);
    EXPECT_NE(after.find("Extension=\"png\""), std::string::npos);
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("p.docx")));
    // A put of the content types themselves is taken as it is.
    ASSERT_EQ(run("put " + package + " '" + types + "'=" + q("stdin") + " /z.unknown=" + q("stdin"), fresh).status, 0);
    EXPECT_EQ(document(), fresh);
}

TEST_F(Tool, TheContentTypesAreReadStrictlyAndEditedWhereTheyChange) {
    // As another producer writes it: single quotes, a comment, entities, lines, an end tag.
    std::string const handMade = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n"
                                 "<!-- by hand -->\n"
                                 "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>\n"
                                 "  <Default Extension='XML' ContentType='application/xml'/>\n"
                                 "  <Override PartName='/a&amp;b.xml' ContentType=\"text/x-a&#38;b\"></Override>\n"
                                 "  <Override PartName = \"/b.bin\" ContentType='application/x-&#x62;'/>\n"
                                 "</Types>\n";
    writeFile(dir.path("p.zip"), opc::test::buildArchive({{"[Content_Types].xml", handMade},
                                                          {"a&b.xml", "a"},
                                                          {"b.bin", "b"},
                                                          {"c.xml", "c"}}));
    Result const listed = run("list --json " + q("p.zip"));
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"name\": \"/a&b.xml\", "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"content_type\": \"text/x-a&b\"}"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"content_type\": \"application/x-b\"}"), std::string::npos) << listed.out;
    ASSERT_EQ(run("put " + q("p.zip") + " /d.png -", "png").status, 0);
    std::string const withPng = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n"
                                "<!-- by hand -->\n"
                                "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>\n"
                                "  <Default Extension='XML' ContentType='application/xml'/>\n"
                                "  <Default Extension=\"png\" ContentType=\"image/png\"/>\n"
                                "  <Override PartName='/a&amp;b.xml' ContentType=\"text/x-a&#38;b\"></Override>\n"
                                "  <Override PartName = \"/b.bin\" ContentType='application/x-&#x62;'/>\n"
                                "</Types>\n";
    EXPECT_EQ(run("cat " + q("p.zip") + " '/[Content_Types].xml'").out, withPng);
    ASSERT_EQ(run("rm " + q("p.zip") + " '/a&b.xml'").status, 0);
    std::string withoutA = withPng;
    withoutA.erase(withoutA.find("\n  <Override PartName='/a"), withoutA.find("\n  <Override PartName = ") - withoutA.find("\n  <Override PartName='/a"));
    EXPECT_EQ(run("cat " + q("p.zip") + " '/[Content_Types].xml'").out, withoutA);
    // A part the Overrides do not name and that has no Default, and an empty Types element.
    ASSERT_EQ(run("rm " + q("p.zip") + " /c.xml").status, 0);
    EXPECT_EQ(run("cat " + q("p.zip") + " '/[Content_Types].xml'").out, withoutA);

    writeFile(dir.path("e.zip"), opc::test::buildArchive({{"[Content_Types].xml", "<Types xmlns='x'/>"}}));
    ASSERT_EQ(run("put " + q("e.zip") + " /e.xml -", "e").status, 0);
    EXPECT_EQ(run("cat " + q("e.zip") + " '/[Content_Types].xml'").out,
              "<Types xmlns='x'><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");

    struct Case {
        char const* document;
        char const* problem;
    };
    Case const cases[] = {
        {"<Types><Default Extension='x'/></Types>", "a Default element has no ContentType"},
        {"<!DOCTYPE Types><Types/>", "it holds a document type declaration"},
        {"<Types>text</Types>", "the Types element holds text"},
        {"<Types><Other/></Types>", "it holds a Other element"},
        {"<Types><Default Extension='x' ContentType='a/b'/>", "the Types element does not end"},
        {"<Types><Override PartName='/a' ContentType='&bogus;'/></Types>", "it is not well-formed XML: undefined entity at line 1, column 8"},
        {"<Types><Default Extension='x' ContentType=a/b/></Types>", "it is not well-formed XML: not well-formed (invalid token) at line 1, column 43"},
        {"<Types><Default Extension='x' ContentType='a/b'/><Default Extension='X' ContentType='c/d'/></Types>",
         "the extension x has two entries"},
        {"<Types/><Types/>", "something follows the Types element"},
        {"<ct:Types xmlns:ct='x'/>", "its root is not a Types element"},
    };
    for (Case const& c : cases) {
        writeFile(dir.path("bad.zip"), opc::test::buildArchive({{"[Content_Types].xml", c.document}, {"a.xml", "a"}}));
        std::string const before = readFile(dir.path("bad.zip"));
        std::string const message = "opczip: " + dir.path("bad.zip") +
                                    ": /[Content_Types].xml: the content types cannot be read: " + c.problem + "\n";
        for (std::string const& command : {"put " + q("bad.zip") + " /new.png -", "rm " + q("bad.zip") + " /a.xml",
                                          "list -l " + q("bad.zip")}) {
            Result const refused = run(command, "x");
            EXPECT_EQ(refused.status, 1) << command;
            EXPECT_EQ(refused.err, message) << command;
        }
        EXPECT_EQ(readFile(dir.path("bad.zip")), before) << c.document;
        // What needs no content types still works.
        EXPECT_EQ(run("list " + q("bad.zip")).out, "/a.xml\n");
        EXPECT_EQ(run("put " + q("bad.zip") + " /a.xml -", "rewritten").status, 0);
    }
}

TEST_F(Tool, TheContentTypesStayAndReplacingAPartTakesItsNewCompression) {
    std::string const package = q("p.xlsx");
    ASSERT_EQ(run("put " + package + " /xl/a.xml -", std::string(5000, 'a')).status, 0);
    std::string const before = readFile(dir.path("p.xlsx"));
    Result const refused = run("rm " + package + " '/[Content_Types].xml'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "opczip: " + dir.path("p.xlsx") +
                               ": /[Content_Types].xml: the content-types part cannot be removed: a package needs it\n");
    EXPECT_EQ(readFile(dir.path("p.xlsx")), before);
    EXPECT_NE(run("list -l " + package).out.find("Defl:N"), std::string::npos);
    ASSERT_EQ(run("put " + package + " /xl/a.xml --compression none -", std::string(5000, 'b')).status, 0);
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
              "/a/one.xml\n/b/two.xml\n/extra/media/i.bin\n/extra/r%C3%A9sum%C3%A9.xml\n");
    // Python's zipfile sees the name beyond ASCII in its stored, percent-encoded form.
    std::map<std::string, std::string> byName;
    for (auto const& [name, bytes] : opc::test::readWithPython(dir.path("p.docx")))
        byName[name] = bytes;
    EXPECT_EQ(byName.at("extra/r%C3%A9sum%C3%A9.xml"), "cv");
    EXPECT_EQ(byName.at("a/one.xml"), "one");
}

TEST_F(Tool, EditsGoThroughSymbolicLinks) {
    std::filesystem::create_directories(dir.path("real"));
    ASSERT_EQ(run("new " + q("real/p.docx")).status, 0);
    std::filesystem::create_symlink(dir.path("real/p.docx"), dir.path("link.docx"));
    ASSERT_EQ(run("put " + q("link.docx") + " /a.xml -", "through the link").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.docx")));
    EXPECT_EQ(run("cat " + q("real/p.docx") + " /a.xml").out, "through the link");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("real")), {}), 1);
}

TEST_F(Tool, OutputErrorsHelpAndVersion) {
    std::string const package = q("p.docx");
    ASSERT_EQ(run("put " + package + " /big.bin --compression none -", std::string(1 << 20, 'b')).status, 0);
    for (std::string const command : {"list", "list -l", "list -0", "list --json", "check"}) {
        EXPECT_EQ(runCommand("'" + std::string(OPCZIP_TOOL) + "' " + command + " " + package + " > /dev/full 2> " +
                             q("err")),
                  1)
            << command;
        EXPECT_EQ(readFile(dir.path("err")), "opczip: standard output: No space left on device\n") << command;
    }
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
    EXPECT_EQ(rows[0], " Length   Method    Size  Cmpr    Date    Time   CRC-32   Content type     Name");
    EXPECT_EQ(rows[2].substr(0, 16), "    1000  Defl:N");
    EXPECT_NE(rows[2].find(" 1999-06-01 12:00  "), std::string::npos) << rows[2];
    EXPECT_EQ(rows[2].substr(rows[2].size() - 23), "application/xml  /z.xml");
    // A part that the content types do not cover shows "-".
    EXPECT_EQ(rows[3], "       6  Stored        6   0% 1999-06-01 12:00  " + std::string("5643f90b") + "  -                /a.bin");
    EXPECT_NE(rows[5].find(" 2 parts"), std::string::npos) << rows[5];
}

TEST_F(Tool, ListingsThatCannotBeMisread) {
    std::vector<opc::test::ArchiveEntry> entries{{"[Content_Types].xml", opc::test::contentTypesXml()},
                                                 {"a\nb.xml", "newline"},
                                                 {"tab\there\x7F.xml", "tab"},
                                                 {"back\\slash.xml", "backslash"},
                                                 {"caf\xC3\xA9-%C3%A4.bin", "raw and encoded", 0, 0},
                                                 {"bad\xFF\xC2\x85.xml", "not UTF-8 and a C1 control"},
                                                 {"sur\xED\xA0\x80.xml", "a surrogate, not UTF-8 either"}};
    writeFile(dir.path("p.zip"), opc::test::buildArchive(entries));
    std::string const escaped = "/a\\nb.xml\n/back\\\\slash.xml\n/bad\\377\\302\\205.xml\n/caf\xC3\xA9-%C3%A4.bin\n"
                                "/sur\\355\\240\\200.xml\n/tab\\there\\177.xml\n";
    Result const listed = run("list " + q("p.zip"));
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, escaped);
    EXPECT_EQ(run("list --decoded " + q("p.zip")).out.find("/caf\xC3\xA9-\xC3\xA4.bin\n"), escaped.find("/caf"));
    char const raw[] = "/a\nb.xml\0/back\\slash.xml\0/bad\xFF\xC2\x85.xml\0/caf\xC3\xA9-%C3%A4.bin\0/sur\xED\xA0\x80.xml\0"
                       "/tab\there\x7F.xml";
    EXPECT_EQ(run("list -0 " + q("p.zip")).out, std::string(raw, sizeof raw)); // the last NUL included
    Result const longListed = run("list -l --decoded " + q("p.zip"));
    EXPECT_NE(longListed.out.find("  -                /caf\xC3\xA9-\xC3\xA4.bin\n"), std::string::npos) << longListed.out;
    EXPECT_NE(longListed.out.find("  application/xml  /a\\nb.xml\n"), std::string::npos) << longListed.out;

    // JSON for scripts: Python reads every field back, and every name as stored (a byte that is
    // not UTF-8 as its "surrogateescape" code point).
    std::string const reader = "import json, sys, zipfile\n"
                               "parts = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                               "infos = {i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437'): i\n"
                               "         for i in zipfile.ZipFile(sys.argv[2]).infolist()}\n"
                               "for p in parts:\n"
                               "    i = infos[p['name'][1:].encode('utf-8', 'surrogateescape')]\n"
                               "    assert p['size'] == i.file_size and p['compressed_size'] == i.compress_size, p\n"
                               "    assert int(p['crc32'], 16) == i.CRC, p\n"
                               "    assert p['method'] == ('stored' if i.compress_type == 0 else 'deflated'), p\n"
                               "    assert p['modified'] == '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time, p\n"
                               "    print(repr(p['decoded_name']), p['content_type'])\n";
    Result const json = run("list --json " + q("p.zip"));
    ASSERT_EQ(json.status, 0) << json.err;
    writeFile(dir.path("list.json"), json.out);
    ASSERT_TRUE(python(reader, q("list.json") + " " + q("p.zip"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(sortedLines(readFile(dir.path("python.out"))),
              sortedLines("'/a\\nb.xml' application/xml\n'/tab\\there\\x7f.xml' application/xml\n"
                          "'/back\\\\slash.xml' application/xml\n'/café-ä.bin' None\n"
                          "'/bad\\udcff\\x85.xml' application/xml\n'/sur\\udced\\udca0\\udc80.xml' application/xml\n"));
    ASSERT_EQ(run("new " + q("e.zip")).status, 0);
    EXPECT_EQ(run("list --json " + q("e.zip")).out, "[]\n");
    for (std::string const both : {"-l --json", "-0 -l", "--json -0"}) {
        Result const usage = run("list " + both + " " + q("p.zip"));
        EXPECT_EQ(usage.status, 2) << both;
        EXPECT_NE(usage.err.find("list takes one of -l, -0 and --json"), std::string::npos) << usage.err;
    }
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
    ASSERT_EQ(::stat(dir.path("out/[Content_Types].xml").c_str(), &status), 0);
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
                               "tool = subprocess.Popen([sys.argv[1], 'put', sys.argv[2], '/typed.xml', '-'], stdin=slave,\n"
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
    std::string const package = opc::test::buildPackage({{"doc.xml", "the user's parts"}});
    struct Case {
        char const* name;
        std::string bytes;
        bool held; // a writer holds it as its own
        std::string told;
    };
    std::vector<Case> const cases{
        {"p.docx.bak", package, false,
         " holds a complete earlier version of the package (rename it to p.docx to restore it)"},
        {"p.docx.bak3", package.substr(0, 100), false,
         " holds no complete package (a copy that was cut off; it may be removed)"},
        {".p.docx.opczip.tmp", package, false,
         " is a complete new package that a writer that died did not put in place (rename it to p.docx to keep it)"},
        {".p.docx.opczip.tmp", package.substr(0, 100), false,
         " is the unfinished archive of a writer that died (no package; it may be removed)"},
        {".p.docx.opczip.tmp", package.substr(0, 100), true, " is the new package of a writer at work (let it finish)"},
        {".p.docx.opczip.spool", package.substr(0, 100), false,
         " holds the parts that a writer that died had not committed (no package; it may be removed)"},
        {".p.docx.opczip.spool", package.substr(0, 100), true, " holds the parts of a writer at work (let it finish)"},
    };
    for (Case const& leftover : cases) {
        writeFile(dir.path(leftover.name), leftover.bytes);
        int const held = leftover.held ? ::open(dir.path(leftover.name).c_str(), O_RDONLY) : -1;
        if (leftover.held) {
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        for (std::string const& command : {"put " + q("p.docx") + " /a.xml -", "new " + q("p.docx")}) {
            Result const refused = run(command, "a");
            EXPECT_EQ(refused.status, 1) << command;
            EXPECT_EQ(refused.err, "opczip: " + dir.path("p.docx") + ": no package here, but " +
                                       dir.path(leftover.name) + leftover.told + "\n")
                << command;
            EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx"))) << command;
            EXPECT_EQ(readFile(dir.path(leftover.name)), leftover.bytes) << command;
        }
        if (held >= 0)
            ::close(held);
        std::filesystem::remove(dir.path(leftover.name));
    }
    // Names that are not leftovers of this package stand in nobody's way, nor does a folder at
    // a backup's name.
    writeFile(dir.path("p.docx.bak6"), "x");
    writeFile(dir.path(".p.docx.short.tmp"), "x");
    writeFile(dir.path(".p.docx.Xy12Ab.tmp"), "x");
    std::filesystem::create_directory(dir.path("p.docx.bak"));
    EXPECT_EQ(run("put " + q("p.docx") + " /a.xml -", "a").status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("p.docx.bak")));
}

namespace {

// The local time of a calendar moment, as the entry's date holds it.
std::time_t localMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    calendar.tm_isdst = -1;
    return std::mktime(&calendar);
}

std::time_t modifiedAt(std::string const& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mtime;
}

void setModified(std::string const& path, std::time_t stamp) {
    timespec const times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// For each entry, "name version-needed year-month-day hour:minute:second", as Python's zipfile
// reads the central directory.
std::string const pythonDirectory = "import sys, zipfile\n"
                                    "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                    "    print(i.filename, i.extract_version, '%d-%02d-%02d %02d:%02d:%02d' % i.date_time)\n";

} // namespace

TEST_F(Tool, PutReadsAPartFromAnyReadableStream) {
    std::string const tool = std::string("'") + OPCZIP_TOOL + "'";
    std::string const package = q("p.docx");
    ASSERT_EQ(run("new " + package).status, 0);
    ASSERT_EQ(runCommand("mkfifo " + q("fifo")), 0);
    writeFile(dir.path("-"), "a file named -");
    struct Case {
        std::string part;
        std::string command; // what runs the tool, the part's bytes being "bytes of " + part
    };
    std::string const put = tool + " put " + package + " ";
    std::vector<Case> const cases{
        {"/dash.xml", "printf 'bytes of /dash.xml' | " + put + "/dash.xml -"},
        {"/pair.xml", "printf 'bytes of /pair.xml' | " + put + "/pair.xml=-"},
        {"/stdin.xml", "printf 'bytes of /stdin.xml' | " + put + "/stdin.xml /dev/stdin"},
        {"/fd.xml", "printf 'bytes of /fd.xml' | " + put + "/fd.xml=/dev/fd/3 3<&0"},
        // The writer gives up when nothing opens the FIFO, so that no test waits for it.
        {"/fifo.xml", "(timeout 30 sh -c \"printf 'bytes of /fifo.xml' > " + q("fifo") + "\" 2> /dev/null &); " + put +
                          "/fifo.xml " + q("fifo")},
        {"/substituted.xml", "bash -c \"" + put + "/substituted.xml <(printf 'bytes of /substituted.xml')\""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(runCommand(c.command + " 2> " + q("err")), 0) << c.command << ": " << readFile(dir.path("err"));
        EXPECT_EQ(run("cat " + package + " " + c.part).out, "bytes of " + c.part) << c.command;
    }
    ASSERT_EQ(run("put " + package + " /named.xml " + q("-")).status, 0);
    EXPECT_EQ(run("cat " + package + " /named.xml").out, "a file named -");
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));

    // A stream that goes on past what is read ahead reserves zip64 fields, so that it may pass
    // 4 GiB; ending under it, its records hold 32-bit sizes, as do one that ends within the
    // read-ahead and a file.
    std::string big(17 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 2654435761u >> 13);
    writeFile(dir.path("big.bin"), big);
    ASSERT_EQ(runCommand("(timeout 30 sh -c \"printf small > " + q("fifo") + "\" 2> /dev/null &); cat " + q("big.bin") + " | " + put +
                         "/streamed.bin=- /small.xml=" + q("fifo") + " /file.xml=" + q("-") + " --compression none"),
              0);
    EXPECT_TRUE(run("cat " + package + " /streamed.bin").out == big);
    EXPECT_EQ(run("cat " + package + " /small.xml").out, "small");
    ASSERT_TRUE(python(pythonDirectory, package));
    std::string const directory = readFile(dir.path("python.out"));
    EXPECT_NE(directory.find("streamed.bin 20 "), std::string::npos) << directory;
    EXPECT_NE(directory.find("small.xml 20 "), std::string::npos) << directory;
    EXPECT_NE(directory.find("file.xml 20 "), std::string::npos) << directory;
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));

    std::string const before = readFile(dir.path("p.docx"));
    Result const twice = run("put " + package + " /a.xml=- /b.xml=-", "x");
    EXPECT_EQ(twice.err, "opczip: " + dir.path("p.docx") + ": /b.xml: only one part can come from standard input\n");
    Result const folder = run("put " + package + " /a.xml " + q(""));
    EXPECT_EQ(folder.err, "opczip: " + dir.path("") + ": Could not open the file: Is a directory\n");
    EXPECT_EQ(readFile(dir.path("p.docx")), before);
}

TEST_F(Tool, PartsCarryTheDateOfTheirSourceAndExtractGivesItBack) {
    std::string const package = q("p.docx");
    std::time_t const dated = localMoment(2021, 3, 4, 5, 6, 8);
    writeFile(dir.path("dated.xml"), "dated");
    setModified(dir.path("dated.xml"), dated);
    writeFile(dir.path("old.xml"), "older than the format");
    setModified(dir.path("old.xml"), localMoment(1975, 1, 1, 0, 0, 0));
    std::time_t const start = std::time(nullptr);
    ASSERT_EQ(run("put " + package + " /dated.xml=" + q("dated.xml") + " /old.xml=" + q("old.xml") + " /now.xml=-",
                  "now")
                  .status,
              0);
    std::time_t const end = std::time(nullptr);
    ASSERT_EQ(run("extract " + package + " " + q("out")).status, 0);
    EXPECT_EQ(modifiedAt(dir.path("out/dated.xml")), dated);
    EXPECT_EQ(modifiedAt(dir.path("out/old.xml")), localMoment(1980, 1, 1, 0, 0, 0));
    // The format keeps two seconds' precision.
    std::time_t const now = modifiedAt(dir.path("out/now.xml"));
    EXPECT_TRUE(now >= start - 2 && now <= end) << now << " not in " << start << ".." << end;
    EXPECT_EQ(modifiedAt(dir.path("out/[Content_Types].xml")), localMoment(1980, 1, 1, 0, 0, 0));
    ASSERT_TRUE(python(pythonDirectory, package));
    EXPECT_NE(readFile(dir.path("python.out")).find("dated.xml 20 2021-03-04 05:06:08"), std::string::npos)
        << readFile(dir.path("python.out"));

    // A part put again takes its new source's date, and keeps its compression.
    ASSERT_EQ(run("put " + package + " /stored.xml " + q("old.xml") + " --compression none").status, 0);
    std::time_t const later = localMoment(2022, 12, 31, 23, 59, 58);
    setModified(dir.path("dated.xml"), later);
    ASSERT_EQ(run("put " + package + " /stored.xml " + q("dated.xml")).status, 0);
    Result const listed = run("list -l " + package);
    EXPECT_NE(listed.out.find("Stored        5   0% 2022-12-31 23:59  "), std::string::npos) << listed.out;
    EXPECT_EQ(run("cat " + package + " /stored.xml").out, "dated");
    // The commits since carried the other parts as stored, their dates with them.
    std::size_t const dates = listed.out.find("/dated.xml");
    ASSERT_NE(dates, std::string::npos);
    EXPECT_NE(listed.out.rfind("2021-03-04 05:06", dates), std::string::npos) << listed.out;
    EXPECT_GT(listed.out.rfind("2021-03-04 05:06", dates), listed.out.rfind('\n', dates)) << listed.out;
}

TEST_F(Tool, PutFromTakesLinksByTheirOwnNamesAndLeavesOutWhatItShould) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.path("tree/word/sub"));
    fs::create_directories(dir.path("images"));
    fs::create_directories(dir.path("tree/skip"));
    writeFile(dir.path("tree/word/document.xml"), "document");
    writeFile(dir.path("outside.txt"), "outside");
    writeFile(dir.path("images/a.png"), "png");
    writeFile(dir.path("tree/word/document.xml~"), "backup");
    writeFile(dir.path("tree/word/.document.xml.swp"), "swap");
    // What office suites and file managers leave in a folder (desktop.ini and Thumbs.db would
    // stop the put: no content type is known for their extensions).
    for (char const* leftover : {"word/~$document.docx", "word/.~lock.report.docx#", "desktop.ini", "word/Desktop.INI",
                                 "media-Thumbs/Thumbs.db", ".DS_Store"})
        writeFile(dir.path("tree/" + std::string(leftover)), "left by another program");
    // And what an extract that was killed left.
    writeFile(dir.path("tree/word/.styles.xml.a1B2c3.opczip-partial"), "cut off");
    writeFile(dir.path("tree/word/sub/x.bin"), "tmp");
    writeFile(dir.path("tree/skip/a.xml"), "skipped");
    writeFile(dir.path("tree/.hidden.xml"), "hidden");
    fs::create_symlink("document.xml", dir.path("tree/word/alias.xml"));
    fs::create_symlink("../../outside.txt", dir.path("tree/word/outside.txt"));
    fs::create_symlink("../images", dir.path("tree/media"));
    ASSERT_EQ(runCommand("mkfifo " + q("tree/fifo")), 0);
    std::string const all = "/.hidden.xml\n/media/a.png\n/skip/a.xml\n/word/alias.xml\n/word/document.xml\n"
                            "/word/outside.txt\n/word/sub/x.bin\n";
    struct Case {
        std::string excludes;
        std::string parts;
    };
    std::vector<Case> const cases{
        {"", all},
        {"--exclude '*.bin' --exclude skip",
         "/.hidden.xml\n/media/a.png\n/word/alias.xml\n/word/document.xml\n/word/outside.txt\n"},
        {"--exclude 'word/*' --exclude '[ms]*'", "/.hidden.xml\n"},
        {"--exclude '.*' --exclude 'word/out?ide.txt' --exclude 'word/[!d]*.xml' --exclude '*/s?b/*'",
         "/media/a.png\n/skip/a.xml\n/word/document.xml\n"},
    };
    for (Case const& c : cases) {
        std::filesystem::remove(dir.path("p.docx"));
        Result const put = run("put " + q("p.docx") + " --from " + q("tree") + " " + c.excludes);
        ASSERT_EQ(put.status, 0) << c.excludes << ": " << put.err;
        EXPECT_EQ(run("list " + q("p.docx")).out, c.parts) << c.excludes;
        if (c.excludes.empty()) {
            EXPECT_EQ(put.err, "opczip: " + dir.path("tree/word/.styles.xml.a1B2c3.opczip-partial") +
                                   ": left out: an unfinished file of an extract that was ended\n");
        }
    }
    std::filesystem::remove(dir.path("tree/word/.styles.xml.a1B2c3.opczip-partial"));
    std::filesystem::remove(dir.path("p.docx"));
    ASSERT_EQ(run("put " + q("p.docx") + " --from " + q("tree")).status, 0);
    EXPECT_EQ(run("cat " + q("p.docx") + " /word/alias.xml").out, "document");
    EXPECT_EQ(run("cat " + q("p.docx") + " /word/outside.txt").out, "outside");
    EXPECT_EQ(run("cat " + q("p.docx") + " /media/a.png").out, "png");
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));
    // An editor's leftover named on its own is taken.
    ASSERT_EQ(run("put " + q("p.docx") + " /word/document.xml~ " + q("tree/word/document.xml~") +
                      " --content-type text/plain").status,
              0);
    EXPECT_EQ(run("cat " + q("p.docx") + " /word/document.xml~").out, "backup");

    // Refused before anything is written: a link back to a folder above it, a link to nothing,
    // what is no folder.
    std::string const before = readFile(dir.path("p.docx"));
    fs::create_symlink("..", dir.path("tree/word/sub/up"));
    fs::create_symlink("nowhere", dir.path("tree/dead"));
    struct Refusal {
        std::string arguments;
        std::string message;
    };
    std::vector<Refusal> const refusals{
        {"--from " + q("tree") + " --exclude dead",
         dir.path("tree/word/sub/up") + ": a symbolic link that leads back to a folder it lies in (--exclude leaves it out)"},
        {"--from " + q("tree") + " --exclude up",
         dir.path("tree/dead") + ": a symbolic link to nothing: No such file or directory"},
        {"--from " + q("outside.txt"), dir.path("outside.txt") + ": Not a directory"},
        {"--from " + q("absent"), dir.path("absent") + ": No such file or directory"},
    };
    for (Refusal const& refusal : refusals) {
        Result const refused = run("put " + q("p.docx") + " " + refusal.arguments);
        EXPECT_EQ(refused.status, 1) << refusal.arguments;
        EXPECT_EQ(refused.err, "opczip: " + refusal.message + "\n");
    }
    EXPECT_EQ(run("put " + q("p.docx") + " /a.xml --exclude '*.bin' -", "a").status, 2);
    EXPECT_EQ(readFile(dir.path("p.docx")), before);
    EXPECT_EQ(run("put " + q("p.docx") + " --from " + q("tree") + " --exclude dead --exclude '*/up'").status, 0);
}

TEST_F(Tool, AWriteTheSystemRefusesSaysWhy) {
    // Files of 1 MB at most: the new archive outgrows that while the part's bytes are written.
    writeFile(dir.path("big.bin"), opc::test::randomBytes(3 << 20, 4));
    ASSERT_EQ(run("new " + q("p.docx")).status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    EXPECT_EQ(runCommand("bash -c \"trap '' XFSZ; ulimit -f 1000; '" + std::string(OPCZIP_TOOL) + "' put " +
                         q("p.docx") + " /big.bin " + q("big.bin") + " 2> " + q("err") + "\""),
              1);
    std::string const err = readFile(dir.path("err"));
    // Writing the part's bytes or closing its entry, whichever reaches the disk first.
    EXPECT_NE(err.find(" zip entry"), std::string::npos) << err;
    EXPECT_NE(err.find(" (the file reached the largest size this process may write (ulimit -f)): File too large\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(dir.path("p.docx")), before);
}

TEST_F(Tool, APartsInputIsNamedAndClosedStandardStreamsTakeNoFile) {
    ASSERT_EQ(run("put " + q("p.docx") + " /word/document.xml -", "<document/>").status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    std::string const tool = std::string("'") + OPCZIP_TOOL + "' ";
    // Without its FILE, put neither reads standard input nor takes an empty one for the part,
    // whatever standard input is.
    for (std::string const& input : {std::string("<&-"), std::string("< /dev/null"), "< " + q("p.docx")}) {
        Result const refused = run("put " + q("p.docx") + " /word/document.xml " + input);
        EXPECT_EQ(refused.status, 2) << input;
        EXPECT_EQ(refused.err.rfind("opczip: put needs the FILE that becomes /word/document.xml (- for standard input)\n", 0),
                  0u)
            << refused.err;
        EXPECT_EQ(readFile(dir.path("p.docx")), before) << input;
    }
    // Closed standard streams are opened on /dev/null: a closed standard input is an empty one,
    // not the package, and a closed standard output takes no file the commit writes.
    ASSERT_EQ(runCommand(tool + "put " + q("p.docx") + " /empty.xml - <&-"), 0);
    EXPECT_EQ(run("cat " + q("p.docx") + " /empty.xml").out, "");
    writeFile(dir.path("a.xml"), "<a/>");
    EXPECT_EQ(runCommand(tool + "put --keep-backup " + q("p.docx") + " /a.xml " + q("a.xml") + " <&- >&- 2>&-"), 0);
    EXPECT_EQ(run("cat " + q("p.docx") + " /a.xml").out, "<a/>");
    EXPECT_TRUE(std::filesystem::exists(dir.path("p.docx.bak")));
    EXPECT_EQ(run("check " + q("p.docx")).status, 0);
    EXPECT_INDEPENDENT_READERS_ACCEPT(dir.path("p.docx"));

    // Every option of new is in its usage and in the tool's.
    for (std::string const& help : {run("--help").out, run("new --help").out})
        EXPECT_NE(help.find("opczip new PACKAGE [--wait SECONDS]"), std::string::npos) << help;

    // A new package in a folder that is not there says so.
    for (std::string const& command : {"new " + q("nodir/x.docx"), "put " + q("nodir/x.docx") + " /a.xml " + q("a.xml")}) {
        Result const refused = run(command);
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_EQ(refused.err, "opczip: " + dir.path("nodir/x.docx") + ": no such folder: " + dir.path("nodir") + "\n");
    }
}

namespace {

// The shell words that set the environment for the tool.
std::string environmentWords(opc::test::Environment const& environment) {
    std::string words;
    for (auto const& [name, value] : environment)
        words += name + "='" + value + "' ";
    return words;
}

} // namespace

TEST_F(Tool, AnInterruptedCommandRemovesWhatItWasWriting) {
    std::string const tool = std::string("'") + OPCZIP_TOOL + "' ";
    auto const runScript = [&](std::string const& script) {
        writeFile(dir.path("interrupt.sh"), script);
        return opc::test::runCapturing("cd " + q("") + " && bash interrupt.sh", "", dir.path(""));
    };
    std::string const folder = dir.path("").substr(0, dir.path("").size() - 1); // the shim's form: no "/" at the end
    writeFile(dir.path("a.xml"), "<a/>");
    ASSERT_EQ(run("put " + q("p.docx") + " /a.xml " + q("a.xml")).status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    // Every temporary name the tool or the library uses starts with ".".
    auto const hiddenFiles = [&](std::string const& below) {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(dir.path(below)))
            if (entry.path().filename().string()[0] == '.')
                names.push_back(entry.path().filename().string());
        return names;
    };
    // Once the tool is paused at a call and signalled, an unfinished file it made is removed
    // before it goes on (unless the tool waits, opening the package, to know its own).
    auto const pausedAndSignalled = [&](std::string const& command, std::string const& watched, long at,
                                        std::string const& signal, std::string const& unfinished) {
        opc::test::Environment const pausing = opc::test::withShim(
            watched, {{"OPCZIP_SHIM_PAUSE_AT", std::to_string(at)}, {"OPCZIP_SHIM_PAUSE_FILE", dir.path("pause")}});
        return runScript(environmentWords(pausing) + tool + command + " & tool=$!\n"
                         "for i in $(seq 200); do [ -e pause ] && break; sleep 0.05; done\n"
                         "kill -" + signal + " $tool\n"
                         "for i in $(seq 40); do ls -a " + unfinished + " > /dev/null 2>&1 || break; sleep 0.05; done\n"
                         "rm -f pause\nwait $tool\n");
    };
    auto const callsOf = [&](std::string const& command, std::string const& watched) {
        std::filesystem::remove(dir.path("count"));
        opc::test::Environment const counting = opc::test::withShim(watched, {{"OPCZIP_SHIM_COUNT", dir.path("count")}});
        EXPECT_EQ(runScript(environmentWords(counting) + tool + command).status, 0) << command;
        return std::stol(readFile(dir.path("count")));
    };

    // Waiting for a part on a FIFO that stays open, put holds its temporary archive.
    ASSERT_EQ(runCommand("mkfifo " + q("fifo")), 0);
    struct Waiting {
        char const* signal;
        int status;
    };
    for (Waiting const& c : {Waiting{"INT", 130}, Waiting{"TERM", 143}}) {
        Result const interrupted = runScript("exec 3<> fifo\n" + tool + "put p.docx /b.xml fifo & writer=$!\n"
                                             "for i in $(seq 200); do ls .p.docx.*.tmp > /dev/null 2>&1 && break; sleep 0.05; done\n"
                                             "kill -" + std::string(c.signal) + " $writer\nwait $writer\n");
        EXPECT_EQ(interrupted.status, c.status) << c.signal;
        EXPECT_NE(interrupted.err.find(std::string("opczip: interrupted by SIG") + c.signal + ": removed .p.docx."),
                  std::string::npos)
            << interrupted.err;
        EXPECT_NE(interrupted.err.find(": removed .p.docx.opczip.spool, .p.docx.opczip.tmp, which were not complete; "
                                       "p.docx is as it was\n"),
                  std::string::npos)
            << interrupted.err;
        EXPECT_EQ(readFile(dir.path("p.docx")), before) << c.signal;
        EXPECT_EQ(hiddenFiles(""), std::vector<std::string>{}) << c.signal;
    }

    // A writer that waits for another is interrupted: the other's temporary archive stays, and
    // its commit completes.
    // Only the script has the FIFO open for writing, so that closing it ends the first's input.
    Result const waiting = runScript("exec 3<> fifo\n" + tool + "put p.docx /b.xml fifo 3>&- & first=$!\n"
                                     "for i in $(seq 200); do ls .p.docx.*.tmp > /dev/null 2>&1 && break; sleep 0.05; done\n" +
                                     tool + "put --wait 60 p.docx /c.xml a.xml 3>&- & second=$!\n"
                                     "sleep 0.5\nkill -INT $second\nwait $second\necho second $?\n"
                                     "ls .p.docx.*.tmp\nprintf '<b/>' >&3\nexec 3>&-\nwait $first\necho first $?\n");
    EXPECT_NE(waiting.out.find("second 130\n.p.docx."), std::string::npos) << waiting.out << waiting.err;
    EXPECT_NE(waiting.out.find(".tmp\nfirst 0\n"), std::string::npos) << waiting.out << waiting.err;
    EXPECT_EQ(run("cat " + q("p.docx") + " /b.xml").out, "<b/>");
    EXPECT_EQ(run("cat " + q("p.docx") + " /c.xml").status, 1);
    EXPECT_EQ(hiddenFiles(""), std::vector<std::string>{});
    writeFile(dir.path("p.docx"), before);

    // Into a new package: none is made.
    Result const fresh = runScript("exec 3<> fifo\n" + tool + "put new.docx /b.xml fifo & writer=$!\n"
                                   "for i in $(seq 200); do ls .new.docx.*.tmp > /dev/null 2>&1 && break; sleep 0.05; done\n"
                                   "kill -INT $writer\nwait $writer\n");
    EXPECT_EQ(fresh.status, 130) << fresh.err;
    EXPECT_NE(fresh.err.find(".tmp, which was not complete; new.docx was not made\n"), std::string::npos) << fresh.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("new.docx")));
    EXPECT_EQ(hiddenFiles(""), std::vector<std::string>{});

    // Signalled at every call that changes a file: before the commit the files being written are
    // removed and the package is as it was; during it, the commit ends and the package holds the
    // change.
    // Either way the message says which, and nothing is left beside it.
    writeFile(dir.path("b.xml"), "<b/>");
    std::string const put = "put p.docx /b.xml b.xml";
    long const putCalls = callsOf(put, folder);
    std::set<bool> outcomes;
    for (long at = 1; at <= putCalls; ++at) {
        writeFile(dir.path("p.docx"), before);
        std::string const label = "put signalled at call " + std::to_string(at);
        Result const interrupted = pausedAndSignalled(put, folder, at, "TERM", ".p.docx.*.tmp");
        EXPECT_EQ(interrupted.status, 143) << label << interrupted.err;
        bool const committed = run("cat " + q("p.docx") + " /b.xml").out == "<b/>";
        outcomes.insert(committed);
        EXPECT_NE(interrupted.err.find(committed ? "p.docx: the commit had completed, the package holds the changes\n"
                                                 : "; p.docx is as it was\n"),
                  std::string::npos)
            << label << ": " << interrupted.err;
        if (!committed) {
            EXPECT_EQ(readFile(dir.path("p.docx")), before) << label;
        }
        EXPECT_EQ(hiddenFiles(""), std::vector<std::string>{}) << label;
        EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx.bak"))) << label;
        // What is left takes the next commit as any package does.
        EXPECT_EQ(run("put " + q("p.docx") + " /c.xml " + q("a.xml")).status, 0) << label;
        EXPECT_EQ(run("check " + q("p.docx")).status, 0) << label;
    }
    EXPECT_EQ(outcomes, (std::set<bool>{false, true}));

    // extract, signalled at every call: what stands under a part's name is complete, the file
    // being written is removed, and the next extract completes the rest.
    std::string const big = opc::test::randomBytes(300000, 7);
    writeFile(dir.path("big.bin"), big);
    ASSERT_EQ(run("put " + q("x.docx") + " /a.xml=" + q("a.xml") + " /b.bin=" + q("big.bin") + " /c.xml=" + q("a.xml")).status, 0);
    std::map<std::string, std::string> const files{
        {"a.xml", "<a/>"}, {"b.bin", big}, {"c.xml", "<a/>"}, {"[Content_Types].xml", run("cat " + q("x.docx") + " '/[Content_Types].xml'").out}};
    std::string const extract = "extract -j 1 x.docx out";
    long const extractCalls = callsOf(extract, folder + "/out");
    for (long at = 1; at <= extractCalls; ++at) {
        std::filesystem::remove_all(dir.path("out"));
        std::string const label = "extract signalled at call " + std::to_string(at);
        Result const interrupted = pausedAndSignalled(extract, folder + "/out", at, "INT", "out/.*.opczip-partial");
        EXPECT_EQ(interrupted.status, 130) << label << interrupted.err;
        EXPECT_EQ(interrupted.err.rfind("opczip: interrupted by SIGINT", 0), 0u) << label << interrupted.err;
        for (auto const& [name, bytes] : files) {
            if (std::filesystem::exists(dir.path("out/" + name))) {
                EXPECT_TRUE(readFile(dir.path("out/" + name)) == bytes) << label << ": " << name;
            }
        }
        EXPECT_EQ(hiddenFiles("out"), std::vector<std::string>{}) << label;
        // Files there already are kept, and said to be.
        run("extract " + q("x.docx") + " " + q("out"));
        for (auto const& [name, bytes] : files)
            EXPECT_TRUE(readFile(dir.path("out/" + name)) == bytes) << label << ": " << name;
    }
    // What an extract that was killed left beside a part's file is removed by the next one.
    std::filesystem::remove_all(dir.path("out"));
    std::filesystem::create_directories(dir.path("out"));
    writeFile(dir.path("out/.b.bin.Ab12Cd.opczip-partial"), "cut off");
    writeFile(dir.path("out/.other.bin.Ab12Cd.opczip-partial"), "not of this package");
    Result const next = run("extract " + q("x.docx") + " " + q("out"));
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.err, "opczip: " + dir.path("out/.b.bin.Ab12Cd.opczip-partial") +
                            ": removed, an unfinished file of an extract that was ended\n");
    EXPECT_EQ(hiddenFiles("out"), std::vector<std::string>{".other.bin.Ab12Cd.opczip-partial"});
}

TEST_F(Tool, ExtractRefusesBeforeWritingWhatTheFileSystemCannotHold) {
    std::filesystem::create_directories(dir.path("small"));
    if (::geteuid() != 0 || runCommand("mount -t tmpfs -o size=1m tmpfs " + q("small") + " 2> /dev/null") != 0)
        GTEST_SKIP() << "needs root and a tmpfs mount for a file system of 1 MiB";
    struct Unmount {
        std::string command;
        ~Unmount() { runCommand(command); }
    } const unmount{"umount " + q("small")};
    // 4 MiB of zeros take a few KiB deflated: the declared size decides, not the stored one.
    writeFile(dir.path("zeros.docx"), opc::test::buildPackage({{"a.xml", "a"}, {"zeros.bin", std::string(4 << 20, '\0')}}));
    ASSERT_LT(std::filesystem::file_size(dir.path("zeros.docx")), 100000u);
    for (std::string const target : {"small", "small/new/folder"}) {
        Result const refused = run("extract " + q("zeros.docx") + " " + q(target));
        EXPECT_EQ(refused.status, 1) << target;
        std::string const needed = std::to_string((4 << 20) + 1 + opc::test::contentTypesXml().size());
        std::string const free = std::to_string(std::filesystem::space(dir.path("small")).available);
        EXPECT_EQ(refused.err, "opczip: " + dir.path(target) + ": not extracted: the parts take " + needed +
                                   " bytes, and its file system has " + free + " bytes free\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path("small"))) << target;
    }
    // What fits is extracted. Files kept as they are count for nothing; a file replaced counts,
    // as the new one is written whole beside it before it takes its place.
    writeFile(dir.path("fits.docx"), opc::test::buildPackage({{"a.xml", std::string(600000, 'a')}}));
    EXPECT_EQ(run("extract " + q("fits.docx") + " " + q("small")).status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.path("small/a.xml")), 600000u);
    EXPECT_EQ(run("extract " + q("fits.docx") + " " + q("small")).err.find("file system has"), std::string::npos);
    EXPECT_NE(run("extract --overwrite " + q("fits.docx") + " " + q("small")).err.find("file system has"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dir.path("small/a.xml")), 600000u);
}

namespace {

// The text in UTF-16, little or big endian, behind its byte order mark.
std::string utf16(std::string const& ascii, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += littleEndian ? c : '\0';
        out += littleEndian ? '\0' : c;
    }
    return out;
}

} // namespace

TEST_F(Tool, TheContentTypesAreReadAsXmlAndEditedInTheirOwnEncodingAndPrefix) {
    std::string const ns = "http://schemas.openxmlformats.org/package/2006/content-types";
    struct Case {
        std::string name;
        std::string before;
        std::string after; // once put adds /n.png and rm removes /o.xml
    };
    std::string const plain = "<?xml version='1.0' encoding='UTF-16'?>\r\n<Types xmlns='" + ns +
                              "'>\r\n <Default Extension='xml' ContentType='application/xml'/>\r\n"
                              " <Override PartName='/o.xml' ContentType='text/x-o'/>\r\n</Types>";
    std::string const plainAfter = "<?xml version='1.0' encoding='UTF-16'?>\r\n<Types xmlns='" + ns +
                                   "'>\r\n <Default Extension='xml' ContentType='application/xml'/>\r\n"
                                   " <Default Extension=\"png\" ContentType=\"image/png\"/>\r\n</Types>";
    std::vector<Case> const cases{
        {"UTF-16, little endian", utf16(plain, true), utf16(plainAfter, true)},
        {"UTF-16, big endian", utf16(plain, false), utf16(plainAfter, false)},
        {"a namespace prefix, as ElementTree writes it",
         "<ns0:Types xmlns:ns0=\"" + ns + "\"><ns0:Default Extension=\"xml\" ContentType=\"application/xml\" />"
         "<ns0:Override PartName=\"/o.xml\" ContentType=\"text/x-o\" /></ns0:Types>",
         "<ns0:Types xmlns:ns0=\"" + ns + "\"><ns0:Default Extension=\"xml\" ContentType=\"application/xml\" />"
         "<ns0:Default Extension=\"png\" ContentType=\"image/png\"/></ns0:Types>"},
        {"comments, CDATA and processing instructions",
         "<?xml version=\"1.0\"?><!-- a --><?pi x?><Types xmlns=\"" + ns + "\"><![CDATA[ ]]><!-- b -->"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><?pi y?>"
         "<Override PartName=\"/o.xml\" ContentType=\"text/x-o\"><!-- c --></Override></Types><!-- d -->",
         "<?xml version=\"1.0\"?><!-- a --><?pi x?><Types xmlns=\"" + ns + "\"><![CDATA[ ]]><!-- b -->"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/><?pi y?>"
         "</Types><!-- d -->"},
        {"an empty Types under a prefix", "<c:Types xmlns:c='" + ns + "'/>",
         "<c:Types xmlns:c='" + ns + "'><c:Default Extension=\"png\" ContentType=\"image/png\"/></c:Types>"},
    };
    for (Case const& c : cases) {
        writeFile(dir.path("p.docx"), opc::test::buildArchive({{"[Content_Types].xml", c.before}, {"o.xml", "o"}}));
        if (c.before.find("/o.xml") != std::string::npos) {
            Result const listed = run("list -l " + q("p.docx"));
            EXPECT_NE(listed.out.find("text/x-o"), std::string::npos) << c.name << listed.err;
        }
        ASSERT_EQ(run("put " + q("p.docx") + " /n.png -", "png").status, 0) << c.name;
        Result const removed = run("rm " + q("p.docx") + " /o.xml");
        ASSERT_EQ(removed.status, 0) << c.name << removed.err;
        EXPECT_TRUE(run("cat " + q("p.docx") + " '/[Content_Types].xml'").out == c.after) << c.name;
        Result const listed = run("list --json " + q("p.docx"));
        EXPECT_NE(listed.out.find("\"content_type\": \"image/png\""), std::string::npos) << c.name << listed.err;
        // Another XML reader reads the edited document the same way.
        ASSERT_TRUE(python("import sys, zipfile, xml.etree.ElementTree as tree\n"
                           "root = tree.fromstring(zipfile.ZipFile(sys.argv[1]).read('[Content_Types].xml'))\n"
                           "print(sorted((e.tag.split('}')[1], sorted(e.attrib.values())) for e in root))\n",
                           q("p.docx")))
            << c.name << readFile(dir.path("python.out"));
        EXPECT_NE(readFile(dir.path("python.out")).find("('Default', ['image/png', 'png'])"), std::string::npos)
            << c.name << readFile(dir.path("python.out"));
    }
}

TEST_F(Tool, NoCommandExpandsAnEntityOrReadsAFileTheContentTypesName) {
    writeFile(dir.path("secret.txt"), "the secret in a local file");
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Types [\n<!ENTITY l0 \"ha\">\n";
    for (int level = 1; level < 10; ++level)
        laughs += "<!ENTITY l" + std::to_string(level) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += "&l" + std::to_string(level - 1) + ";";
            return ten;
        }() + "\">\n";
    laughs += "]>\n<Types><Default Extension=\"xml\" ContentType=\"&l9;\"/></Types>";
    std::string const external = "<?xml version=\"1.0\"?>\n<!DOCTYPE Types [<!ENTITY secret SYSTEM \"file://" +
                                 dir.path("secret.txt") + "\">]>\n<Types><Default Extension=\"xml\" ContentType=\"&secret;\"/></Types>";
    std::string const parameter = "<!DOCTYPE Types [<!ENTITY % p SYSTEM \"" + dir.path("secret.txt") + "\"> %p;]><Types/>";
    for (std::string const& document : {laughs, external, parameter, utf16(external, true)}) {
        writeFile(dir.path("dtd.docx"), opc::test::buildArchive({{"[Content_Types].xml", document}, {"a.xml", "a"}}));
        std::string const before = readFile(dir.path("dtd.docx"));
        for (std::string const command : {"list -l", "list --json", "put", "rm"}) {
            std::string const arguments = command == "put"  ? "put " + q("dtd.docx") + " /b.png -"
                                          : command == "rm" ? "rm " + q("dtd.docx") + " /a.xml"
                                                            : command + " " + q("dtd.docx");
            // Under 200 MiB of memory: an expansion would take far more. AddressSanitizer
            // reserves more address space than that for itself, and bounds the memory in use.
#ifdef __SANITIZE_ADDRESS__
            std::string const limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=200\" ";
#else
            std::string const limit = "ulimit -v 204800; ";
#endif
            Result const refused = run(arguments, "png");
            Result const limited =
                opc::test::runCapturing(limit + "'" + std::string(OPCZIP_TOOL) + "' " + arguments, "png", dir.path(""));
            for (Result const& result : {refused, limited}) {
                EXPECT_EQ(result.status, 1) << command;
                EXPECT_EQ(result.err, "opczip: " + dir.path("dtd.docx") +
                                          ": /[Content_Types].xml: the content types cannot be read: it holds a document "
                                          "type declaration\n")
                    << command;
                EXPECT_EQ(result.out.find("secret"), std::string::npos) << command;
                EXPECT_EQ(result.out.find("haha"), std::string::npos) << command;
            }
            EXPECT_EQ(readFile(dir.path("dtd.docx")), before) << command;
        }
    }
}

TEST_F(Tool, TheUsualPartsOfOfficeDocumentsGetTheirOwnContentTypes) {
    writeFile(dir.path("part.xml"), "<x/>");
    struct Case {
        char const* package;
        char const* part;
        char const* type;
    };
    std::string const office = "application/vnd.openxmlformats-officedocument.";
    Case const cases[] = {
        {"a.docx", "/word/document.xml", "wordprocessingml.document.main+xml"},
        {"a.DOCM", "/word/document.xml", "application/vnd.ms-word.document.macroEnabled.main+xml"},
        {"a.xlsm", "/xl/workbook.xml", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
        {"a.zip", "/xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
        {"a.xlsx", "/xl/worksheets/sheet12.xml", "spreadsheetml.worksheet+xml"},
        {"a.pptx", "/ppt/slides/slide3.xml", "presentationml.slide+xml"},
        {"a.potx", "/ppt/presentation.xml", "presentationml.template.main+xml"},
        {"a.pptx", "/ppt/theme/theme1.xml", "theme+xml"},
        {"a.docx", "/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"a.docx", "/word/HEADER2.xml", "wordprocessingml.header+xml"},
        {"a.docx", "/word/notes.xml", "application/xml"}, // no usual name: the Default
    };
    for (Case const& c : cases) {
        std::string const type = std::string(c.type).find('/') == std::string::npos ? office + c.type : c.type;
        std::filesystem::remove(dir.path(c.package));
        ASSERT_EQ(run("put " + q(c.package) + " " + c.part + " " + q("part.xml")).status, 0) << c.part;
        Result const listed = run("list --json " + q(c.package));
        EXPECT_NE(listed.out.find("\"content_type\": \"" + type + "\""), std::string::npos) << c.part << listed.out;
    }
    // What the content types say already stays: an Override of the part, or a type given.
    writeFile(dir.path("given.docx"),
              opc::test::buildArchive({{"[Content_Types].xml",
                                        "<Types><Override PartName='/word/document.xml' ContentType='text/x-own'/></Types>"}}));
    ASSERT_EQ(run("put " + q("given.docx") + " /word/document.xml " + q("part.xml")).status, 0);
    EXPECT_NE(run("list -l " + q("given.docx")).out.find("text/x-own"), std::string::npos);
    ASSERT_EQ(run("put " + q("given.docx") + " /word/styles.xml " + q("part.xml") + " --content-type text/x-given").status, 0);
    EXPECT_NE(run("list -l " + q("given.docx")).out.find("text/x-given"), std::string::npos);
}

TEST_F(Tool, CheckReportsWhatMakesReadersRefuseAPackageAndRmWarnsOfTargetsItRemoves) {
    std::string const relationships =
        "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
        "<Relationship Id='rId1' Type='t' Target='media/image1.png'/>"
        "<Relationship Id='rId2' Type='t' Target='../word/styles.xml#top'/>"
        "<Relationship Id='rId3' Type='t' Target='https://example.invalid/' TargetMode='External'/>"
        "</Relationships>";
    std::string const typed = "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                              "<Default Extension='xml' ContentType='application/xml'/>"
                              "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
                              "<Default Extension='png' ContentType='image/png'/></Types>";
    using Entries = std::vector<opc::test::ArchiveEntry>;
    struct Case {
        char const* name;
        Entries entries;
        int status;
        std::string err;
        // An entry whose CRC-32 is made wrong.
        char const* damaged = nullptr;
    };
    std::string const p = dir.path("p.docx") + ": ";
    std::string const crcWrong = ": damaged part: its CRC-32 does not match\n";
    std::vector<Case> const cases{
        {"a package readers take", {{"[Content_Types].xml", typed}, {"word/document.xml", "d"}, {"word/styles.xml", "s"},
                                    {"word/media/image1.png", "png"}, {"word/_rels/document.xml.rels", relationships}},
         0, ""},
        {"two entries for one part",
         {{"[Content_Types].xml", typed}, {"word/a.xml", "lower"}, {"word/A.xml", "upper"}},
         1, "opczip: " + p + "two entries name one part, as part names are equal regardless of case: /word/A.xml, /word/a.xml\n"},
        {"parts without a content type",
         {{"[Content_Types].xml", typed}, {"word/a.xml", "a"}, {"word/b.bin", "b"}, {"c", "c"}},
         1, "opczip: " + p + "no content type is given for /c, /word/b.bin\n"},
        {"relationships whose targets are missing",
         {{"[Content_Types].xml", typed}, {"word/document.xml", "d"}, {"word/_rels/document.xml.rels", relationships}},
         0, "opczip: " + p + "/word/_rels/document.xml.rels: warning: the relationship rId1 targets /word/media/image1.png, "
                             "which the package does not hold\n"
                             "opczip: " + p + "/word/_rels/document.xml.rels: warning: the relationship rId2 targets /word/styles.xml, "
                             "which the package does not hold\n"},
        // Of two faults, the names are told before any part's reading, a missing content type
        // after all of them.
        {"two entries for one part and a damaged part",
         {{"[Content_Types].xml", typed}, {"word/a.xml", "lower"}, {"word/A.xml", "upper"}, {"word/d.xml", "d"}},
         1, "opczip: " + p + "two entries name one part, as part names are equal regardless of case: /word/A.xml, /word/a.xml\n",
         "word/d.xml"},
        {"a part without a content type and a damaged part",
         {{"[Content_Types].xml", typed}, {"c", "c"}, {"word/d.xml", "d"}}, 1, "opczip: " + p + "/word/d.xml" + crcWrong,
         "word/d.xml"},
    };
    for (Case const& c : cases) {
        std::string archive = opc::test::buildArchive(c.entries);
        if (c.damaged != nullptr)
            opc::test::patchCrc(archive, c.damaged, 1);
        writeFile(dir.path("p.docx"), archive);
        for (char const* threads : {" -j 1", " -j 8"}) {
            Result const checked = run("check" + std::string(threads) + " " + q("p.docx"));
            EXPECT_EQ(checked.status, c.status) << c.name << threads;
            EXPECT_EQ(checked.err, c.err) << c.name << threads;
            EXPECT_EQ(checked.out.rfind("ok: ", 0) == 0, c.status == 0) << c.name << threads << checked.out;
        }
    }

    // Of two entries for one part, cat and put take neither; rm takes the one named exactly, so
    // that the package can be mended.
    writeFile(dir.path("p.docx"), opc::test::buildArchive(cases[1].entries));
    std::string const before = readFile(dir.path("p.docx"));
    std::string const ambiguous = "several entries have this name, as part names are equal regardless of case "
                                  "(/word/A.xml, /word/a.xml): the package is damaged\n";
    for (std::string const command : {"cat", "put"}) {
        Result const refused = run(command + " " + q("p.docx") + " /word/a.xml" + (command == "put" ? " -" : ""), "x");
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_EQ(refused.err, "opczip: " + p + "/word/a.xml: " + ambiguous) << command;
        EXPECT_EQ(refused.out, "") << command;
    }
    EXPECT_EQ(readFile(dir.path("p.docx")), before);
    EXPECT_EQ(run("rm " + q("p.docx") + " /word/A.xml").status, 0);
    EXPECT_EQ(run("cat " + q("p.docx") + " /WORD/A.XML").out, "lower");
    EXPECT_EQ(run("check " + q("p.docx")).status, 0);

    // rm says which relationships point at what it removes, and removes it all the same.
    writeFile(dir.path("p.docx"), opc::test::buildArchive(cases[0].entries));
    Result const removed = run("rm " + q("p.docx") + " /word/media/image1.png /word/document.xml");
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.err, "opczip: " + p + "/word/_rels/document.xml.rels: warning: the relationship rId1 targets "
                                            "/word/media/image1.png, which rm removes\n");
    EXPECT_EQ(run("list " + q("p.docx")).out, "/word/_rels/document.xml.rels\n/word/styles.xml\n");
}

TEST_F(Tool, ARewrittenContentTypesEntryIsDatedAsThePartsPutWithIt) {
    // The entry's date, or whether it is within the hour of now (in local time, as entries hold it).
    std::string const dates = "import sys, zipfile, datetime\n"
                              "date = datetime.datetime(*zipfile.ZipFile(sys.argv[1]).getinfo('[Content_Types].xml').date_time)\n"
                              "print(abs(date - datetime.datetime.now()) < datetime.timedelta(hours=1) or date)\n";
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"a.xml", "a"}}));
    // A new extension rewrites the content types.
    ASSERT_EQ(run("put " + q("p.docx") + " /b.png -", "png").status, 0);
    ASSERT_TRUE(python(dates, q("p.docx")));
    EXPECT_EQ(readFile(dir.path("python.out")), "True\n");
    // Put as a part of its own, it takes its file's date.
    writeFile(dir.path("types.xml"), run("cat " + q("p.docx") + " '/[Content_Types].xml'").out);
    ASSERT_EQ(runCommand("touch -d '2024-03-04 05:06:08' " + q("types.xml")), 0);
    ASSERT_EQ(run("put " + q("p.docx") + " '/[Content_Types].xml' " + q("types.xml")).status, 0);
    ASSERT_TRUE(python(dates, q("p.docx")));
    EXPECT_EQ(readFile(dir.path("python.out")), "2024-03-04 05:06:08\n");
    EXPECT_EQ(run("check " + q("p.docx")).status, 0);
}

namespace {

// The entries of the archive that carry their CRC-32 and sizes in a data descriptor (flag bit 3),
// one a line; Python's zipfile says.
std::string const pythonDescribed = "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                    "    for i in z.infolist():\n"
                                    "        if i.flag_bits & 8:\n"
                                    "            print(i.filename)\n";

} // namespace

TEST_F(Tool, ThePackageDashIsReadFromStandardInputAsAPipeOrAFile) {
    writeFile(dir.path("a.xml"), "<a/>");
    setModified(dir.path("a.xml"), localMoment(2024, 5, 6, 7, 8, 10));
    std::string const binary = opc::test::randomBytes(200000, 31);
    ASSERT_EQ(inFolder("put p.docx /a.xml=a.xml /media/b.bin=-", binary).status, 0);
    // Each command on the file and on "-": the same output; check's message names the stream.
    struct Reading {
        char const* name;
        std::string arguments; // PACKAGE stands for the package
    };
    Reading const readings[] = {
        {"list", "list PACKAGE"},
        {"long list", "list -l PACKAGE"},
        {"json list", "list --json PACKAGE"},
        {"cat", "cat PACKAGE /media/b.bin"},
        {"cat the content types", "cat PACKAGE /[Content_Types].xml"},
        {"check on four threads", "check -j 4 PACKAGE"},
        {"missing part", "cat PACKAGE /none.xml"},
    };
    auto const with = [](std::string arguments, std::string const& package) {
        return arguments.replace(arguments.find("PACKAGE"), 7, package);
    };
    struct Source {
        char const* name;
        std::string before; // what gives the package on standard input
        std::string after;
    };
    Source const sources[] = {{"pipe", "cat p.docx | ", ""}, {"file", "", " < p.docx"}};
    for (Source const& source : sources) {
        for (Reading const& reading : readings) {
            SCOPED_TRACE(std::string(source.name) + ": " + reading.name);
            Result const fromFile = inFolder(with(reading.arguments, "p.docx"));
            Result const fromStream = shell(source.before + "TOOL " + with(reading.arguments, "-") + source.after);
            EXPECT_EQ(fromStream.status, fromFile.status);
            EXPECT_TRUE(fromStream.out == fromFile.out) << fromStream.out;
            std::string expectedErr = fromFile.err;
            if (!expectedErr.empty())
                expectedErr.replace(expectedErr.find("p.docx"), 6, "standard input");
            EXPECT_EQ(fromStream.err, expectedErr);
        }
        // extract gives the same files, dated as the entries are.
        std::filesystem::remove_all(dir.path("out"));
        Result const extracted = shell(source.before + "TOOL extract - out" + source.after);
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(readFile(dir.path("out/a.xml")), "<a/>");
        EXPECT_TRUE(readFile(dir.path("out/media/b.bin")) == binary);
        EXPECT_EQ(modifiedAt(dir.path("out/a.xml")), modifiedAt(dir.path("a.xml")));
    }
    // What is no package is told as such, naming the stream.
    Result const garbage = inFolder("list -", "not a package");
    EXPECT_EQ(garbage.status, 1);
    EXPECT_EQ(garbage.err, "opczip: standard input: Could not open source package (not a ZIP archive, or a damaged one)\n");
    EXPECT_EQ(inFolder("check -", "").status, 1);
    // A file called "-" is reached as ./-.
    std::filesystem::copy_file(dir.path("p.docx"), dir.path("-"));
    EXPECT_EQ(inFolder("list ./-").out, "/a.xml\n/media/b.bin\n");
}

TEST_F(Tool, PutRmAndNewWriteThePackageDashToStandardOutputInOnePass) {
    writeFile(dir.path("a.xml"), "<a/>");
    writeFile(dir.path("new.xml"), "<new/>");
    std::filesystem::create_directories(dir.path("tree/media"));
    std::string const binary = opc::test::randomBytes(300000, 32);
    writeFile(dir.path("tree/media/c.bin"), binary);
    ASSERT_EQ(inFolder("put p.docx /a.xml=a.xml /media/b.bin=-", binary).status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    struct Filter {
        char const* name;
        std::string line; // writes out.docx
        std::map<std::string, std::string> parts; // by their names in the archive, the content types aside
        // The entries with a data descriptor, one a line: a new package's, written in one pass;
        // put and rm complete their entries before they copy them out.
        std::string described;
    };
    Filter const filters[] = {
        {"put from a pipe to a pipe", "cat p.docx | TOOL put - /a.xml new.xml | cat > out.docx",
         {{"a.xml", "<new/>"}, {"media/b.bin", binary}}, ""},
        {"put a new part, stored, from a file to a file", "TOOL put - /d.xml new.xml --compression none < p.docx > out.docx",
         {{"a.xml", "<a/>"}, {"media/b.bin", binary}, {"d.xml", "<new/>"}}, ""},
        {"put --from", "cat p.docx | TOOL put - --from tree > out.docx",
         {{"a.xml", "<a/>"}, {"media/b.bin", binary}, {"media/c.bin", binary}}, ""},
        {"rm", "cat p.docx | TOOL rm - /media/b.bin | cat > out.docx", {{"a.xml", "<a/>"}}, ""},
        {"new to a pipe", "TOOL new - | cat > out.docx", {}, "[Content_Types].xml\n"},
        {"new to a file opened for appending", "TOOL new - >> out.docx", {}, "[Content_Types].xml\n"},
    };
    for (Filter const& filter : filters) {
        SCOPED_TRACE(filter.name);
        std::filesystem::remove(dir.path("out.docx"));
        Result const written = shell(filter.line);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.err, "");
        EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("out.docx")));
        EXPECT_TRUE(python(pythonDescribed, q("out.docx")));
        EXPECT_EQ(readFile(dir.path("python.out")), filter.described);
        std::map<std::string, std::string> parts;
        for (auto const& [name, bytes] : opc::test::readWithPython(dir.path("out.docx")))
            if (name != "[Content_Types].xml")
                parts[name] = bytes;
        EXPECT_TRUE(parts == filter.parts);
        // The tool reads its own output back, content types and all.
        EXPECT_EQ(inFolder("check out.docx").status, 0);
        // The source stays as it was, and nothing is left beside it: no backup, no temporary file.
        EXPECT_EQ(readFile(dir.path("p.docx")), before);
        for (auto const& entry : std::filesystem::directory_iterator(dir.path("")))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        EXPECT_FALSE(std::filesystem::exists(dir.path("p.docx.bak")));
    }
    // The content types of a new part are registered as in a package on a file.
    Result const types = shell("cat p.docx | TOOL put - /d.png a.xml | TOOL cat - /[Content_Types].xml");
    EXPECT_NE(types.out.find("Extension=\"png\""), std::string::npos) << types.out;
    // A command that fails writes nothing: no unchanged package goes on down the pipe.
    struct Failure {
        std::string arguments;
        std::string message;
    };
    Failure const failures[] = {
        {"rm - /absent.xml", "opczip: standard input: /absent.xml: Part does not exist\n"},
        {"put - /b.xml missing.xml", "opczip: missing.xml: Could not open the file: No such file or directory\n"},
        {"put - /b.xml=a.xml /media/b.bin/c.xml=a.xml", ""},
    };
    for (Failure const& failure : failures) {
        SCOPED_TRACE(failure.arguments);
        Result const failed = shell("cat p.docx | TOOL " + failure.arguments + " > failed.docx");
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(readFile(dir.path("failed.docx")), "");
        EXPECT_NE(failed.err, "");
        if (!failure.message.empty()) {
            EXPECT_EQ(failed.err, failure.message);
        }
    }
}

TEST_F(Tool, PutOfAPythonDocxDocumentFromAPipeIsReadBackByPythonDocx) {
    ASSERT_TRUE(python("import sys, docx\nd = docx.Document()\nd.add_paragraph('First')\nd.save(sys.argv[1])\n",
                       q("made.docx")));
    std::string document = inFolder("cat made.docx /word/document.xml").out;
    std::size_t const body = document.find("<w:sectPr");
    ASSERT_NE(body, std::string::npos);
    document.insert(body, "<w:p><w:r><w:t>Added in a pipe</w:t></w:r></w:p>");
    writeFile(dir.path("doc.xml"), document);
    ASSERT_EQ(shell("cat made.docx | TOOL put - /word/document.xml doc.xml > out.docx").status, 0);
    std::string const reader = "import sys, docx\n"
                               "print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\n";
    ASSERT_TRUE(python(reader, q("out.docx"))) << readFile(dir.path("python.out"));
    EXPECT_EQ(readFile(dir.path("python.out")), "First|Added in a pipe\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("out.docx")));
}

TEST_F(Tool, ThePackageDashRefusesATerminalAndAPartFromTheSameStandardInput) {
    writeFile(dir.path("a.xml"), "<a/>");
    ASSERT_EQ(inFolder("put p.docx /a.xml a.xml").status, 0);
    // The command runs with a terminal as its standard output or input, the other from p.docx.
    std::string const script = "import os, pty, subprocess, sys\n"
                               "master, slave = pty.openpty()\n"
                               "source = open(sys.argv[2], 'rb')\n"
                               "terminalOut = sys.argv[1] == 'out'\n"
                               "tool = subprocess.Popen(sys.argv[3:], stdin=source if terminalOut else slave,\n"
                               "                        stdout=slave if terminalOut else subprocess.DEVNULL, stderr=subprocess.PIPE)\n"
                               "os.close(slave)\n"
                               "sys.stdout.write(tool.communicate(timeout=20)[1].decode())\n"
                               "sys.exit(tool.returncode)\n";
    std::string const toTerminal = "opczip: standard output: a terminal: the package is written to standard output, "
                                   "so redirect it to a file or a pipe\n";
    std::string const fromTerminal =
        "opczip: standard input: a terminal, not a package: redirect or pipe the package into opczip\n";
    struct Refused {
        char const* terminal; // "out" or "in"
        std::string arguments;
        std::string message;
    };
    Refused const refusals[] = {
        {"out", "put - /b.xml a.xml", toTerminal},
        {"out", "rm - /a.xml", toTerminal},
        {"out", "new -", toTerminal},
        {"in", "list -", fromTerminal},
        {"in", "check -", fromTerminal},
        {"in", "extract - out", fromTerminal},
    };
    for (Refused const& refusal : refusals) {
        SCOPED_TRACE(refusal.arguments);
        EXPECT_FALSE(python(script, std::string(refusal.terminal) + " " + q("p.docx") + " '" + OPCZIP_TOOL + "' " +
                                        refusal.arguments));
        EXPECT_EQ(readFile(dir.path("python.out")), refusal.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("out")));
    // A part's FILE cannot come from the standard input that gives the package, in either form;
    // a backup cannot be kept of a package that goes to standard output.
    struct Usage {
        std::string arguments;
        std::string message;
    };
    Usage const usages[] = {
        {"put - /b.xml -", "opczip: the package comes from standard input (-), so /b.xml cannot come from it too: give its FILE\n"},
        {"put - /c.xml=a.xml /b.xml=-", "opczip: the package comes from standard input (-), so /b.xml cannot come from it too: give its FILE\n"},
        {"put - /b.xml a.xml --keep-backup", "opczip: --keep-backup: a package written to standard output has no backup\n"},
        {"rm - /a.xml --keep-backup", "opczip: --keep-backup: a package written to standard output has no backup\n"},
    };
    for (Usage const& usage : usages) {
        SCOPED_TRACE(usage.arguments);
        Result const refused = shell("TOOL " + usage.arguments + " < p.docx");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err.substr(0, refused.err.find("usage:")), usage.message);
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(Tool, AnInterruptedFilterRemovesNothingOfItsOutputAndLeavesNoTemporaryFile) {
    writeFile(dir.path("a.xml"), "<a/>");
    ASSERT_EQ(inFolder("put p.docx /a.xml a.xml").status, 0);
    std::string const before = readFile(dir.path("p.docx"));
    ASSERT_EQ(runCommand("mkfifo " + q("slow")), 0);
    std::filesystem::create_directories(dir.path("tmp"));
    // The tool waits for the rest of a part on the FIFO (opening it for writing returns once the
    // tool has opened it) when it is interrupted; the package comes from a pipe or a file.
    for (std::string const source : {"<(cat p.docx)", "p.docx"}) {
        SCOPED_TRACE(source);
        writeFile(dir.path("interrupt.sh"), "TMPDIR=tmp '" + std::string(OPCZIP_TOOL) + "' put - /b.xml slow < " + source +
                                                " > out.docx & tool=$!\n"
                                                "exec 3> slow\nprintf partial >&3\nkill -INT $tool\nwait $tool\n");
        Result const interrupted = opc::test::runCapturing("cd " + q("") + " && bash interrupt.sh", "", dir.path(""));
        EXPECT_EQ(interrupted.status, 130);
        EXPECT_EQ(interrupted.err, "opczip: interrupted by SIGINT\n");
        EXPECT_TRUE(std::filesystem::exists(dir.path("out.docx")));
        EXPECT_EQ(readFile(dir.path("p.docx")), before);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path("tmp")));
        for (auto const& entry : std::filesystem::directory_iterator(dir.path("")))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}
