#pragma once
// The tool's command line: the command, its operands and options, checked for their number.
// A malformed line throws UsageError, which the tool answers with the usage and exit status 2.
#include <opc/interfaces/CompressionType.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace opczip {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    opc::interfaces::CompressionType compression = opc::interfaces::Normal;
    bool keepBackup = false;
    // Commits without waiting for the disk: faster, at the risk of a package lost to a power cut.
    bool noSync = false;
};

CommandLine parseCommandLine(int argc, char** argv);
std::string usage();

} // namespace opczip
