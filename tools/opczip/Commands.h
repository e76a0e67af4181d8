#pragma once
// The tool's commands over the library's public interface. Each throws on failure
// (opc::Exception from the library, std::runtime_error for the tool's own checks).
#include "CommandLine.h"

namespace opczip {

void list(CommandLine const& line);
void cat(CommandLine const& line);
void put(CommandLine const& line);
void removeParts(CommandLine const& line);
void createPackage(CommandLine const& line);
void check(CommandLine const& line);
void extract(CommandLine const& line);

} // namespace opczip
