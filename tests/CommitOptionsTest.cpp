#include <opc/zippackage/CommitOptions.h>

#include <gtest/gtest.h>

using opc::zippackage::CommitOptions;

TEST(CommitOptions, Defaults) {
    CommitOptions const options;
    EXPECT_EQ(options.backupExtension(), u".bak");
    EXPECT_TRUE(options.removeBackup());
    EXPECT_FALSE(static_cast<bool>(options.backupCreatedFcn()));
}

TEST(CommitOptions, AccessorsStoreValuesUnchanged) {
    CommitOptions options;
    std::u16string seen;
    options.backupExtension(u"");
    EXPECT_EQ(options.backupExtension(), u"");
    options.backupExtension(u"~old");
    options.removeBackup(false);
    options.backupCreatedFcn([&](std::u16string const& path) { seen = path; });
    EXPECT_EQ(options.backupExtension(), u"~old");
    EXPECT_FALSE(options.removeBackup());
    options.backupCreatedFcn()(u"a.zip~old");
    EXPECT_EQ(seen, u"a.zip~old");
}

TEST(CommitOptions, CopiesAreIndependent) {
    CommitOptions original;
    int calls = 0;
    original.backupExtension(u".old");
    original.backupCreatedFcn([&](std::u16string const&) { ++calls; });
    CommitOptions copy(original);
    original.backupExtension(u".changed");
    original.backupCreatedFcn(nullptr);
    EXPECT_EQ(copy.backupExtension(), u".old");
    copy.backupCreatedFcn()(u"x");
    EXPECT_EQ(calls, 1);
    CommitOptions assigned;
    assigned = copy;
    EXPECT_EQ(assigned.backupExtension(), u".old");
    EXPECT_TRUE(static_cast<bool>(assigned.backupCreatedFcn()));
}

TEST(CommitOptions, MovingEmptiesTheSourceButKeepsItsFlag) {
    CommitOptions source;
    source.backupExtension(u".old");
    source.removeBackup(false);
    source.backupCreatedFcn([](std::u16string const&) {});
    CommitOptions moved(std::move(source));
    EXPECT_EQ(moved.backupExtension(), u".old");
    EXPECT_TRUE(static_cast<bool>(moved.backupCreatedFcn()));
    EXPECT_EQ(source.backupExtension(), u""); // NOLINT(bugprone-use-after-move): the state after a move is specified
    EXPECT_FALSE(static_cast<bool>(source.backupCreatedFcn()));
    EXPECT_FALSE(source.removeBackup());

    CommitOptions target;
    target = std::move(moved);
    EXPECT_EQ(target.backupExtension(), u".old");
    EXPECT_EQ(moved.backupExtension(), u""); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(static_cast<bool>(moved.backupCreatedFcn()));
    EXPECT_FALSE(moved.removeBackup());
}
