#pragma once
// Small helpers over the package interfaces and the independent ZIP checkers.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ArchiveException.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace opc::test {

std::string readAll(interfaces::IPhysicalInputStream& stream);
void writeAll(interfaces::IPhysicalOutputStream& stream, std::string const& bytes);
// The message of the failure of a committing close, empty when it succeeds.
std::string closeFailure(interfaces::IPhysicalPackage& package);
// Every part of an open package (content types under "/[Content_Types].xml"), read whole.
std::map<std::u16string, std::string> readPackage(interfaces::IPhysicalPackage& package);
// Opens the package file in Read mode and reads every part.
std::map<std::u16string, std::string> readPackageFile(std::string const& path);
std::map<std::u16string, std::string> readPackageBytes(std::string const& bytes);
// The same, or nothing where there is no file or no whole package.
std::optional<std::map<std::u16string, std::string>> readPackageFileIfWhole(std::string const& path);
std::optional<std::map<std::u16string, std::string>> readPackageBytesIfWhole(std::string const& bytes);

// With OPCZIP_SEED_CORPUS set, writes an archive of 64 KiB or less into that folder as a seed
// for the fuzzer.
void addToSeedCorpus(std::string const& bytes);

// Runs a shell command; its exit status.
int runCommand(std::string const& command);
// unzip -t, Python's zipfile testzip, 7z t (without a warning) and bsdtar all accept the archive.
::testing::AssertionResult independentReadersAccept(std::string const& path);
// The same as an expectation, in tests that check more than this. The checkers are programs of
// Linux: the Windows build writes the same bytes (the golden archives compare them there), so it
// leaves this check to the Linux build and runs the rest of the test.
#ifdef _WIN32
#define EXPECT_INDEPENDENT_READERS_ACCEPT(path) static_cast<void>(path)
#else
#define EXPECT_INDEPENDENT_READERS_ACCEPT(path) EXPECT_TRUE(::opc::test::independentReadersAccept(path))
#endif
// The entry names and bytes as Python's zipfile reads them, in directory order.
std::vector<std::pair<std::string, std::string>> readWithPython(std::string const& path);

// Expects that the call throws opc::Exception with exactly this message.
#define EXPECT_OPC_FAILURE(statement, expectedMessage)                                                    \
    do {                                                                                                  \
        try {                                                                                             \
            statement;                                                                                    \
            ADD_FAILURE() << "no exception, expected: " << (expectedMessage);                             \
        } catch (::opc::Exception const& failure) {                                                       \
            EXPECT_EQ(std::string(failure.what()), std::string(expectedMessage));                         \
        }                                                                                                 \
    } while (false)

// Expects that the call throws opc::zippackage::ArchiveException with exactly this message and
// the engine's reason.
#define EXPECT_ARCHIVE_FAILURE(statement, expectedMessage, expectedReason)                                \
    do {                                                                                                  \
        try {                                                                                             \
            statement;                                                                                    \
            ADD_FAILURE() << "no exception, expected: " << (expectedMessage);                             \
        } catch (::opc::zippackage::ArchiveException const& failure) {                                    \
            EXPECT_EQ(std::string(failure.what()), std::string(expectedMessage));                         \
            EXPECT_EQ(static_cast<int>(failure.reason()), static_cast<int>(expectedReason));              \
        } catch (::opc::Exception const& failure) {                                                       \
            ADD_FAILURE() << "no reason given with: " << failure.what();                                  \
        }                                                                                                 \
    } while (false)

} // namespace opc::test
