/*
 * Turns argv into a CommandLine and holds the usage texts. The shapes table gives each command its
 * bounds on operands, its options and its usage; parseCommandLine looks the command up there,
 * sorts the remaining words into options and operands, and checks their number at the end. A
 * malformed line is thrown as UsageError, with the command attached once it is known to exist, so
 * that usage() can be asked for that command's text alone.
 */
#include "CommandLine.h"

#include <map>
#include <set>

namespace opczip {

namespace {

struct Shape {
    std::size_t minimum;
    std::size_t maximum;
    std::set<std::string> options;
    char const* usage;
};

// The bounds count operands, the package included and the command word not. An option missing from
// a command's set is refused for it, even though the parser knows the option. put starts at 1
// because PACKAGE alone is enough with --from; parseCommandLine raises that to 2 without it.
std::map<std::string, Shape> const shapes{
    {"list",
     {1, 1, {"-l", "--long"},
      "  opczip list [-l] PACKAGE            part names, one a line; -l: sizes, method, CRC-32 and date\n"}},
    {"cat", {2, 2, {}, "  opczip cat PACKAGE PART             the part's bytes on standard output\n"}},
    {"put",
     {1, 1000000, {"--compression", "--keep-backup", "--no-sync", "--from", "--exclude", "--wait"},
      "  opczip put PACKAGE PART [FILE]      FILE (a file, a pipe, a FIFO; standard input if none\n"
      "                                      or -) becomes the part, dated as the file is\n"
      "  opczip put PACKAGE PART=FILE...     several parts in one commit\n"
      "  opczip put PACKAGE --from DIR [PREFIX] [--exclude PATTERN]...\n"
      "                                      every file below DIR becomes a part below PREFIX;\n"
      "                                      links are followed, NAME~ and .NAME.swp left out\n"
      "      [--compression none|normal|fast] [--keep-backup] [--no-sync] [--wait SECONDS]\n"}},
    {"rm",
     {2, 1000000, {"--keep-backup", "--no-sync", "--wait"},
      "  opczip rm PACKAGE PART... [--keep-backup] [--no-sync] [--wait SECONDS]\n"
      "                                      deletes the parts in one commit\n"}},
    {"new",
     {1, 1, {"--wait"}, "  opczip new PACKAGE                  a new package with the defaults for rels and xml\n"}},
    {"check", {1, 1, {}, "  opczip check PACKAGE                reads everything, so every CRC is checked\n"}},
    {"extract",
     {2, 2, {"--overwrite"},
      "  opczip extract [--overwrite] PACKAGE DIR\n"
      "                                      writes every part below DIR, keeping existing files\n"}},
    {"diff",
     {2, 2, {}, "  opczip diff PACKAGE1 PACKAGE2       parts only in one, and parts whose bytes differ\n"}},
    {"demo", {0, 1, {}, "  opczip demo [DIR]                   writes and changes a sample package\n"}},
};

// Sets the order of the general usage, as the map would give the commands alphabetically. Each
// name must be a key of shapes, since usage() fetches it with at(), which throws for an unknown
// key; a command left out here is missing from that text.
char const* const commandOrder[] = {"list", "cat", "put", "rm", "new", "check", "extract", "diff", "demo"};

opc::interfaces::CompressionType compressionNamed(std::string const& name, std::string const& command) {
    if (name == "none")
        return opc::interfaces::None;
    if (name == "normal")
        return opc::interfaces::Normal;
    if (name == "fast")
        return opc::interfaces::Fast;
    throw UsageError("unknown compression: " + name, command);
}

double secondsNamed(std::string const& text, std::string const& command) {
    std::size_t used = 0;
    // When stod throws, as for "abc" or "", this -1 remains and fails the range check below. For
    // "" nothing else would catch it: used and the size are both 0.
    double seconds = -1;
    try {
        seconds = std::stod(text, &used);
    } catch (std::exception const&) {
    }
    // used is where the number ended: "5s" gives 1 against a size of 2 and is refused. The range
    // is a negated test so that "nan", which compares false with everything, is refused too.
    if (used != text.size() || !(seconds >= 0 && seconds <= 1e6))
        throw UsageError("--wait needs a number of seconds: " + text, command);
    return seconds;
}

bool isHelp(std::string const& word) { return word == "--help" || word == "-h"; }

} // namespace

std::string usage(std::string const& command) {
    auto const shape = shapes.find(command);
    if (shape != shapes.end())
        return std::string("usage:\n") + shape->second.usage;
    std::string text = "usage:\n";
    for (char const* name : commandOrder)
        text += shapes.at(name).usage;
    text += "  opczip --help | --version\n"
            "PART is a part name such as /word/document.xml; /[Content_Types].xml is the content-types stream.\n"
            "Exit status: 0 on success, 1 when the operation fails (diff: when the packages differ), 2 for a\n"
            "malformed command line.\n";
    return text;
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (argc < 2)
        throw UsageError("no command");
    std::string const first = argv[1];
    if (isHelp(first) || first == "help") {
        line.help = true;
        // A word that names no command leaves line.command empty, which leads to the general usage
        // instead of an error.
        if (argc > 2 && shapes.count(argv[2]) != 0)
            line.command = argv[2];
        return line;
    }
    if (first == "--version") {
        line.version = true;
        return line;
    }
    line.command = first;
    auto const shape = shapes.find(line.command);
    if (shape == shapes.end())
        throw UsageError("unknown command: " + line.command);
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        std::string const word = argv[i];
        // A lone "-" is an operand, as put reads it as standard input. After "--" a word such as
        // "-x.xml" is an operand too.
        bool const option = !optionsEnded && word.size() > 1 && word[0] == '-';
        if (!option) {
            line.operands.push_back(word);
            continue;
        }
        // Advances i, so the loop does not meet the value again. The value is taken as it stands,
        // even if it begins with "-". word is a copy of the option, so the message still names it
        // after i has moved.
        auto const value = [&]() -> std::string {
            if (++i == argc)
                throw UsageError(word + " needs a value", line.command);
            return argv[i];
        };
        if (word == "--") {
            optionsEnded = true;
        } else if (isHelp(word)) {
            // Returns before the operand count is checked, so "opczip put --help" works without a
            // package.
            line.help = true;
            return line;
        } else if (shape->second.options.count(word) == 0) {
            // Tested before the branches below, which therefore need not ask whether the option
            // suits the command.
            throw UsageError("unknown option for " + line.command + ": " + word, line.command);
        } else if (word == "--compression") {
            line.compression = compressionNamed(value(), line.command);
        } else if (word == "--keep-backup") {
            line.keepBackup = true;
        } else if (word == "--no-sync") {
            line.noSync = true;
        } else if (word == "--wait") {
            line.waitSeconds = secondsNamed(value(), line.command);
        } else if (word == "--from") {
            line.fromFolder = value();
        } else if (word == "--exclude") {
            line.excludes.push_back(value());
        } else if (word == "-l" || word == "--long") {
            line.longListing = true;
        } else if (word == "--overwrite") {
            line.overwrite = true;
        }
    }
    std::size_t minimum = shape->second.minimum;
    std::size_t maximum = shape->second.maximum;
    if (line.command == "put") {
        // put PACKAGE --from DIR [PREFIX], or put PACKAGE PART [FILE] / PART=FILE...
        minimum = line.fromFolder ? 1 : 2;
        maximum = line.fromFolder ? 2 : maximum;
    }
    // Checked after the loop because --exclude may come before --from on the line.
    if (!line.excludes.empty() && !line.fromFolder)
        throw UsageError("--exclude goes with --from", line.command);
    if (line.operands.size() < minimum || line.operands.size() > maximum)
        throw UsageError("wrong number of arguments for " + line.command, line.command);
    return line;
}

} // namespace opczip
