// A read, write or file that the system refuses reaches the caller with its cause: the fixed
// message of the step and, as the exception's code, the system's error with its text (a file
// past its size limit, a full disk, no permission), never Io with code 0. And what the failure
// leaves behind does not stand in the next commit's way.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "ArchiveBuilder.h"
#include "FileSizeLimit.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "RunAsNobody.h"
#include "ScopedTmpdir.h"
#include "TempDir.h"
#include "UnseekableStreamBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;
using boost::system::errc::errc_t;

namespace {

// More than the 1 MiB that the archive's file takes before it writes, and incompressible.
std::string const noise = test::randomBytes(3 << 20, 26);
// A previous package whose large part is carried over as stored by a commit that keeps it.
std::string const previous = test::buildPackage({{"doc.xml", "previous"}, {"noise.bin", noise}});

struct Failure {
    std::string message;
    boost::system::error_code code;
};

// How the package is written: a new one with the large part (which fails while its bytes are
// written), or the previous one with a small part changed (which fails while the large one is
// carried over, at the close of the new archive).
struct Way {
    char const* name;
    OpenMode mode;
    char const* message;
};
Way const ways[] = {
    {"a part written", Write, messages::cannotWriteEntry},
    {"a part carried over", ReadWrite, messages::cannotCloseDestinationPackage},
};

std::optional<Failure> writeFailure(std::string const& path, OpenMode mode) {
    try {
        ZipPhysicalPackage zip(toString(path, true), false);
        IPhysicalPackage& api = zip;
        api.open(mode);
        if (mode == Write) {
            IPhysicalOutputStream& stream = *api.createPart(u"/noise.bin", u"", ZipPartInfo(None))->getOutputStream();
            for (std::size_t at = 0; at < noise.size(); at += 65536)
                stream.write(noise.data() + at, std::min<std::size_t>(65536, noise.size() - at));
        } else {
            test::writeAll(*api.getParts().at(0)->getOutputStream(), "new");
        }
        api.close(false);
    } catch (Exception const& failure) {
        return Failure{failure.what(), failure.code()};
    }
    return std::nullopt;
}

// Prepares the folder for the way: nothing there for a new package, the previous one else.
void prepare(std::string const& path, Way const& way) {
    std::filesystem::remove(path);
    if (way.mode == ReadWrite)
        test::writeFile(path, previous);
}

// The failure of the way is the step's, with the system's error and its text; the package is as
// it was, nothing is left beside it, and the next commit, with room, succeeds.
void expectCause(std::string const& folder, Way const& way, std::optional<Failure> const& failure, errc_t error,
                 int number) {
    std::string const path = folder + "/p.docx";
    ASSERT_TRUE(failure.has_value()) << way.name;
    EXPECT_EQ(failure->message, way.message) << way.name;
    EXPECT_EQ(failure->code, error) << way.name << ": " << failure->code.message();
    EXPECT_EQ(failure->code.message(), std::strerror(number)) << way.name;
    if (way.mode == ReadWrite)
        EXPECT_TRUE(test::readFile(path) == previous) << way.name;
    else
        EXPECT_FALSE(std::filesystem::exists(path)) << way.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), way.mode == ReadWrite ? 1 : 0)
        << way.name;
}

// A tmpfs of its own, small enough to fill; unmounted at the end.
class SmallDisk {
public:
    SmallDisk(std::string const& folder, char const* size) : folder(folder) {
        std::filesystem::create_directory(folder);
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;
    bool ready() const { return mounted; }

private:
    std::string folder;
    bool mounted = false;
};

// Runs the work as a user the files are not open to: itself when not root, else the user nobody
// (root may read and write anything). True when the work found no fault.
bool runUnprivileged(std::function<void()> const& work) {
    if (::geteuid() != 0) {
        work();
        return !::testing::Test::HasFailure();
    }
    return test::runAsNobody(work);
}

// The failure of opening the package in the mode.
std::optional<Failure> openFailure(std::string const& path, OpenMode mode) {
    try {
        ZipPhysicalPackage zip(toString(path, true), false);
        IPhysicalPackage& api = zip;
        api.open(mode);
    } catch (Exception const& failure) {
        return Failure{failure.what(), failure.code()};
    }
    return std::nullopt;
}

} // namespace

TEST(SystemError, AFileGrownPastItsLimitSaysFileTooLarge) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    std::string const path = dir.path("p.docx");
    for (Way const& way : ways) {
        prepare(path, way);
        std::optional<Failure> failure;
        {
            test::FileSizeLimit const limit(65536);
            failure = writeFailure(path, way.mode);
        }
        expectCause(dir.root(), way, failure, errc_t::file_too_large, EFBIG);
        EXPECT_EQ(writeFailure(path, way.mode).has_value(), false) << way.name;
    }
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(SystemError, AFullDiskSaysNoSpaceLeftOnDevice) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    for (Way const& way : ways) {
        // Too small for the new part; for a rewrite, room for the previous package, but not for
        // the new one beside it.
        std::string const folder = dir.path(way.mode == Write ? "small" : "larger");
        SmallDisk const disk(folder, way.mode == Write ? "1m" : "5m");
        if (!disk.ready())
            GTEST_SKIP() << "this system does not let root mount a tmpfs: " << std::strerror(errno);
        prepare(folder + "/p.docx", way);
        expectCause(folder, way, writeFailure(folder + "/p.docx", way.mode), errc_t::no_space_on_device, ENOSPC);
    }
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(SystemError, WhatMayNotBeReadOrWrittenSaysPermissionDenied) {
    test::TempDir dir;
    test::ScopedTmpdir tmp;
    // Open to everybody, so that the user nobody reaches what is in them.
    std::filesystem::permissions(dir.root(), std::filesystem::perms::all);
    std::filesystem::permissions(tmp.path(), std::filesystem::perms::all);
    std::string const unreadable = dir.path("unreadable.docx");
    test::writeFile(unreadable, previous);
    ::chmod(unreadable.c_str(), 0200);
    std::string const readOnly = dir.path("read-only");
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    struct Case {
        char const* name;
        std::string path;
        OpenMode mode;
        char const* message;
    };
    Case const cases[] = {
        {"a package that may not be read", unreadable, Read, messages::cannotOpenSourcePackage},
        {"a new package in a read-only folder", readOnly + "/new.docx", Write, "Could not create temporary file"},
    };
    bool const found = runUnprivileged([&] {
        for (Case const& c : cases) {
            std::optional<Failure> const failure = openFailure(c.path, c.mode);
            ASSERT_TRUE(failure.has_value()) << c.name;
            EXPECT_EQ(failure->message, c.message) << c.name;
            EXPECT_EQ(failure->code, errc_t::permission_denied) << c.name << ": " << failure->code.message();
            EXPECT_EQ(failure->code.message(), std::strerror(EACCES)) << c.name;
        }
    });
    EXPECT_TRUE(found) << "the failures as an unprivileged user (above)";
    EXPECT_TRUE(test::readFile(unreadable) == previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readOnly), {}), 0);
    EXPECT_EQ(tmp.fileCount(), 0u);
}

TEST(SystemError, ACopyOfAStreamThatCannotSeekSaysFileTooLarge) {
    test::ScopedTmpdir tmp;
    // Read and ReadWrite both copy the stream into a temporary file before they read it.
    for (OpenMode mode : {Read, ReadWrite}) {
        test::UnseekableStreamBuffer source(previous);
        std::istream in(&source);
        std::ostringstream out;
        std::optional<Failure> failure;
        {
            test::FileSizeLimit const limit(65536);
            try {
                std::unique_ptr<ZipPhysicalPackage> zip = mode == Read ? std::make_unique<ZipPhysicalPackage>(in)
                                                                       : std::make_unique<ZipPhysicalPackage>(in, out, false);
                static_cast<IPhysicalPackage&>(*zip).open(mode);
            } catch (Exception const& thrown) {
                failure = Failure{thrown.what(), thrown.code()};
            }
        }
        ASSERT_TRUE(failure.has_value()) << mode;
        EXPECT_EQ(failure->message, messages::cannotOpenSourcePackage) << mode;
        EXPECT_EQ(failure->code, errc_t::file_too_large) << mode << ": " << failure->code.message();
        EXPECT_EQ(tmp.fileCount(), 0u) << mode;
        EXPECT_TRUE(out.str().empty()) << mode;
    }
}
