// The opczip tool on crafted archives whose entries share bytes or whose end record counts far
// more entries than it holds: every command refuses the package when it opens it, with the
// library's message, and writes nothing (no part on standard output, no file extracted, no
// package changed, nothing left beside it). Independent readers refuse the crafted archives too,
// which shows that the generators build the real thing.
#include "CraftedArchive.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

// Builds a small table of malformed archives in memory and feeds each one to programs that must
// refuse it. The first test writes an archive into a fresh folder, runs the tool's commands on it
// one after another, and after each compares exit status, output, package bytes and folder
// contents with what they should be. The second test hands the overlapping archives to unzip and
// to Python's zipfile. The message of a row ties the two together: it is the text expected from
// the tool and also what selects the rows for the second test.
struct Crafted {
    char const* what;
    opc::test::CraftedArchive archive;
    // A part that the archive lists, to ask cat for.
    char const* part;
    // Sought as a substring of standard error. Rows with another text than "Could not open source
    // package" are skipped by the second test, so a changed wording must be changed there too.
    char const* message;
};

std::vector<Crafted> craftedArchives() {
    return {
        {"quoted overlap", opc::test::quotedOverlap(300, 1u << 20), "/word/part000000.xml",
         "Could not open source package"},
        {"an entry inside another's data", opc::test::entryInsideAnother(), "/inner.xml",
         "Could not open source package"},
        {"an entry running into the directory", opc::test::entryRunningIntoTheDirectory(), "/runner.xml",
         "Could not open source package"},
        {"a local header listed twice", opc::test::headerListedTwice(), "/part.xml", "Could not open source package"},
        {"10 million entries counted", opc::test::inflatedCount(10000000), "/a.xml", "Could not seek to zip entry"},
        {"2^40 entries counted", opc::test::inflatedCount(std::uint64_t(1) << 40), "/a.xml",
         "Could not seek to zip entry"},
    };
}

// Folders count as entries as well, so a file in "io" adds both "io" and "io/stdin" style names.
// The set makes the order of the directory walk irrelevant.
std::set<std::string> namesIn(std::filesystem::path const& folder) {
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

} // namespace

TEST(HostileArchiveTool, EveryCommandRefusesAtOpenAndWritesNothing) {
    for (Crafted const& c : craftedArchives()) {
        opc::test::TempDir dir;
        std::string const package = dir.path("hostile.docx");
        opc::test::writeFile(package, c.archive.bytes);
        // Gives put a real input file, so that its failure can't come from a missing one.
        opc::test::writeFile(dir.path("new.xml"), "<new/>");
        std::filesystem::create_directory(dir.path("io"));
        std::string const q = "'" + package + "'";
        std::string const commands[] = {
            "check " + q,
            "check -j 4 " + q,
            "cat " + q + " " + c.part,
            "extract " + q + " '" + dir.path("out") + "'",
            "extract -j 4 " + q + " '" + dir.path("out") + "'",
            "list " + q,
            "diff " + q + " " + q,
            "put " + q + " /new.xml '" + dir.path("new.xml") + "'",
            "rm " + q + " " + c.part,
        };
        for (std::string const& command : commands) {
            opc::test::ToolOutput const result =
                opc::test::runCapturing(std::string("'") + OPCZIP_TOOL + "' " + command, "", dir.path("io"));
            EXPECT_EQ(result.status, 1) << c.what << ": " << command;
            EXPECT_EQ(result.out, "") << c.what << ": " << command;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << command << ": " << result.err;
            // Checked after each command, since the next one runs on the same file.
            EXPECT_EQ(opc::test::readFile(package), c.archive.bytes) << c.what << ": " << command;
            // The sets must be equal, so an "out" folder or a temporary file left beside the
            // package fails the test as an extra name.
            EXPECT_EQ(namesIn(dir.root()),
                      (std::set<std::string>{"hostile.docx", "new.xml", "io", "io/stdin", "io/stdout", "io/stderr"}))
                << c.what << ": " << command;
        }
    }
}

TEST(HostileArchiveTool, IndependentReadersRefuseTheOverlappingOnes) {
    // Exit status 3 means an error that speaks of overlap, 4 any other exception, and 0 that every
    // entry was read.
    std::string const script = "import sys, zipfile\n"
                               "try:\n"
                               "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "        for info in z.infolist():\n"
                               "            z.read(info)\n"
                               "except Exception as e:\n"
                               "    sys.exit('overlapped' in str(e).lower() and 3 or 4)\n";
    for (Crafted const& c : craftedArchives()) {
        // An inflated entry count involves no shared bytes, so those rows can't give the overlap
        // messages expected below.
        if (std::string(c.message) != "Could not open source package")
            continue;
        opc::test::TempDir dir;
        opc::test::writeFile(dir.path("hostile.zip"), c.archive.bytes);
        opc::test::writeFile(dir.path("read.py"), script);
        EXPECT_NE(opc::test::runCommand("unzip -tqq '" + dir.path("hostile.zip") + "' > '" + dir.path("unzip.out") +
                                        "' 2>&1"),
                  0)
            << c.what;
        EXPECT_NE(opc::test::readFile(dir.path("unzip.out")).find("overlapped components"), std::string::npos)
            << c.what;
        EXPECT_EQ(opc::test::runCommand("/usr/bin/python3 '" + dir.path("read.py") + "' '" + dir.path("hostile.zip") +
                                        "' 2> /dev/null"),
                  3)
            << c.what;
    }
}
