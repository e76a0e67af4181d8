#pragma once
// The files below a folder that put --from takes, each named by its path under the folder
// ("/" between segments), in name order. A symbolic link is named by its own path and stands
// for what it points to, as zip -r takes it: a link to a file gives that file's bytes, a link to
// a folder that folder's files; a link that leads back to a folder it lies in is refused, as is
// one that leads nowhere. Left out: what matches an exclude pattern (a folder with everything
// in it), the leftovers of editors and file managers (NAME~, .NAME.swp, ~$NAME, .~lock.NAME#,
// desktop.ini, Thumbs.db, .DS_Store), the unfinished files of an extract that was killed (with
// a warning), and what is neither a file nor a folder (a FIFO, a socket, a device). Failures are
// ToolError naming the path.
#include <string>
#include <vector>

namespace opczip {

struct FolderFile {
    // The path under the folder, "/" between segments.
    std::string name;
    // The path to open.
    std::string path;
};

std::vector<FolderFile> walkFolder(std::string const& folder, std::vector<std::string> const& excludes);

} // namespace opczip
