// A commit killed at a random moment (SIGKILL: no destructor, no undo) loses nothing: the package
// path, or else its backup, holds a complete package; and what it left does not change how the
// next two commits place the package: by a rename, leaving it one name and nothing beside it.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "ScopedTmpdir.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;

namespace {

// Reads the whole package, so a truncated or damaged archive, which makes the reader throw, counts
// as incomplete just as a missing file does.
bool isCompletePackage(std::string const& path) {
    if (!std::filesystem::exists(path))
        return false;
    try {
        // 25 is the content-types stream plus the 24 media parts that the test puts in. The commit
        // rewrites a part and adds none, so the previous and the new package both have 25.
        return test::readPackageFile(path).size() == 25;
    } catch (Exception const&) {
        return false;
    }
}

// Rewrites one part of the package and commits, in a child process; its pid.
pid_t commitInChild(std::string const& package) {
    // The parent returns at once with the pid. The child leaves only through _exit, so it never
    // returns into the test framework it was forked from.
    pid_t const child = ::fork();
    if (child != 0)
        return child;
    try {
        ZipPhysicalPackage zip(toString(package, true), false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        std::string const bytes = test::randomBytes(1 << 20, 99);
        api.getParts().at(0)->getOutputStream()->write(bytes.data(), bytes.size());
        api.close(false);
    } catch (...) {
        ::_exit(1);
    }
    ::_exit(0);
}

} // namespace

TEST(Crash, KilledCommitLeavesACompletePackageAtThePathOrInTheBackup) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::vector<test::ArchiveEntry> entries{{"[Content_Types].xml", "<Types/>"}};
    for (int i = 0; i < 24; ++i)
        entries.push_back({"media/part" + std::to_string(i) + ".bin", test::randomBytes(1 << 20, i), 0, 0});
    std::string const previous = test::buildArchive(entries);
    std::string const package = dir.path("large.docx");

    test::writeFile(package, previous);
    auto const start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(commitInChild(package), &status, 0);
    auto const commitTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(isCompletePackage(package));

    std::mt19937 random(2026);
    int killedMidway = 0;
    for (int run = 0; run < 20; ++run) {
        for (auto const& entry : std::filesystem::directory_iterator(dir.root()))
            std::filesystem::remove(entry.path());
        test::writeFile(package, previous);
        pid_t const child = commitInChild(package);
        ::usleep(static_cast<useconds_t>(random() % (commitTime.count() * 6 / 5 + 1)));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        killedMidway += WIFSIGNALED(status) ? 1 : 0;
        bool const atPath = isCompletePackage(package);
        bool const inBackup = isCompletePackage(package + ".bak");
        EXPECT_TRUE(atPath || inBackup) << "run " << run;
        if (!atPath && inBackup) {
            EXPECT_EQ(test::readFile(package + ".bak"), previous) << "run " << run;
        }
        if (!atPath)
            continue;
        for (int next = 0; next < 2; ++next) {
            struct stat before {};
            struct stat after {};
            ::stat(package.c_str(), &before);
            ::waitpid(commitInChild(package), &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ", commit " << next;
            ::stat(package.c_str(), &after);
            EXPECT_NE(after.st_ino, before.st_ino) << "run " << run << ", commit " << next << ": not renamed into place";
            EXPECT_EQ(after.st_nlink, 1u) << "run " << run << ", commit " << next;
            // The killed writer's temporary archive and spool went with the next commit.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1)
                << "run " << run << ", commit " << next;
        }
    }
    std::cout << "commit takes " << commitTime.count() << " us; " << killedMidway << " of 20 runs killed midway\n";
}
