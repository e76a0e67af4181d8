#include "inputs/FolderWalk.h"

#include "commands/ToolError.h"
#include "extraction/PartialFile.h"
#include "names/PartNames.h"
#include "names/ShellPattern.h"
#include "system/NativeSystem.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace opczip {

namespace fs = std::filesystem;

namespace {

// What an editor leaves beside the files it edits (a backup ending in "~", a swap file
// .NAME.swp, an office suite's owner file ~$NAME or lock file .~lock.NAME#), and what file
// managers leave in a folder (desktop.ini and Thumbs.db, in any case, and .DS_Store).
bool isLeftover(std::string const& segment) {
    for (char const* pattern : {"*~", ".*.swp", "~$*", ".~lock.*#", ".DS_Store"})
        if (matchesShellPattern(pattern, segment))
            return true;
    std::string const folded = foldCase(segment);
    return folded == "desktop.ini" || folded == "thumbs.db";
}

class Walk {
public:
    explicit Walk(std::vector<std::string> const& excludes) : excludes(excludes) {}

    // The folder's entries, then those of the folders in it; ancestors are the real paths of
    // the folders that hold it, for finding a link that leads back to one of them.
    void folder(fs::path const& path, std::string const& name, std::vector<fs::path>& ancestors) {
        std::error_code error;
        fs::path const real = realPath(path, error);
        if (error)
            fail(path, error);
        if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end())
            throw ToolError(textOf(path), "", "a symbolic link that leads back to a folder it lies in (--exclude leaves it out)");
        ancestors.push_back(real);
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error)
            fail(path, error);
        std::sort(entries.begin(), entries.end());
        for (fs::path const& entry : entries)
            visit(entry, (name.empty() ? "" : name + "/") + textOf(entry.filename()), ancestors);
        ancestors.pop_back();
    }

    std::vector<FolderFile> files;

private:
    void visit(fs::path const& path, std::string const& name, std::vector<fs::path>& ancestors) {
        if (isLeftover(textOf(path.filename())) || excluded(name))
            return;
        if (matchesShellPattern(std::string(".*.??????") + PartialFile::suffix, textOf(path.filename()))) {
            std::cerr << "opczip: " << textOf(path) << ": left out: an unfinished file of an extract that was ended\n";
            return;
        }
        std::error_code error;
        // What a link points to decides what it is.
        fs::file_status const status = fs::status(path, error);
        if (error && fs::is_symlink(fs::symlink_status(path)))
            throw ToolError(textOf(path), "", "a symbolic link to nothing: " + error.message());
        if (error)
            fail(path, error);
        if (fs::is_directory(status))
            folder(path, name, ancestors);
        else if (fs::is_regular_file(status))
            files.push_back({name, textOf(path)});
    }

    bool excluded(std::string const& name) const {
        return std::any_of(excludes.begin(), excludes.end(),
                           [&](std::string const& pattern) { return matchesShellPattern(pattern, name); });
    }

    [[noreturn]] static void fail(fs::path const& path, std::error_code const& error) {
        throw ToolError(textOf(path), "", error.message());
    }

    std::vector<std::string> const& excludes;
};

} // namespace

std::vector<FolderFile> walkFolder(std::string const& folder, std::vector<std::string> const& excludes) {
    fs::path const root = pathOf(folder);
    std::error_code error;
    if (!fs::is_directory(root, error))
        throw ToolError(folder, "", error ? error.message() : std::make_error_code(std::errc::not_a_directory).message());
    Walk walk(excludes);
    std::vector<fs::path> ancestors;
    walk.folder(root, "", ancestors);
    std::sort(walk.files.begin(), walk.files.end(),
              [](FolderFile const& a, FolderFile const& b) { return a.name < b.name; });
    return walk.files;
}

} // namespace opczip
