#pragma once
// Runs the opczip tool in a child process with an environment of the test's choosing (for the
// file-operation shim, say), standard input from a file and its output discarded; or runs a
// shell command that starts a tool and captures what it writes.
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace opc::test {

using Environment = std::map<std::string, std::string>;

// Starts the tool; its process id.
pid_t startTool(std::vector<std::string> const& arguments, Environment const& environment = {},
                std::string const& input = "/dev/null");
// Waits for the tool: its exit status, or 128 + the signal that ended it.
int waitForTool(pid_t tool);
inline int runTool(std::vector<std::string> const& arguments, Environment const& environment = {},
                   std::string const& input = "/dev/null") {
    return waitForTool(startTool(arguments, environment, input));
}
// What a command gave: its exit status and everything it wrote to its output and its errors.
struct ToolOutput {
    int status;
    std::string out;
    std::string err;
};
// Runs the shell command with the bytes as its standard input, through the files "stdin",
// "stdout" and "stderr" of the folder.
ToolOutput runCapturing(std::string const& command, std::string const& input, std::string const& folder);

// The environment that loads the file-operation shim, watching folder, plus the given settings.
Environment withShim(std::string const& folder, Environment settings);

} // namespace opc::test
