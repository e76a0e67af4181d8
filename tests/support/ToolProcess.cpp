/*
 * Runs the tool directly through fork and execve, or a whole command line through the shell with
 * files for its three streams. The process id from startTool goes to waitForTool, which collects
 * the child; withShim only prepares an environment to pass in.
 */
#include "ToolProcess.h"

#include "PackageHelpers.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace opc::test {

pid_t startTool(std::vector<std::string> const& arguments, Environment const& environment, std::string const& input) {
    std::vector<std::string> words{OPCZIP_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> settings;
    for (char** setting = environ; *setting != nullptr; ++setting) {
        std::string const text = *setting;
        // An inherited variable is dropped if the test sets the same name, so the test's value is
        // the only one.
        if (environment.count(text.substr(0, text.find('='))) == 0)
            settings.push_back(text);
    }
    for (auto const& [name, value] : environment)
        settings.push_back(name + "=" + value);
    pid_t const child = ::fork();
    // The parent leaves here, with -1 if the fork failed; everything below runs in the child.
    if (child != 0)
        return child;
    // These pointers refer into words and settings, which must stay unchanged until execve; it
    // needs a null pointer at the end of both lists.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    int const in = ::open(input.c_str(), O_RDONLY);
    int const out = ::open("/dev/null", O_WRONLY);
    // _exit skips the exit handlers and stream buffers inherited from the test process.
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

int waitForTool(pid_t tool) {
    int status = 0;
    if (::waitpid(tool, &status, 0) != tool)
        return -1;
    // A tool ended by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolOutput runCapturing(std::string const& command, std::string const& input, std::string const& folder) {
    std::filesystem::path const files(folder);
    writeFile((files / "stdin").string(), input);
    // The paths stand in single quotes, so the folder's name must not contain one.
    int const status = runCommand(command + " < '" + (files / "stdin").string() + "' > '" + (files / "stdout").string() +
                                  "' 2> '" + (files / "stderr").string() + "'");
    return {status, readFile((files / "stdout").string()), readFile((files / "stderr").string())};
}

Environment withShim(std::string const& folder, Environment settings) {
    settings["LD_PRELOAD"] = OPCZIP_SHIM;
    settings["OPCZIP_SHIM_DIR"] = folder;
    // A sanitized tool wants its runtime first among the loaded libraries; the shim comes first.
    char const* asan = std::getenv("ASAN_OPTIONS");
    // Appended last because a later option overrides an earlier one.
    settings["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return settings;
}

} // namespace opc::test
