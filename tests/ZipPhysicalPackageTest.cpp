// Construction of a package: fields, the default file-system operations, the destructor.
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "MemoryStreams.h"
#include "ScriptedFileSystemOps.h"
#include "TempDir.h"
#include "ZipPhysicalPackageProbe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

using namespace opc;
using opc::zippackage::CommitOptions;
using opc::zippackage::ZipPhysicalPackage;
using Probe = opc::zippackage::ZipPhysicalPackageProbe;

namespace {

// Gives out two different objects, so a test can tell by address which getter filled which field
// of the package. The getters are const, hence the mutable members.
class CountingSelector : public FileSystemOpsSelector {
public:
    FileSystemOps& getForPath(std::u16string const&) const override {
        ++pathCalls;
        return forPath;
    }
    FileSystemOps& getPhysical() const override {
        ++physicalCalls;
        return physical;
    }
    mutable test::ScriptedFileSystemOps forPath;
    mutable test::ScriptedFileSystemOps physical;
    mutable int pathCalls = 0;
    mutable int physicalCalls = 0;
};

} // namespace

TEST(ZipPhysicalPackage, PathConstructorNormalisesAndStartsClosed) {
    test::ScriptedFileSystemOps fs;
    test::ScriptedFileSystemOps temp;
    // The dot segment goes and the doubled slash shrinks to one, so "/data/./x//report.docx" is
    // stored as "/data/x/report.docx".
    ZipPhysicalPackage package(u"/data/./x//report.docx", fs, temp, true);
    EXPECT_EQ(Probe::path(package), u"/data/x/report.docx");
    // Addresses are compared, not contents: the package refers to the caller's objects, which
    // therefore have to outlive it. Here they are declared before it and so are destroyed after
    // it.
    EXPECT_EQ(&Probe::fsImpl(package), &fs);
    EXPECT_EQ(&Probe::fsImplForTemp(package), &temp);
    EXPECT_TRUE(Probe::cachedOutput(package));
    EXPECT_FALSE(Probe::streamBased(package));
    EXPECT_FALSE(Probe::isOpen(package));
    EXPECT_FALSE(Probe::isDirty(package));
    // The path is not checked: it may name a file that does not exist yet.
    EXPECT_EQ(fs.calls(), std::vector<std::string>{"normalizePath"});
}

TEST(ZipPhysicalPackage, SelectorIsAskedOnceForEach) {
    CountingSelector selector;
    ZipPhysicalPackage package(u"a.zip", selector, false);
    EXPECT_EQ(selector.pathCalls, 1);
    EXPECT_EQ(selector.physicalCalls, 1);
    EXPECT_EQ(&Probe::fsImpl(package), &selector.forPath);
    EXPECT_EQ(&Probe::fsImplForTemp(package), &selector.physical);
}

TEST(ZipPhysicalPackage, PackagesWithoutFileSystemOpsShareOneDefault) {
    // Empty streams will do, because none of the three packages is opened.
    std::istringstream in;
    std::ostringstream out;
    test::MemoryInputStream coreIn("");
    test::MemoryOutputStream coreOut;
    ZipPhysicalPackage onPath(u"a.zip", false);
    ZipPhysicalPackage onStreams(in, out, true);
    ZipPhysicalPackage onCoreStreams(coreIn, coreOut, true);
    // The object found in the path-based package is the yardstick; the loop then expects the same
    // address in all three packages, for both fields.
    FileSystemOps* shared = &Probe::fsImpl(onPath);
    // typeid of the dereferenced pointer gives the dynamic type, so this checks the concrete class
    // behind the interface.
    EXPECT_EQ(typeid(*shared), typeid(LocalFileSystemOps));
    for (ZipPhysicalPackage* package : {&onPath, &onStreams, &onCoreStreams}) {
        EXPECT_EQ(&Probe::fsImpl(*package), shared);
        EXPECT_EQ(&Probe::fsImplForTemp(*package), shared);
    }
    EXPECT_TRUE(Probe::streamBased(onStreams));
    EXPECT_EQ(Probe::path(onStreams), u"");
}

TEST(ZipPhysicalPackage, SourceAloneNeverCachesOutput) {
    std::istringstream in;
    test::MemoryInputStream coreIn("");
    std::ostringstream out;
    test::MemoryOutputStream coreOut;
    // The two source constructors take no caching argument, and the flag has to come out false.
    // The two sinks pass true, which shows that the probe can also report a set flag.
    ZipPhysicalPackage standard(in);
    ZipPhysicalPackage core(coreIn);
    ZipPhysicalPackage sink(out, true);
    ZipPhysicalPackage coreSink(coreOut, true);
    EXPECT_FALSE(Probe::cachedOutput(standard));
    EXPECT_FALSE(Probe::cachedOutput(core));
    EXPECT_TRUE(Probe::cachedOutput(sink));
    EXPECT_TRUE(Probe::cachedOutput(coreSink));
}

TEST(ZipPhysicalPackage, NormalisationFailurePropagates) {
    test::ScriptedFileSystemOps fs;
    fs.failOn("normalizePath");
    // The exception leaves the constructor itself, so no package object ever exists and its
    // destructor does not run.
    EXPECT_THROW({ ZipPhysicalPackage package(u"a.zip", fs, fs, false); }, Exception);
}

TEST(ZipPhysicalPackage, CommitOptionsAreCopiedAtTheCall) {
    ZipPhysicalPackage package(u"a.zip", false);
    EXPECT_EQ(Probe::options(package).backupExtension(), u".bak");
    CommitOptions options;
    options.backupExtension(u"~old");
    options.removeBackup(false);
    package.setCommitOptions(options);
    // Changed after the call: a package that shared state with the caller's object would now
    // report ".changed" instead of "~old".
    options.backupExtension(u".changed");
    EXPECT_EQ(Probe::options(package).backupExtension(), u"~old");
    EXPECT_FALSE(Probe::options(package).removeBackup());
}

TEST(ZipPhysicalPackage, DestroyingAnUnopenedPackageTouchesNothing) {
    test::TempDir dir;
    test::ScriptedFileSystemOps fs;
    test::writeFile(dir.path("keep.zip"), "not a zip");
    { ZipPhysicalPackage package(dir.upath("keep.zip"), fs, fs, false); }
    // The one recorded call comes from the constructor, so the destructor has added none.
    EXPECT_EQ(fs.calls(), std::vector<std::string>{"normalizePath"});
    EXPECT_EQ(test::readFile(dir.path("keep.zip")), "not a zip");
}
