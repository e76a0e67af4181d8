#pragma once
// Where a part lands below an extraction folder. A name that would leave the folder (an
// absolute name, an empty, "." or ".." segment, a backslash) or that cannot be a file here (a
// segment or a path too long, a name the system reserves) is refused with the reason, and a
// symbolic link on the way is refused when the file is created, so nothing outside the folder
// is written.
#include <filesystem>
#include <string>

namespace opczip {

struct ExtractionTarget {
    std::filesystem::path relative;
    // A folder-like part (its name ends in "/"): a folder is made for it.
    bool folder;
};

// Throws std::runtime_error with the reason for a name that cannot be extracted.
ExtractionTarget extractionPath(std::string const& partName);
// Creates the folders on the way (refusing symbolic links); the path of the target.
std::filesystem::path createBelow(std::filesystem::path const& folder, ExtractionTarget const& target);

} // namespace opczip
