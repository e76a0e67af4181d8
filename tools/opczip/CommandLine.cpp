#include "CommandLine.h"

#include <map>

namespace opczip {

namespace {

struct Shape {
    std::size_t minimum;
    std::size_t maximum;
    bool takesCompression;
    // The options of the commands that commit: --keep-backup and --no-sync.
    bool takesKeepBackup;
};

std::map<std::string, Shape> const shapes{
    {"list", {1, 1, false, false}},  {"cat", {2, 2, false, false}},   {"put", {2, 3, true, true}},
    {"rm", {2, 1000000, false, true}}, {"new", {1, 1, false, false}},   {"check", {1, 1, false, false}},
    {"extract", {2, 2, false, false}}, {"demo", {0, 1, false, false}},
};

opc::interfaces::CompressionType compressionNamed(std::string const& name) {
    if (name == "none")
        return opc::interfaces::None;
    if (name == "normal")
        return opc::interfaces::Normal;
    if (name == "fast")
        return opc::interfaces::Fast;
    throw UsageError("unknown compression: " + name);
}

} // namespace

std::string usage() {
    return "usage:\n"
           "  opczip list PACKAGE                 part names, one a line\n"
           "  opczip cat PACKAGE PART             the part's bytes on standard output\n"
           "  opczip put PACKAGE PART [FILE] [--compression none|normal|fast] [--keep-backup] [--no-sync]\n"
           "                                      FILE (or standard input) becomes the part\n"
           "  opczip rm PACKAGE PART... [--keep-backup] [--no-sync]\n"
           "                                      deletes the parts\n"
           "  opczip new PACKAGE                  a new package with the defaults for rels and xml\n"
           "  opczip check PACKAGE                reads everything, so every CRC is checked\n"
           "  opczip extract PACKAGE DIR          writes every part below DIR\n"
           "  opczip demo [DIR]                   writes and changes a sample package\n"
           "PART is a part name such as /word/document.xml; /[Content_Types].xml is the content-types stream.\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
    if (argc < 2)
        throw UsageError("no command");
    CommandLine line;
    line.command = argv[1];
    auto const shape = shapes.find(line.command);
    if (shape == shapes.end())
        throw UsageError("unknown command: " + line.command);
    for (int i = 2; i < argc; ++i) {
        std::string const word = argv[i];
        if (word == "--compression" && shape->second.takesCompression) {
            if (++i == argc)
                throw UsageError("--compression needs a value");
            line.compression = compressionNamed(argv[i]);
        } else if (word == "--keep-backup" && shape->second.takesKeepBackup) {
            line.keepBackup = true;
        } else if (word == "--no-sync" && shape->second.takesKeepBackup) {
            line.noSync = true;
        } else if (word.size() > 1 && word.rfind("--", 0) == 0) {
            throw UsageError("unknown option for " + line.command + ": " + word);
        } else {
            line.operands.push_back(word);
        }
    }
    if (line.operands.size() < shape->second.minimum || line.operands.size() > shape->second.maximum)
        throw UsageError("wrong number of arguments for " + line.command);
    return line;
}

} // namespace opczip
