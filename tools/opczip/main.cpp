// opczip: lists, reads, writes, checks, compares and extracts OPC packages from the command
// line. Failures print "opczip: FILE[: PART]: message" on standard error and exit 1; diff exits
// 1 when the packages differ; a malformed command line prints the usage and exits 2.
#include "commands/CommandLine.h"
#include "commands/Commands.h"
#include "commands/Demo.h"
#include "commands/ToolError.h"
#include "system/NativeSystem.h"

#include <opc/platform/Exception.h>

#include <exception>
#include <functional>
#include <iostream>
#include <map>

int main(int argc, char** argv) {
    using namespace opczip;
    prepareStandardStreams();
    keepFreedMemory();
    std::ios::sync_with_stdio(false);
    std::map<std::string, std::function<bool(CommandLine const&)>> const commands{
        {"list", [](CommandLine const& line) { return list(line), true; }},
        {"cat", [](CommandLine const& line) { return cat(line), true; }},
        {"put", [](CommandLine const& line) { return put(line), true; }},
        {"rm", [](CommandLine const& line) { return removeParts(line), true; }},
        {"new", [](CommandLine const& line) { return createPackage(line), true; }},
        {"check", [](CommandLine const& line) { return check(line), true; }},
        {"extract", [](CommandLine const& line) { return extract(line), true; }},
        {"diff", diff},
        {"demo", [](CommandLine const& line) { return demo(line), true; }},
    };
    std::string command;
    try {
        std::vector<std::string> arguments = commandLineArguments(argc, argv);
        std::vector<char*> words;
        for (std::string& argument : arguments)
            words.push_back(argument.data());
        CommandLine const line = parseCommandLine(static_cast<int>(words.size()), words.data());
        command = line.command;
        if (line.version) {
            std::cout << "opczip " << OPCZIP_VERSION << '\n';
            checkOutput();
            return 0;
        }
        if (line.help) {
            std::cout << usage(line.command);
            checkOutput();
            return 0;
        }
        bool const succeeded = commands.at(line.command)(line);
        checkOutput();
        return succeeded ? 0 : 1;
    } catch (UsageError const& error) {
        std::cerr << "opczip: " << error.what() << '\n' << usage(error.command);
        return 2;
    } catch (OutputError const& error) {
        // The reader of cat's output may stop early (head, say): that is no failure.
        if (command == "cat" && isClosedPipe(error.error))
            return 0;
        std::cerr << "opczip: " << error.what() << '\n';
        return 1;
    } catch (opc::Exception const& error) {
        std::cerr << "opczip: " << describe(error) << '\n';
        return 1;
    } catch (std::exception const& error) {
        std::cerr << "opczip: " << error.what() << '\n';
        return 1;
    }
}
