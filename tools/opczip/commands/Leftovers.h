#pragma once
// What an interrupted commit may leave beside a package: its backups (NAME.bak, NAME.bak2 ...
// NAME.bak5) and its hidden temporary archives (.NAME.XXXXXX.tmp). Where no package is at the
// path but such files are, the user's parts may be in one of them, and creating a new package
// there would hide that.
#include <string>
#include <vector>

namespace opczip {

// The paths of the leftovers of the package at file, in name order.
std::vector<std::string> leftoversOf(std::string const& file);
// Throws ToolError naming them when there are any.
void refuseLeftovers(std::string const& file);

} // namespace opczip
