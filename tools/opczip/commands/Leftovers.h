#pragma once
// What a commit may leave beside a package: its backups (NAME.bak, NAME.bak2 ... NAME.bak5), its
// temporary archive (.NAME.opczip.tmp) and its spool of parts (.NAME.opczip.spool), each told
// for what it is. Where no package is at the
// path but such files are, the user's parts may be in one of them, and creating a new package
// there would hide that. Only these exact names are looked at; the folder is never listed.
#include <string>
#include <vector>

namespace opczip {

// The paths of the leftovers of the package at file, each followed by what it is and what may
// be done with it without losing anything.
std::vector<std::string> leftoversOf(std::string const& file);
// The paths of the files that the writer of the package at file makes beside it, while it holds
// them: its temporary archive (.NAME.opczip.tmp) and the spool of a package it changes
// (.NAME.opczip.spool).
std::vector<std::string> writerFilesOf(std::string const& file);
// Throws ToolError naming and describing them when there are any.
void refuseLeftovers(std::string const& file);

} // namespace opczip
