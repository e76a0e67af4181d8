// The tool built for Windows, run under Wine from here as a user's shell would run it: bytes
// through standard input and output unchanged, arguments and file names beyond ASCII, extract
// refusing the names that Windows reads as drives, streams or devices, a reader that stops
// early, one writer at a time across processes (writers that wait never break the commit of the
// one that holds the package), also by other names and spellings of the package, a writer killed
// while it holds the lock, another program that holds the package, paths of the \\?\ form, and
// the file's attributes kept by a commit.
// OPCZIP_WINDOWS_TOOL is opczip.exe, OPCZIP_WINE_RUN the script that runs it,
// OPCZIP_WINDOWS_HOLD_FILE a program of the tests that holds a file with a given sharing.
#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

using Result = opc::test::ToolOutput;

// The shell's test that a writer holds the lock of a package in the current folder: its lock
// file, named after the file's identity, is there.
std::string const lockHeld = "compgen -G '.opczip-*.lock' > /dev/null";

// Incompressible bytes that begin with the bytes that text mode changes or stops at: CR LF, a
// lone LF, Ctrl-Z.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::string bytes = opc::test::randomBytes(size, seed);
    bytes.replace(0, 6, "\r\n\n\x1a\r\x1a");
    return bytes;
}

// The path of this machine as Wine's programs see it: the root folder is drive Z.
std::string windowsPath(std::string const& path) {
    std::string result = "Z:" + path;
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return result;
}

class WindowsTool : public ::testing::Test {
protected:
    // The shell's command that runs the tool with the arguments.
    std::string command(std::string const& arguments) const {
        return std::string("'") + OPCZIP_WINE_RUN + "' '" + OPCZIP_WINDOWS_TOOL + "' " + arguments;
    }
    // Runs the tool in the test's folder, with a UTF-8 locale so that Wine reads the arguments
    // as a user's shell passes them.
    Result run(std::string const& arguments, std::string const& input = "") {
        return opc::test::runCapturing("cd '" + dir.path("") + "' && LC_ALL=C.UTF-8 " + command(arguments), input,
                                       dir.path(""));
    }

    // The names in the test's folder.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            found.insert(entry.path().filename().string());
        return found;
    }

    TempDir dir;
};

} // namespace

TEST_F(WindowsTool, BytesPassUnchangedThroughStandardInputOutputAndFiles) {
    std::string const bytes = randomBytes(100000, 1);
    ASSERT_EQ(run("new p.docx").status, 0);
    ASSERT_EQ(run("put p.docx /from-stdin.bin -", bytes).status, 0);
    writeFile(dir.path("source.bin"), bytes);
    ASSERT_EQ(run("put p.docx /from-file.bin source.bin --compression none").status, 0);
    for (char const* part : {"/from-stdin.bin", "/from-file.bin"}) {
        Result const read = run(std::string("cat p.docx ") + part);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_TRUE(read.out == bytes) << part << ": " << read.out.size() << " bytes";
    }
    ASSERT_EQ(run("extract p.docx out").status, 0);
    EXPECT_TRUE(readFile(dir.path("out/from-stdin.bin")) == bytes);
    // A file written under its temporary name replaces the one there, and nothing else stays.
    writeFile(dir.path("out/from-file.bin"), "older");
    ASSERT_EQ(run("extract --overwrite p.docx out").status, 0);
    EXPECT_TRUE(readFile(dir.path("out/from-file.bin")) == bytes);
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path("out")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
    // Messages end their lines as everywhere else.
    Result const missing = run("cat p.docx /missing.bin");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "opczip: p.docx: /missing.bin: Part does not exist\n");
}

// The package "-" through standard input and output, as pipes and as files, byte for byte: a
// text mode on either would change the bytes that CR LF, LF and Ctrl-Z are.
TEST_F(WindowsTool, ThePackageDashPassesUnchangedThroughStandardInputAndOutput) {
    std::string const bytes = randomBytes(100000, 2);
    writeFile(dir.path("source.bin"), bytes);
    ASSERT_EQ(run("put p.docx /a.bin source.bin --compression none").status, 0);
    std::string const package = readFile(dir.path("p.docx"));
    std::string const tool = "LC_ALL=C.UTF-8 " + command("");
    auto const shell = [&](std::string const& line) {
        return opc::test::runCapturing("cd '" + dir.path("") + "' && { " + line + "; }", "", dir.path(""));
    };
    struct Reading {
        std::string line;
        std::string out;
    };
    Reading const readings[] = {
        {"cat p.docx | " + tool + "cat - /a.bin", bytes},
        {tool + "cat - /a.bin < p.docx", bytes},
        {"cat p.docx | " + tool + "list -", "/a.bin\n"},
    };
    for (Reading const& reading : readings) {
        Result const read = shell(reading.line);
        EXPECT_EQ(read.status, 0) << reading.line << ": " << read.err;
        EXPECT_TRUE(read.out == reading.out) << reading.line << ": " << read.out.size() << " bytes";
    }
    ASSERT_EQ(shell("cat p.docx | " + tool + "extract - out").status, 0);
    EXPECT_TRUE(readFile(dir.path("out/a.bin")) == bytes);
    // Written to a pipe and to a file: archives that the ZIP checkers read whole, with the parts.
    struct Writing {
        std::string line; // writes out.docx
        std::vector<std::string> parts; // by their names in the archive
    };
    Writing const writings[] = {
        {"cat p.docx | " + tool + "put - /b.bin source.bin | cat > out.docx", {"a.bin", "b.bin"}},
        {tool + "put - /b.bin source.bin --compression none < p.docx > out.docx", {"a.bin", "b.bin"}},
        {"cat p.docx | " + tool + "rm - /a.bin > out.docx", {}},
        {tool + "new - | cat > out.docx", {}},
    };
    for (Writing const& writing : writings) {
        SCOPED_TRACE(writing.line);
        Result const written = shell(writing.line);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("out.docx")));
        std::vector<std::string> parts;
        for (auto const& [name, content] : opc::test::readWithPython(dir.path("out.docx")))
            if (name != "[Content_Types].xml") {
                parts.push_back(name);
                EXPECT_TRUE(content == bytes) << name;
            }
        EXPECT_EQ(parts, writing.parts);
    }
    EXPECT_TRUE(readFile(dir.path("p.docx")) == package);
    EXPECT_EQ(names(), (std::set<std::string>{"out", "out.docx", "p.docx", "source.bin", "stderr", "stdin", "stdout"}));
}

TEST_F(WindowsTool, StandardInputAsDashAndTheDatesOfFiles) {
    writeFile(dir.path("dated.xml"), "dated");
    std::tm calendar{};
    calendar.tm_year = 121;
    calendar.tm_mon = 2;
    calendar.tm_mday = 4;
    calendar.tm_hour = 5;
    calendar.tm_min = 6;
    calendar.tm_sec = 8;
    calendar.tm_isdst = -1;
    std::time_t const dated = std::mktime(&calendar);
    timespec const times[2] = {{dated, 0}, {dated, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("dated.xml").c_str(), times, 0), 0);
    Result const put = run("put p.docx /dash.xml=- /dated.xml=dated.xml", "from standard input");
    ASSERT_EQ(put.status, 0) << put.err;
    ASSERT_EQ(run("extract p.docx out").status, 0);
    EXPECT_EQ(readFile(dir.path("out/dash.xml")), "from standard input");
    struct stat status {};
    ASSERT_EQ(::stat(dir.path("out/dated.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, dated);
}

TEST_F(WindowsTool, ArgumentsAndFileNamesBeyondAscii) {
    std::string const package = "r\u00E9sum\u00E9.docx";
    ASSERT_EQ(run("new " + package).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.root() / package));
    writeFile(dir.path("caf\u00E9.xml"), "<caf\u00E9/>");
    ASSERT_EQ(run("put " + package + " /word/caf\u00E9.xml caf\u00E9.xml").status, 0);
    ASSERT_EQ(run("put " + package + " /\u6587\u6863.xml -", "<doc/>").status, 0);
    std::filesystem::create_directories(dir.root() / "\u00FCber" / "\u00E4");
    writeFile(dir.path("\u00FCber/\u00E4/\u00F6.xml"), "<o/>");
    ASSERT_EQ(run("put " + package + " --from \u00FCber /tree").status, 0);

    // Stored percent-encoded, and found by the name as given.
    Result const listed = run("list " + package);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "/%E6%96%87%E6%A1%A3.xml\n/tree/%C3%A4/%C3%B6.xml\n/word/caf%C3%A9.xml\n");
    EXPECT_EQ(run("list --decoded " + package).out, "/\u6587\u6863.xml\n/tree/\u00E4/\u00F6.xml\n/word/caf\u00E9.xml\n");
    EXPECT_EQ(run("cat " + package + " /word/caf\u00E9.xml").out, "<caf\u00E9/>");

    // Names beyond ASCII as other producers store them become such files.
    writeFile(dir.path("other.docx"), opc::test::buildPackage({{"word/caf\u00E9.xml", "<caf\u00E9/>"},
                                                              {"\u6587\u6863.xml", "<doc/>"},
                                                              {"tree/\u00E4/\u00F6.xml", "<o/>"}}));
    ASSERT_EQ(run("extract other.docx \u00E9crit").status, 0);
    EXPECT_EQ(readFile(dir.path("\u00E9crit/word/caf\u00E9.xml")), "<caf\u00E9/>");
    EXPECT_EQ(readFile(dir.path("\u00E9crit/\u6587\u6863.xml")), "<doc/>");
    EXPECT_EQ(readFile(dir.path("\u00E9crit/tree/\u00E4/\u00F6.xml")), "<o/>");

    Result const missing = run("list \u00E9\u00E9.docx");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("opczip: \u00E9\u00E9.docx: ", 0), 0u) << missing.err;
}

TEST_F(WindowsTool, ExtractRefusesDrivesStreamsDevicesAndNamesThatWindowsChanges) {
    struct Case {
        char const* name;
        char const* reason;
    };
    Case const refused[] = {
        {"C:/x.xml", "a colon names a drive or a stream here"},
        {"sub/D:x.txt", "a colon names a drive or a stream here"},
        {"doc.xml:stream", "a colon names a drive or a stream here"},
        {"CON", "the name of a device here"},
        {"sub/nul.txt", "the name of a device here"},
        {"com1.xml", "the name of a device here"},
        {"LPT9", "the name of a device here"},
        {"Aux .tar.gz", "the name of a device here"},
        {"prn/inside.xml", "the name of a device here"},
        {"conout$", "the name of a device here"},
        {"COM\u00B9.txt", "the name of a device here"},
        {"dot./x.xml", "a name ending in a dot or a space changes here"},
        {"space ", "a name ending in a dot or a space changes here"},
    };
    std::vector<std::pair<std::string, std::string>> parts{{"ok.xml", "<ok/>"}, {"COM10.xml", "not a device"},
                                                          {"console.xml", "not a device"}};
    for (Case const& c : refused)
        parts.emplace_back(c.name, "refused");
    writeFile(dir.path("p.docx"), opc::test::buildPackage(parts));

    Result const extracted = run("extract p.docx out");
    EXPECT_EQ(extracted.status, 1);
    for (Case const& c : refused)
        EXPECT_NE(extracted.err.find(std::string("/") + c.name + ": not extracted: " + c.reason), std::string::npos)
            << c.name << "\n"
            << extracted.err;
    EXPECT_NE(extracted.err.find("13 of 17 parts not extracted"), std::string::npos) << extracted.err;
    EXPECT_EQ(readFile(dir.path("out/ok.xml")), "<ok/>");
    // The entry's date, 1 June 1999 at noon local time, becomes the file's.
    std::tm noon{};
    noon.tm_year = 99;
    noon.tm_mon = 5;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    struct stat status {};
    ASSERT_EQ(::stat(dir.path("out/ok.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, std::mktime(&noon));
    EXPECT_EQ(readFile(dir.path("out/COM10.xml")), "not a device");
    EXPECT_EQ(readFile(dir.path("out/console.xml")), "not a device");
    // Nothing but those, and nothing on the drive the first name points at.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dir.root() / "out"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u); // with [Content_Types].xml
    char const* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(prefix) / "drive_c" / "x.xml"));
}

TEST_F(WindowsTool, AReaderThatStopsEarlyIsNoFailureOfCat) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"big.bin", randomBytes(4 << 20, 2)}}));
    writeFile(dir.path("pipe.sh"), command("cat p.docx /big.bin") + " 2> stderr | head -c 10 > /dev/null\n"
                                                                 "exit \"${PIPESTATUS[0]}\"\n");
    EXPECT_EQ(runCommand("cd '" + dir.path("") + "' && bash pipe.sh"), 0) << readFile(dir.path("stderr"));
    EXPECT_EQ(readFile(dir.path("stderr")), "");
}

TEST_F(WindowsTool, OneWriterAtATimeAcrossProcesses) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"doc.xml", "previous"}}));
    writeFile(dir.path("b.xml"), "from b");
    writeFile(dir.path("c.xml"), "from c");
    // The first writer holds the package while it waits for its part on a pipe: a second one is
    // refused, a third waits for it. Only the first has the pipe open, so that closing it here
    // ends its input.
    writeFile(dir.path("writers.sh"),
              "mkfifo part\n"
              "(" + command("put p.docx /a.xml -") + " < part 2> err-a; echo $? > status-a) &\n"
              "exec 3> part\n"
              "for i in $(seq 200); do " + lockHeld + " && break; sleep 0.1; done\n" +
                  command("put p.docx /b.xml b.xml") + " 2> err-b 3>&-; echo $? > status-b\n"
              "(" + command("put p.docx /c.xml c.xml --wait 60") + " 2> err-c; echo $? > status-c) 3>&- &\n"
              "sleep 1\n"
              "printf 'from a' >&3\n"
              "exec 3>&-\n"
              "wait\n");
    ASSERT_EQ(runCommand("cd '" + dir.path("") + "' && bash writers.sh"), 0);
    EXPECT_EQ(readFile(dir.path("status-a")), "0\n") << readFile(dir.path("err-a"));
    EXPECT_EQ(readFile(dir.path("status-b")), "1\n");
    EXPECT_NE(readFile(dir.path("err-b")).find("Package is being changed by another process"), std::string::npos)
        << readFile(dir.path("err-b"));
    EXPECT_EQ(readFile(dir.path("status-c")), "0\n") << readFile(dir.path("err-c"));
    EXPECT_EQ(opc::test::readPackageFile(dir.path("p.docx")),
              (std::map<std::u16string, std::string>{{u"/[Content_Types].xml", opc::test::contentTypesXml()},
                                                     {u"/doc.xml", "previous"},
                                                     {u"/a.xml", "from a"},
                                                     {u"/c.xml", "from c"}}));
    for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
}

TEST_F(WindowsTool, AWriterThatIsKilledLeavesNeitherLockNorPartialPackage) {
    std::string const previous = opc::test::buildPackage({{"doc.xml", "previous"}});
    writeFile(dir.path("p.docx"), previous);
    writeFile(dir.path("b.xml"), "from b");
    // Killed while it holds the lock and waits for its part on a pipe that stays open.
    writeFile(dir.path("killed.sh"),
              "mkfifo part\n"
              "exec 3<> part\n" +
                  command("put p.docx /a.xml -") + " < part &\n"
              "writer=$!\n"
              "for i in $(seq 200); do " + lockHeld + " && break; sleep 0.1; done\n" +
                  lockHeld + " || exit 2\n"
              "kill -KILL $writer\n"
              "wait $writer\n"
              "echo $? > status-a\n");
    ASSERT_EQ(runCommand("cd '" + dir.path("") + "' && bash killed.sh"), 0);
    EXPECT_EQ(readFile(dir.path("status-a")), "137\n");
    EXPECT_TRUE(readFile(dir.path("p.docx")) == previous);
    // The next writer finds no lock, and removes what the killed one left. Wine closes a killed
    // process's handles, the lock's among them, a moment after the shell has seen it end, so the
    // writer may wait a little for it. A run that exits 1 and says nothing never got to the tool,
    // whose every failure has a message: Wine could not start it, and it is run once more.
    Result next = run("put p.docx /b.xml b.xml --wait 30");
    if (next.status == 1 && next.err.empty())
        next = run("put p.docx /b.xml b.xml --wait 30");
    std::string folder;
    for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
        folder += " " + entry.path().filename().string();
    ASSERT_EQ(next.status, 0) << next.err << "folder:" << folder;
    EXPECT_EQ(opc::test::readPackageFile(dir.path("p.docx")).at(u"/b.xml"), "from b");
    for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(WindowsTool, WritersThatWaitForThePackageLeaveTheCommitOfTheOneWhoHoldsItAlone) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"doc.xml", "previous"}}));
    writeFile(dir.path("part.xml"), "<part/>");
    // Eight writers at once, each adding its own part: while one commits, the others keep asking
    // for the package. Each must commit in its turn; asking must never break another's commit.
    std::string script = "status=0\n";
    for (int i = 1; i <= 8; ++i)
        script += "( " + command("put p.docx /w" + std::to_string(i) + ".xml part.xml --wait 120") +
                  " 2> err-" + std::to_string(i) + " || echo " + std::to_string(i) + " >> failed ) &\n";
    script += "wait\n[ ! -e failed ]\n";
    writeFile(dir.path("writers.sh"), script);
    EXPECT_EQ(runCommand("cd '" + dir.path("") + "' && bash writers.sh"), 0) << readFile(dir.path("failed"));
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(readFile(dir.path("err-" + std::to_string(i))), "") << i;
    auto const parts = opc::test::readPackageFile(dir.path("p.docx"));
    EXPECT_EQ(parts.size(), 10u); // with doc.xml and [Content_Types].xml
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(parts.count(u"/w" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".xml"), 1u) << i;
}

TEST_F(WindowsTool, OtherNamesAndSpellingsOfAHeldPackageAreRefusedToASecondWriter) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"doc.xml", "previous"}}));
    std::filesystem::create_hard_link(dir.path("p.docx"), dir.path("q.docx"));
    writeFile(dir.path("b.xml"), "from b");
    std::string const full = windowsPath(dir.path("p.docx"));
    std::vector<std::string> const spellings{"q.docx", "P.DOCX", "p.docx.", "\\\\?\\" + full, full};
    // The first writer holds the package while it waits for its part on a pipe; every other
    // spelling of it is tried meanwhile.
    std::string script = "mkfifo part\n"
                         "(" + command("put p.docx /a.xml -") + " < part 2> err-a; echo $? > status-a) &\n"
                         "exec 3> part\n"
                         "for i in $(seq 200); do " + lockHeld + " && break; sleep 0.1; done\n";
    for (std::size_t k = 0; k < spellings.size(); ++k)
        script += command("put '" + spellings[k] + "' /b.xml b.xml") + " 2> err-" + std::to_string(k) +
                  " 3>&-; echo $? > status-" + std::to_string(k) + "\n";
    script += "printf 'from a' >&3\nexec 3>&-\nwait\n";
    writeFile(dir.path("writers.sh"), script);
    ASSERT_EQ(runCommand("cd '" + dir.path("") + "' && bash writers.sh"), 0);
    EXPECT_EQ(readFile(dir.path("status-a")), "0\n") << readFile(dir.path("err-a"));
    for (std::size_t k = 0; k < spellings.size(); ++k) {
        std::string const err = readFile(dir.path("err-" + std::to_string(k)));
        EXPECT_EQ(readFile(dir.path("status-" + std::to_string(k))), "1\n") << spellings[k] << ": " << err;
        EXPECT_NE(err.find("Package is being changed by another process"), std::string::npos) << spellings[k] << ": " << err;
    }
    auto const parts = opc::test::readPackageFile(dir.path("p.docx"));
    EXPECT_EQ(parts, (std::map<std::u16string, std::string>{
                         {u"/[Content_Types].xml", opc::test::contentTypesXml()},
                         {u"/doc.xml", "previous"},
                         {u"/a.xml", "from a"}}));
    // Both names still name the one package.
    EXPECT_EQ(readFile(dir.path("q.docx")), readFile(dir.path("p.docx")));
    EXPECT_EQ(std::filesystem::hard_link_count(dir.path("p.docx")), 2u);
}

TEST_F(WindowsTool, AnotherProgramHoldingThePackageBlocksACommitOnlyWhenItSharesNoDeletion) {
    struct Case {
        char const* sharing;
        bool keepBackup;
        char const* failure; // of the commit while the program holds the package; empty for none
    };
    Case const cases[] = {
        {"rwd", false, ""},
        {"rwd", true, ""},
        {"rw", false, "Could not commit changes:  Could not replace file"},
        {"r", false, "Could not commit changes:  Could not replace file"},
        {"r", true, "Could not commit changes:  Could not replace file"},
        {"-", false, "Could not lock file"},
    };
    std::string const previous = opc::test::buildPackage({{"doc.xml", "previous"}});
    for (Case const& c : cases) {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove(entry.path());
        writeFile(dir.path("p.docx"), previous);
        writeFile(dir.path("b.xml"), "from b");
        writeFile(dir.path("c.xml"), "from c");
        struct stat before {};
        ASSERT_EQ(::stat(dir.path("p.docx").c_str(), &before), 0);
        // The program holds the package until its input ends; the first commit runs meanwhile,
        // the second after it has let go.
        writeFile(dir.path("hold.sh"),
                  "mkfifo hold\n"
                  "('" + std::string(OPCZIP_WINE_RUN) + "' '" + OPCZIP_WINDOWS_HOLD_FILE + "' p.docx " + c.sharing +
                      " < hold > ready 2> err-hold; echo $? > status-hold) &\n"
                      "exec 3> hold\n"
                      "for i in $(seq 200); do grep -q holding ready && break; sleep 0.1; done\n" +
                      command(std::string("put p.docx /b.xml b.xml") + (c.keepBackup ? " --keep-backup" : "")) +
                      " 2> err-first 3>&-; echo $? > status-first\n"
                      "ls -A > during\n"
                      "cp p.docx during.docx\n"
                      "exec 3>&-\n"
                      "wait\n" +
                      command("put p.docx /c.xml c.xml --wait 30") + " 2> err-second; echo $? > status-second\n");
        std::string const label = std::string(c.sharing) + (c.keepBackup ? " keeping the backup" : "");
        ASSERT_EQ(runCommand("cd '" + dir.path("") + "' && bash hold.sh"), 0) << label;
        ASSERT_EQ(readFile(dir.path("status-hold")), "0\n") << label << ": " << readFile(dir.path("err-hold"));
        std::string const first = readFile(dir.path("err-first"));
        std::set<std::string> inputs{"b.xml", "c.xml", "hold", "hold.sh", "ready", "err-hold", "status-hold",
                                     "err-first", "status-first", "during", "during.docx", "err-second",
                                     "status-second"};
        // A kept backup of a commit that went through holds the previous package, as a file of
        // its own.
        if (c.keepBackup && *c.failure == '\0') {
            inputs.insert("p.docx.bak");
            EXPECT_TRUE(readFile(dir.path("p.docx.bak")) == previous) << label;
            EXPECT_EQ(std::filesystem::hard_link_count(dir.path("p.docx.bak")), 1u) << label;
        }
        if (*c.failure == '\0') {
            EXPECT_EQ(readFile(dir.path("status-first")), "0\n") << label << ": " << first;
        } else {
            // The cause, with the system's reason, and nothing left beside the package.
            EXPECT_EQ(readFile(dir.path("status-first")), "1\n") << label;
            // The system's reason, in Wine's words or in those of Windows, and what it means.
            EXPECT_EQ(first.rfind(std::string("opczip: p.docx: ") + c.failure, 0), 0u) << label << ": " << first;
            EXPECT_TRUE(first.find("Sharing violation") != std::string::npos ||
                        first.find("used by another process") != std::string::npos)
                << label << ": " << first;
            EXPECT_NE(first.find("another program has the file open"), std::string::npos) << label << ": " << first;
            std::istringstream listed(readFile(dir.path("during")));
            std::string others;
            for (std::string name; std::getline(listed, name);)
                if (name != "p.docx" && inputs.count(name) == 0)
                    others += " " + name;
            EXPECT_EQ(others, "") << label;
            EXPECT_TRUE(readFile(dir.path("during.docx")) == previous) << label;
        }
        // Once the program has let go, the next commit replaces the package as usual: a new file
        // with one name, and nothing else beside it.
        EXPECT_EQ(readFile(dir.path("status-second")), "0\n") << label << ": " << readFile(dir.path("err-second"));
        auto const parts = opc::test::readPackageFile(dir.path("p.docx"));
        EXPECT_EQ(parts.count(u"/b.xml"), *c.failure == '\0' ? 1u : 0u) << label;
        EXPECT_EQ(parts.at(u"/c.xml"), "from c") << label;
        struct stat after {};
        ASSERT_EQ(::stat(dir.path("p.docx").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << label;
        EXPECT_EQ(after.st_nlink, 1u) << label;
        for (std::string const& name : names())
            EXPECT_TRUE(name == "p.docx" || inputs.count(name) == 1) << label << ": " << name;
    }
}

TEST_F(WindowsTool, PathsOfTheLongFormAreReadAndWritten) {
    writeFile(dir.path("b.xml"), "from b");
    std::filesystem::create_directories(dir.root() / "tree" / "sub");
    writeFile(dir.path("tree/sub/t.xml"), "from the tree");
    auto const longForm = [&](std::string const& name) { return "'\\\\?\\" + windowsPath(dir.path(name)) + "'"; };
    std::string const package = longForm("p.docx");
    for (std::string const& arguments :
         {"new " + package, "put " + package + " /b.xml " + longForm("b.xml"), "put " + package + " /c.xml -",
          "rm " + package + " /c.xml", "put " + package + " --from " + longForm("tree") + " /tree",
          "extract " + package + " " + longForm("out")}) {
        Result const done = run(arguments, "from c");
        EXPECT_EQ(done.status, 0) << arguments << ": " << done.err;
    }
    Result const read = run("cat " + package + " /b.xml");
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "from b");
    EXPECT_EQ(run("list " + package).out, "/b.xml\n/tree/sub/t.xml\n");
    EXPECT_EQ(readFile(dir.path("out/tree/sub/t.xml")), "from the tree");
    // No temporary archive, backup or lock beside the package.
    for (std::string const& name : names())
        EXPECT_TRUE(name.front() != '.' && name.rfind("p.docx.", 0) != 0) << name;
}

TEST_F(WindowsTool, TheHiddenAttributeStaysAcrossCommits) {
    writeFile(dir.path("p.docx"), opc::test::buildPackage({{"doc.xml", "previous"}}));
    writeFile(dir.path("b.xml"), "from b");
    auto const attributes = [&] {
        // attrib shows the attributes as letters before the file's path.
        return opc::test::runCapturing("cd '" + dir.path("") + "' && '" + OPCZIP_WINE_RUN + "' attrib p.docx", "",
                                       dir.path(""))
            .out.substr(0, 10);
    };
    ASSERT_EQ(opc::test::runCommand("cd '" + dir.path("") + "' && '" + OPCZIP_WINE_RUN + "' attrib +h p.docx"), 0);
    ASSERT_NE(attributes().find('H'), std::string::npos);
    for (char const* arguments : {"put p.docx /b.xml b.xml", "rm p.docx /doc.xml"}) {
        Result const done = run(arguments);
        ASSERT_EQ(done.status, 0) << arguments << ": " << done.err;
        EXPECT_NE(attributes().find('H'), std::string::npos) << arguments << ": " << attributes();
    }
    EXPECT_EQ(opc::test::readPackageFile(dir.path("p.docx")).at(u"/b.xml"), "from b");
}
