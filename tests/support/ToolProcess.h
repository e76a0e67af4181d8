#pragma once
// Runs the opczip tool in a child process with an environment of the test's choosing (for the
// file-operation shim, say), standard input from a file and its output discarded.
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
// The environment that loads the file-operation shim, watching folder, plus the given settings.
Environment withShim(std::string const& folder, Environment settings);

} // namespace opc::test
