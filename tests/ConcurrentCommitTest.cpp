// Two processes committing different parts to one package: every round ends with both changes,
// or with one process failing clearly and the other's change kept; never an unreadable package,
// never a success whose change is gone.
#include <opc/platform/Exception.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace opc;

namespace {

using Parts = std::map<std::u16string, std::string>;

class ConcurrentCommit : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(inputs.path("a.xml"), "from a");
        test::writeFile(inputs.path("b.xml"), "from b");
    }

    std::vector<std::string> put(std::string const& part, std::vector<std::string> options = {}) const {
        std::vector<std::string> arguments{"put", package, "/" + part + ".xml", inputs.path(part + ".xml")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    // What the package holds must be what the exit statuses say: a part for each success, none
    // for a failure.
    void expectOutcome(int a, int b, std::string const& label) {
        EXPECT_TRUE(a == 0 || a == 1) << label << ": " << a;
        EXPECT_TRUE(b == 0 || b == 1) << label << ": " << b;
        EXPECT_TRUE(a == 0 || b == 0) << label << ": neither committed";
        Parts parts;
        ASSERT_NO_THROW(parts = test::readPackageFile(package)) << label;
        EXPECT_EQ(parts.count(u"/a.xml"), a == 0 ? 1u : 0u) << label;
        EXPECT_EQ(parts.count(u"/b.xml"), b == 0 ? 1u : 0u) << label;
    }

    void resetPackage(bool exists = true) {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove_all(entry.path());
        if (exists)
            test::writeFile(package, test::buildPackage({{"doc.xml", "previous"}}));
    }

    test::TempDir dir;
    test::TempDir inputs;
    std::string const package = dir.path("p.docx");
};

} // namespace

TEST_F(ConcurrentCommit, TwentyRoundsOfTwoWriters) {
    for (int round = 0; round < 20; ++round) {
        resetPackage();
        bool const waiting = round % 2 == 0;
        std::vector<std::string> const options = waiting ? std::vector<std::string>{"--wait", "30"}
                                                         : std::vector<std::string>{};
        pid_t const a = test::startTool(put("a", options));
        pid_t const b = test::startTool(put("b", options));
        int const aStatus = test::waitForTool(a);
        int const bStatus = test::waitForTool(b);
        std::string const label = "round " + std::to_string(round) + (waiting ? " with --wait" : "");
        expectOutcome(aStatus, bStatus, label);
        if (waiting) {
            EXPECT_EQ(aStatus, 0) << label;
            EXPECT_EQ(bStatus, 0) << label;
        }
    }
}

// Two creators of one new package: the second starts while the first has looked for the package
// and found none, and before it opens anything. Whoever loses fails and the winner's package
// stays whole, with the tool and with both commands that create a package.
TEST_F(ConcurrentCommit, ASecondCreatorBetweenTheFirstsLookAndItsOpen) {
    std::string const pauseFile = inputs.path("paused");
    struct Creator {
        char const* label;
        std::vector<std::string> arguments;
    };
    std::vector<Creator> const firsts{{"put", put("a")}, {"new", {"new", package}}};
    for (Creator const& first : firsts) {
        resetPackage(false);
        std::filesystem::remove(pauseFile);
        pid_t const a = test::startTool(first.arguments, test::withShim(dir.root().string(),
                                                                        {{"OPCZIP_SHIM_PAUSE_AT_OPEN", "1"},
                                                                         {"OPCZIP_SHIM_PAUSE_FILE", pauseFile}}));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(pauseFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(std::filesystem::exists(pauseFile)) << first.label;
        ASSERT_EQ(test::runTool(put("b")), 0) << first.label;
        std::filesystem::remove(pauseFile);
        EXPECT_EQ(test::waitForTool(a), 1) << first.label;
        Parts parts;
        ASSERT_NO_THROW(parts = test::readPackageFile(package)) << first.label;
        EXPECT_EQ(parts.count(u"/b.xml"), 1u) << first.label;
        EXPECT_EQ(parts.count(u"/a.xml"), 0u) << first.label;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1) << first.label;
    }
}

// A writer that opened the package just before another commit replaced it locks the file that
// is gone: it must find that out and lock the file at the name, so that a third writer is kept
// out while it works.
TEST_F(ConcurrentCommit, AWriterWhoseFileWasReplacedBeforeItLockedItLocksTheNewOne) {
    std::string const pauseFile = inputs.path("paused");
    test::writeFile(inputs.path("c.xml"), "from c");
    resetPackage();
    auto const paused = [&] {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(pauseFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::filesystem::exists(pauseFile);
    };
    // a pauses after its lock opened the package, and again once its open is done (at the
    // creation of its temporary archive, the first call that changes the folder).
    pid_t const a = test::startTool(put("a"), test::withShim(dir.root().string(),
                                                             {{"OPCZIP_SHIM_PAUSE_AFTER_OPEN", "1"},
                                                              {"OPCZIP_SHIM_PAUSE_AT", "1"},
                                                              {"OPCZIP_SHIM_PAUSE_FILE", pauseFile}}));
    ASSERT_TRUE(paused());
    EXPECT_EQ(test::runTool(put("b")), 0);
    std::filesystem::remove(pauseFile);
    ASSERT_TRUE(paused());
    std::vector<std::string> c{"put", package, "/c.xml", inputs.path("c.xml")};
    EXPECT_EQ(test::runTool(c), 1); // a holds the package
    std::filesystem::remove(pauseFile);
    EXPECT_EQ(test::waitForTool(a), 0);
    Parts const parts = test::readPackageFile(package);
    EXPECT_EQ(parts.count(u"/a.xml"), 1u);
    EXPECT_EQ(parts.count(u"/b.xml"), 1u);
    EXPECT_EQ(parts.count(u"/c.xml"), 0u);
}

TEST_F(ConcurrentCommit, ASecondWriterRunsBetweenEveryTwoCallsOfTheFirst) {
    std::string const pauseFile = inputs.path("paused");
    for (bool exists : {true, false}) {
        resetPackage(exists);
        std::string const countFile = inputs.path("count");
        ASSERT_EQ(test::runTool(put("a"), test::withShim(dir.root().string(), {{"OPCZIP_SHIM_COUNT", countFile}})), 0);
        int const calls = std::stoi(test::readFile(countFile));
        for (int at = 1; at <= calls; ++at) {
            std::string const label = std::string(exists ? "" : "new package, ") + "b between calls " +
                                      std::to_string(at - 1) + " and " + std::to_string(at) + " of a";
            resetPackage(exists);
            std::filesystem::remove(pauseFile);
            pid_t const a = test::startTool(put("a"), test::withShim(dir.root().string(),
                                                                     {{"OPCZIP_SHIM_PAUSE_AT", std::to_string(at)},
                                                                      {"OPCZIP_SHIM_PAUSE_FILE", pauseFile}}));
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!std::filesystem::exists(pauseFile) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(std::filesystem::exists(pauseFile)) << label;
            int const bStatus = test::runTool(put("b"));
            std::filesystem::remove(pauseFile);
            int const aStatus = test::waitForTool(a);
            expectOutcome(aStatus, bStatus, label);
        }
    }
}
