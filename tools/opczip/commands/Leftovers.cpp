#include "commands/Leftovers.h"

#include "commands/ToolError.h"
#include "system/NativeSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace opczip {

namespace fs = std::filesystem;

namespace {

bool isBackupName(std::string const& candidate, std::string const& name) {
    std::string const backup = name + ".bak";
    if (candidate == backup)
        return true;
    return candidate.size() == backup.size() + 1 && candidate.rfind(backup, 0) == 0 &&
           candidate.back() >= '2' && candidate.back() <= '5';
}

bool isTemporaryName(std::string const& candidate, std::string const& name) {
    std::string const prefix = "." + name + ".";
    std::string const suffix = ".tmp";
    std::size_t const unique = 6;
    if (candidate.size() != prefix.size() + unique + suffix.size() || candidate.rfind(prefix, 0) != 0 ||
        candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       candidate.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::vector<std::string> leftoversOf(std::string const& file) {
    fs::path const path = pathOf(file);
    fs::path const folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string const name = textOf(path.filename());
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string const candidate = textOf(entry->path().filename());
        if (isBackupName(candidate, name) || isTemporaryName(candidate, name))
            found.push_back(path.has_parent_path() ? textOf(entry->path()) : candidate);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void refuseLeftovers(std::string const& file) {
    std::vector<std::string> const found = leftoversOf(file);
    if (found.empty())
        return;
    std::string names;
    for (std::string const& leftover : found)
        names += (names.empty() ? "" : ", ") + leftover;
    throw ToolError(file, "",
                    "no package here, but an earlier commit left " + names +
                        ": rename the one that holds the package back to its name, or remove them");
}

} // namespace opczip
