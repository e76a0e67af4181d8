#pragma once
// The tool's command line: the command, its operands and options, checked for their number.
// A malformed line throws UsageError, which the tool answers with the usage and exit status 2.
// "--" ends the options; --help (or -h) asks for the usage of the tool or of a command.
#include <opc/interfaces/CompressionType.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace opczip {

struct UsageError : std::runtime_error {
    UsageError(std::string const& message, std::string command = "")
        : std::runtime_error(message), command(std::move(command)) {}
    std::string command;
};

struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    std::optional<opc::interfaces::CompressionType> compression;
    bool keepBackup = false;
    // Commits without waiting for the disk: faster, at the risk of a package lost to a power cut.
    bool noSync = false;
    // How long a writer waits for another one to finish with the package; 0: not at all.
    double waitSeconds = 0;
    bool longListing = false;
    // list: names decoded from their stored form; each followed by a NUL byte; JSON.
    bool decodedNames = false;
    bool nulTerminated = false;
    bool json = false;
    // put: the content type of the parts, registered in the content types.
    std::optional<std::string> contentType;
    bool overwrite = false;
    // check and extract: the threads that read parts (-j N); 0: one per processor.
    unsigned threads = 0;
    // put --from DIR: every file below DIR becomes a part.
    std::optional<std::string> fromFolder;
    // put --exclude PATTERN: the files below DIR whose path under it matches are left out.
    std::vector<std::string> excludes;
    // Print the usage (of the command, when one is named) or the version, and do nothing else.
    bool help = false;
    bool version = false;
};

CommandLine parseCommandLine(int argc, char** argv);
// The usage of every command, or of one.
std::string usage(std::string const& command = "");

} // namespace opczip
