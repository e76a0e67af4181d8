/*
 * Turns argv into a CommandLine, driven by one table that gives each command its operand limits,
 * its options and its usage text. parseCommandLine settles help and version first, looks the
 * command up, sorts the remaining words into operands and options, and checks combinations and
 * counts last. The small converters turn option values into numbers or enum values and throw
 * UsageError with the command's name, so that usage can answer with that command's text alone.
 */
#include "commands/CommandLine.h"

#include "contenttypes/ContentTypes.h"

#include <map>
#include <set>

namespace opczip {

namespace {

// The limits count operands only, the package included; options and their values do not count.
struct Shape {
    std::size_t minimum;
    std::size_t maximum;
    std::set<std::string> options;
    char const* usage;
};

// An option added here also needs a branch in parseCommandLine, or it is accepted and has no
// effect. The limits of put are replaced there, as they depend on --from.
std::map<std::string, Shape> const shapes{
    {"list",
     {1, 1, {"-l", "--long", "-0", "--decoded", "--json"},
      "  opczip list [-l | -0 | --json] [--decoded] PACKAGE\n"
      "                                      part names as stored, one a line, control characters\n"
      "                                      escaped; -l: sizes, method, CRC-32, date, content type;\n"
      "                                      -0: each name followed by a NUL byte; --json: all of it\n"
      "                                      for scripts; --decoded: names with %XX decoded\n"}},
    {"cat", {2, 2, {}, "  opczip cat PACKAGE PART             the part's bytes on standard output\n"}},
    {"put",
     {1, 1000000, {"--compression", "--keep-backup", "--no-sync", "--from", "--exclude", "--wait", "--content-type"},
      "  opczip put PACKAGE PART FILE        FILE (a file, a pipe, a FIFO; - for standard input)\n"
      "                                      becomes the part, dated as the file is\n"
      "  opczip put PACKAGE PART=FILE...     several parts in one commit\n"
      "  opczip put PACKAGE --from DIR [PREFIX] [--exclude PATTERN]...\n"
      "                                      every file below DIR becomes a part below PREFIX;\n"
      "                                      links are followed, NAME~ and .NAME.swp left out\n"
      "      [--compression none|normal|fast] [--content-type TYPE] [--keep-backup] [--no-sync]\n"
      "      [--wait SECONDS]                new parts get a content type for their extension\n"
      "  opczip put - PART FILE > OUT        the package from standard input, changed, to standard output\n"}},
    {"rm",
     {2, 1000000, {"--keep-backup", "--no-sync", "--wait"},
      "  opczip rm PACKAGE PART... [--keep-backup] [--no-sync] [--wait SECONDS]\n"
      "                                      deletes the parts in one commit (rm - PART... > OUT: from\n"
      "                                      standard input to standard output)\n"}},
    {"new",
     {1, 1, {"--wait"},
      "  opczip new PACKAGE [--wait SECONDS] a new package with the defaults for rels and xml\n"
      "                                      (new -: written to standard output)\n"}},
    {"check",
     {1, 1, {"-j", "--jobs"},
      "  opczip check [-j N] PACKAGE         reads everything, so every CRC is checked, on N threads\n"}},
    {"extract",
     {2, 2, {"--overwrite", "-j", "--jobs"},
      "  opczip extract [--overwrite] [-j N] PACKAGE DIR\n"
      "                                      writes every part below DIR, keeping existing files\n"}},
    {"diff",
     {2, 2, {}, "  opczip diff PACKAGE1 PACKAGE2       parts only in one, and parts whose bytes differ\n"}},
    {"demo", {0, 1, {}, "  opczip demo [DIR]                   writes and changes a sample package\n"}},
};

// The map iterates in alphabetical order, so the order of the full usage is kept here. Each name
// must be a key of shapes, or at() throws; a command left out is missing from the full usage.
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

// Requires the whole text to be a number from 0 to 1000000: "5s" is refused because stod uses one
// character of two.
double secondsNamed(std::string const& text, std::string const& command) {
    std::size_t used = 0;
    // Starts out of range so that empty text fails: stod throws, used stays 0 and equals the size,
    // and only the -1 is left to refuse it.
    double seconds = -1;
    try {
        seconds = std::stod(text, &used);
    } catch (std::exception const&) {
    }
    // Written as a negated range because NaN fails both comparisons and is thereby refused.
    if (used != text.size() || !(seconds >= 0 && seconds <= 1e6))
        throw UsageError("--wait needs a number of seconds: " + text, command);
    return seconds;
}

// Text that is not one to four digits becomes 0, which the range check refuses. The length limit
// also keeps stoul from overflowing. Since 0 cannot be asked for, it stays free in CommandLine to
// mean that no number was given.
unsigned threadsNamed(std::string const& text, std::string const& command) {
    bool const digits = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    unsigned const threads = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
    if (threads < 1 || threads > 1024)
        throw UsageError("-j needs a number of threads from 1 to 1024: " + text, command);
    return threads;
}

bool isHelp(std::string const& word) { return word == "--help" || word == "-h"; }

} // namespace

// An empty or unknown command gets the full text, which suits a UsageError thrown without a
// command.
std::string usage(std::string const& command) {
    auto const shape = shapes.find(command);
    if (shape != shapes.end())
        return std::string("usage:\n") + shape->second.usage;
    std::string text = "usage:\n";
    for (char const* name : commandOrder)
        text += shapes.at(name).usage;
    text += "  opczip --help | --version\n"
            "PART is a part name such as /word/document.xml; /[Content_Types].xml is the content-types stream.\n"
            "A part name is stored in ASCII: other characters as %XX of their UTF-8 bytes.\n"
            "PACKAGE - is read from standard input; put and rm then write the changed package to standard\n"
            "output, which must not be a terminal (a part's FILE cannot be - then). ./- names a file called -.\n"
            "Exit status: 0 on success, 1 when the operation fails (diff: when the packages differ), 2 for a\n"
            "malformed command line.\n";
    return text;
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (argc < 2)
        throw UsageError("no command");
    std::string const first = argv[1];
    // "help put" shows the usage of put; a word that is no command is ignored and the full usage
    // is shown.
    if (isHelp(first) || first == "help") {
        line.help = true;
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
        // A lone "-" is an operand, as it names a standard stream. After "--" every word is one,
        // so a name such as "-x" can be given.
        bool const option = !optionsEnded && word.size() > 1 && word[0] == '-';
        if (!option) {
            line.operands.push_back(word);
            continue;
        }
        // Advances the loop's own index, so the value is not read again as a word. It is taken as
        // it stands, even with a leading dash: "--from -d" names the folder "-d".
        auto const value = [&]() -> std::string {
            if (++i == argc)
                throw UsageError(word + " needs a value", line.command);
            return argv[i];
        };
        // Tested before the table lookup, since neither "--" nor the help words are listed in a
        // command's options.
        if (word == "--") {
            optionsEnded = true;
        } else if (isHelp(word)) {
            // Returns at once, so help is given even when operands are missing; a malformed option
            // before it has already thrown.
            line.help = true;
            return line;
        } else if (shape->second.options.count(word) == 0) {
            // Past this test the option belongs to the command, so the branches below need not ask
            // which command it is.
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
        } else if (word == "--decoded") {
            line.decodedNames = true;
        } else if (word == "-0") {
            line.nulTerminated = true;
        } else if (word == "--json") {
            line.json = true;
        } else if (word == "--content-type") {
            line.contentType = value();
            if (!isMediaType(*line.contentType))
                throw UsageError("not a content type (type/subtype): " + *line.contentType, line.command);
        } else if (word == "-j" || word == "--jobs") {
            line.threads = threadsNamed(value(), line.command);
        }
    }
    // Counts flags, not words: "-l --long" adds up to 1 and passes, "-l --json" to 2 and is
    // refused. Only list accepts these options, so the message fits.
    if (int(line.longListing) + int(line.nulTerminated) + int(line.json) > 1)
        throw UsageError("list takes one of -l, -0 and --json", line.command);
    std::size_t minimum = shape->second.minimum;
    std::size_t maximum = shape->second.maximum;
    // DIR is consumed as the value of --from, leaving PACKAGE and perhaps PREFIX, so one or two
    // operands. Without --from at least two are needed, as in "put PACKAGE PART=FILE"; whether
    // they form pairs is checked by the command itself.
    if (line.command == "put") {
        // put PACKAGE --from DIR [PREFIX], or put PACKAGE PART FILE / PART=FILE...
        minimum = line.fromFolder ? 1 : 2;
        maximum = line.fromFolder ? 2 : maximum;
    }
    // Comes before the count, so a forgotten --from is named as the cause instead of a wrong
    // number of arguments.
    if (!line.excludes.empty() && !line.fromFolder)
        throw UsageError("--exclude goes with --from", line.command);
    if (line.operands.size() < minimum || line.operands.size() > maximum)
        throw UsageError("wrong number of arguments for " + line.command, line.command);
    return line;
}

} // namespace opczip
