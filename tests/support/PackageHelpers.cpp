/*
 * Reads whole packages into maps from part name to bytes, and checks archive files with ZIP tools
 * from outside the library. The readers for files and for byte strings each open a package in Read
 * mode and share readPackage, while the IfWhole forms turn a library exception into an empty
 * optional. Outside programs are started through runCommand, which passes a line to the shell and
 * reduces the result to an exit code.
 */
#include "PackageHelpers.h"

#include "TempDir.h"

#include <opc/zippackage/ZipPhysicalPackage.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace opc::test {

// Reads until the stream reports its end and leaves it open. An exception from a read passes
// through, so a caller never receives part of the data.
std::string readAll(interfaces::IPhysicalInputStream& stream) {
    std::string bytes;
    char buffer[4096];
    while (!stream.eof()) {
        std::int64_t const count = stream.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// An empty result means that the package closed without an exception. Only the library's
// exceptions become text; others pass through.
std::string closeFailure(interfaces::IPhysicalPackage& package) {
    try {
        package.close(false);
    } catch (Exception const& failure) {
        return failure.what();
    }
    return "";
}

// A failed ASSERT_EQ returns from this function only, so the calling test goes on unless it checks
// for the failure itself.
void writeAll(interfaces::IPhysicalOutputStream& stream, std::string const& bytes) {
    ASSERT_EQ(stream.write(bytes.data(), bytes.size()), bytes.size());
}

// The package must already be open and is left open. If two parts share a name, the later one
// replaces the earlier in the map.
std::map<std::u16string, std::string> readPackage(interfaces::IPhysicalPackage& package) {
    std::map<std::u16string, std::string> parts;
    parts[u"/[Content_Types].xml"] = readAll(*package.getContentTypeInputStream());
    for (interfaces::IPhysicalPart* part : package.getParts())
        parts[part->getName()] = readAll(*part->getInputStream());
    return parts;
}

std::map<std::u16string, std::string> readPackageFile(std::string const& path) {
    zippackage::ZipPhysicalPackage package(toString(path, true), false);
    interfaces::IPhysicalPackage& api = package;
    api.open(interfaces::Read);
    auto parts = readPackage(api);
    api.close(false);
    return parts;
}

std::map<std::u16string, std::string> readPackageBytes(std::string const& bytes) {
    // Declared before the package so that it is destroyed after it.
    std::istringstream in(bytes);
    zippackage::ZipPhysicalPackage package(in);
    interfaces::IPhysicalPackage& api = package;
    api.open(interfaces::Read);
    auto parts = readPackage(api);
    api.close(false);
    return parts;
}

// Does nothing unless the environment variable names a directory and the input has at most 65,536
// bytes. The random number, drawn once per process, keeps runs from overwriting each other's
// files, and the index separates the files of one run. A file that cannot be opened is passed over
// silently.
void addToSeedCorpus(std::string const& bytes) {
    static int corpusIndex = 0;
    static unsigned const run = std::random_device()();
    char const* corpus = std::getenv("OPCZIP_SEED_CORPUS");
    if (corpus == nullptr || bytes.size() > 65536)
        return;
    std::ofstream(std::string(corpus) + "/seed-" + std::to_string(run) + "-" + std::to_string(corpusIndex++),
                  std::ios_base::binary)
        << bytes;
}

// A missing file and one the library refuses give the same empty result.
std::optional<std::map<std::u16string, std::string>> readPackageFileIfWhole(std::string const& path) {
    if (!std::filesystem::exists(path))
        return std::nullopt;
    try {
        return readPackageFile(path);
    } catch (Exception const&) {
        return std::nullopt;
    }
}

std::optional<std::map<std::u16string, std::string>> readPackageBytesIfWhole(std::string const& bytes) {
    try {
        return readPackageBytes(bytes);
    } catch (Exception const&) {
        return std::nullopt;
    }
}

int runCommand(std::string const& command) {
    int const status = std::system(command.c_str());
#ifdef _WIN32
    return status;
#else
    // On POSIX the status is an encoded wait status, so the exit code has to be extracted: on
    // Linux an exit with 2 arrives as 512. A command ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

::testing::AssertionResult independentReadersAccept(std::string const& path) {
    // The single quotes let a path contain spaces, but it must not contain a single quote itself.
    // The first tool to fail decides the result, and a tool that is not installed counts as a
    // rejection, because the shell then exits with a nonzero code.
    if (runCommand("unzip -tqq '" + path + "' > /dev/null 2>&1") != 0)
        return ::testing::AssertionFailure() << "unzip -t rejects " << path;
    // The script uses double quotes only, since the shell receives it within single quotes.
    // testzip returns the first damaged entry's name, or None.
    std::string const script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "    sys.exit(0 if z.testzip() is None else 1)\n";
    if (runCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' > /dev/null 2>&1") != 0)
        return ::testing::AssertionFailure() << "Python's zipfile rejects " << path;
    // 7-Zip exits with 1 on warnings (a header that disagrees, say), with 2 on errors.
    if (runCommand("7z t '" + path + "' > /dev/null 2>&1") != 0)
        return ::testing::AssertionFailure() << "7-Zip rejects or warns of " << path;
    // The O option extracts to standard output, so no files are left behind.
    if (runCommand("bsdtar -xOf '" + path + "' > /dev/null 2>&1") != 0)
        return ::testing::AssertionFailure() << "bsdtar rejects " << path;
    return ::testing::AssertionSuccess();
}

// Entries come back in directory order, duplicates included. The script writes both byte lengths,
// then name and data: a.xml holding abc becomes "5 3 a.xmlabc". If it fails, the result is empty,
// just as for an archive without entries.
std::vector<std::pair<std::string, std::string>> readWithPython(std::string const& path) {
    TempDir scratch;
    std::string const listing = scratch.path("listing");
    std::string const script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[2], \"wb\") as out:\n"
                               "    for info in z.infolist():\n"
                               "        data = z.read(info)\n"
                               "        name = info.filename.encode(\"utf-8\", \"surrogateescape\")\n"
                               "        out.write(b\"%d %d \" % (len(name), len(data)) + name + data)\n";
    std::vector<std::pair<std::string, std::string>> entries;
    if (runCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' '" + listing + "'") != 0)
        return entries;
    std::istringstream in(readFile(listing));
    std::size_t nameLength = 0;
    std::size_t dataLength = 0;
    while (in >> nameLength >> dataLength) {
        // Skips the one space after the second length; otherwise the name would start a byte
        // early. The counted reads keep spaces and line breaks in the data, and the newline after
        // each entry is skipped by the next extraction.
        in.get();
        std::string name(nameLength, '\0');
        std::string data(dataLength, '\0');
        in.read(name.data(), static_cast<std::streamsize>(nameLength));
        in.read(data.data(), static_cast<std::streamsize>(dataLength));
        entries.emplace_back(name, data);
    }
    return entries;
}

} // namespace opc::test
