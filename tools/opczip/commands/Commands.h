#pragma once
// The tool's commands over the library's public interface. Each throws on failure: ToolError,
// naming the package and the part, for the library's failures and the tool's own checks.
// diff returns whether the packages hold the same parts and bytes.
#include "commands/CommandLine.h"

namespace opczip {

void list(CommandLine const& line);
void cat(CommandLine const& line);
void put(CommandLine const& line);
void removeParts(CommandLine const& line);
void createPackage(CommandLine const& line);
void check(CommandLine const& line);
void extract(CommandLine const& line);
bool diff(CommandLine const& line);

} // namespace opczip
