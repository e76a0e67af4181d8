// opczip: lists, reads, writes, checks and extracts OPC packages from the command line.
// Failures print "opczip: " and the message on standard error and exit 1; a malformed command
// line prints the usage and exits 2.
#include "CommandLine.h"
#include "Commands.h"
#include "Demo.h"

#include <opc/platform/Exception.h>

#include <exception>
#include <functional>
#include <iostream>
#include <map>

int main(int argc, char** argv) {
    using namespace opczip;
    std::ios::sync_with_stdio(false);
    std::map<std::string, std::function<void(CommandLine const&)>> const commands{
        {"list", list},    {"cat", cat},     {"put", put},         {"rm", removeParts},
        {"new", createPackage},   {"check", check}, {"extract", extract}, {"demo", demo},
    };
    try {
        CommandLine const line = parseCommandLine(argc, argv);
        commands.at(line.command)(line);
        std::cout.flush();
        return 0;
    } catch (UsageError const& error) {
        std::cerr << "opczip: " << error.what() << '\n' << usage();
        return 2;
    } catch (std::exception const& error) {
        std::cout.flush();
        std::cerr << "opczip: " << error.what() << '\n';
        return 1;
    }
}
