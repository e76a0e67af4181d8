#pragma once
// Where a part lands below an extraction folder. A name that would leave the folder (an
// absolute name, an empty, "." or ".." segment) is refused before anything is written, and a
// symbolic link on the way is refused when the file is created, so nothing outside the folder is
// written.
#include <filesystem>
#include <fstream>
#include <string>

namespace opczip {

// The relative path of the part below the folder; throws std::runtime_error for a name that
// would leave it.
std::filesystem::path extractionPath(std::string const& partName);
// Creates the folders on the way and opens the file for writing, refusing symbolic links.
std::ofstream createBelow(std::filesystem::path const& folder, std::filesystem::path const& relative);

} // namespace opczip
