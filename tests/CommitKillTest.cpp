// The tool killed at every call that changes a file of the package's folder, before the call and
// after it: the package's name always holds the whole previous or the whole new package, and
// nothing left behind changes how the next commits place it: each of the next two replaces the
// package by a rename, leaves it one name, no backup name is another name of it, and neither
// the killed writer's temporary archive nor its spool stays.
#include <opc/platform/Exception.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace opc;

namespace {

using Parts = std::map<std::u16string, std::string>;


struct Scenario {
    char const* label;
    std::vector<std::string> arguments; // after the package's path
    std::function<void(test::TempDir const&)> setUp;
    Parts expected;
    // The file itself takes the new contents: while it does, the backup holds the previous package.
    bool inPlace = false;
};

class CommitKill : public ::testing::Test {
protected:
    void reset(Scenario const& scenario) {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove_all(entry.path());
        test::writeFile(package, previous);
        if (scenario.setUp)
            scenario.setUp(dir);
    }

    std::vector<std::string> argumentsOf(Scenario const& scenario) const {
        std::vector<std::string> arguments{scenario.arguments.at(0), package};
        arguments.insert(arguments.end(), scenario.arguments.begin() + 1, scenario.arguments.end());
        return arguments;
    }

    test::TempDir dir;
    test::TempDir inputs;
    std::string const package = dir.path("p.docx");
    std::string const previous =
        test::buildPackage({{"doc.xml", "previous"}, {"big.bin", std::string(300000, 'b')}, {"gone.xml", "gone"}});
    Parts const previousParts = test::readPackageBytes(previous);
};

struct stat statusOf(std::string const& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

// What a commit left: the package under its names (one, unless the user gave it more), and
// every backup name another file.
void expectOneNameAndOtherBackups(std::string const& package, nlink_t names, std::string const& label) {
    struct stat const placed = statusOf(package);
    EXPECT_EQ(placed.st_nlink, names) << label;
    for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
        if (std::filesystem::exists(package + suffix)) {
            EXPECT_NE(statusOf(package + suffix).st_ino, placed.st_ino) << label << ": " << suffix;
        }
}

Parts without(Parts parts, std::u16string const& name) {
    parts.erase(name);
    return parts;
}

Parts with(Parts parts, std::u16string const& name, std::string const& bytes) {
    parts[name] = bytes;
    return parts;
}

} // namespace

TEST_F(CommitKill, EveryCallOfPutAndRmKilledBeforeAndAfter) {
    std::string const input = inputs.path("new.xml");
    test::writeFile(input, "new");
    std::string const next = inputs.path("next.xml");
    test::writeFile(next, "next");
    auto const staleBackups = [](test::TempDir const& folder) {
        for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
            test::writeFile(folder.path(std::string("p.docx") + suffix), "an old backup");
        test::writeFile(folder.path(".p.docx.opczip.tmp"), "a temporary archive of a killed commit");
        test::writeFile(folder.path(".p.docx.opczip.spool"), "the spool of a killed commit");
    };
    auto const secondName = [](test::TempDir const& folder) {
        std::filesystem::create_hard_link(folder.path("p.docx"), folder.path("second-name.docx"));
    };
    std::vector<Scenario> const scenarios{
        {"put", {"put", "/doc.xml", input}, {}, with(previousParts, u"/doc.xml", "new")},
        {"rm", {"rm", "/gone.xml"}, {}, without(previousParts, u"/gone.xml")},
        {"put --keep-backup", {"put", "/doc.xml", input, "--keep-backup"}, {}, with(previousParts, u"/doc.xml", "new")},
        {"rm --keep-backup", {"rm", "/gone.xml", "--keep-backup"}, {}, without(previousParts, u"/gone.xml")},
        {"put --no-sync --keep-backup", {"put", "/doc.xml", input, "--no-sync", "--keep-backup"}, {},
         with(previousParts, u"/doc.xml", "new")},
        {"put with stale backups", {"put", "/doc.xml", input}, staleBackups, with(previousParts, u"/doc.xml", "new")},
        {"put --no-sync", {"put", "/doc.xml", input, "--no-sync"}, {}, with(previousParts, u"/doc.xml", "new")},
        {"put of a package with a second name", {"put", "/doc.xml", input}, secondName,
         with(previousParts, u"/doc.xml", "new"), true},
    };
    for (Scenario const& scenario : scenarios) {
        reset(scenario);
        std::string const countFile = inputs.path("count");
        ASSERT_EQ(test::runTool(argumentsOf(scenario), test::withShim(dir.root().string(), {{"OPCZIP_SHIM_COUNT", countFile}})), 0)
            << scenario.label;
        ASSERT_EQ(test::readPackageFileIfWhole(package), std::optional<Parts>(scenario.expected)) << scenario.label;
        int const calls = std::stoi(test::readFile(countFile));
        EXPECT_GE(calls, 5) << scenario.label; // the shim saw the commit
        for (int at = 1; at <= calls; ++at) {
            for (bool after : {false, true}) {
                std::string const label = std::string(scenario.label) + ", killed " + (after ? "after" : "before") +
                                          " call " + std::to_string(at) + " of " + std::to_string(calls);
                reset(scenario);
                test::Environment settings{{"OPCZIP_SHIM_KILL_AT", std::to_string(at)}};
                if (after)
                    settings["OPCZIP_SHIM_KILL_AFTER"] = "1";
                int const status = test::runTool(argumentsOf(scenario), test::withShim(dir.root().string(), settings));
                EXPECT_EQ(status, 128 + SIGKILL) << label;
                std::optional<Parts> const left = test::readPackageFileIfWhole(package);
                bool const whole = left == previousParts || left == scenario.expected;
                if (!whole && scenario.inPlace) {
                    EXPECT_EQ(test::readPackageFileIfWhole(package + ".bak"), std::optional<Parts>(previousParts)) << label;
                    continue;
                }
                EXPECT_TRUE(whole) << label;
                if (!left)
                    continue;
                nlink_t const names = scenario.inPlace ? 2 : 1;
                expectOneNameAndOtherBackups(package, names, label + ", as left");
                Parts expected = *left;
                for (char const* name : {"/next.xml", "/after.xml"}) {
                    ino_t const before = statusOf(package).st_ino;
                    ASSERT_EQ(test::runTool({"put", package, name, next}), 0) << label;
                    expected = with(expected, toString(name, true), "next");
                    EXPECT_EQ(test::readPackageFileIfWhole(package), std::optional<Parts>(expected)) << label;
                    std::string const then = label + ", then put " + name;
                    // A package the user gave a second name keeps its file.
                    if (!scenario.inPlace) {
                        EXPECT_NE(statusOf(package).st_ino, before) << then << ": not replaced by a rename";
                    }
                    expectOneNameAndOtherBackups(package, names, then);
                    // What the killed writer left beside the package went with the next one.
                    for (char const* leftover : {".p.docx.opczip.tmp", ".p.docx.opczip.spool"}) {
                        EXPECT_FALSE(std::filesystem::exists(dir.path(leftover))) << then << ": " << leftover;
                    }
                }
            }
        }
    }
}
