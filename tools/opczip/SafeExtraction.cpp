/*
 * Maps a part name to a file in two steps. extractionPath works on the text alone and touches no
 * disk; createBelow then walks the resulting path one element at a time against the real folders.
 * createBelow does not look for ".." itself, so it depends on a path that extractionPath has
 * passed.
 */
#include "SafeExtraction.h"

#include <stdexcept>

namespace opczip {

namespace fs = std::filesystem;

fs::path extractionPath(std::string const& partName) {
    auto const refuse = [&] { throw std::runtime_error("Part name would leave the folder: " + partName); };
    if (partName.size() < 2 || partName[0] != '/')
        refuse();
    fs::path relative;
    std::size_t start = 1;
    // The bound includes size(), so a trailing slash yields one more, empty segment: for "/a/"
    // start becomes 3 after "a", and the empty rest is refused.
    while (start <= partName.size()) {
        std::size_t end = partName.find('/', start);
        if (end == std::string::npos)
            end = partName.size();
        std::string const segment = partName.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string::npos)
            refuse();
        relative /= segment;
        start = end + 1;
    }
    return relative;
}

std::ofstream createBelow(fs::path const& folder, fs::path const& relative) {
    fs::path current = folder;
    auto const refuseLink = [&] {
        throw std::runtime_error("Symbolic link on the way: " + current.string());
    };
    for (auto step = relative.begin(); step != relative.end(); ++step) {
        current /= *step;
        bool const last = std::next(step) == relative.end();
        // symlink_status describes the entry itself; status would follow a link and describe its
        // target, so is_symlink could never match.
        fs::file_status const status = fs::symlink_status(current);
        if (fs::is_symlink(status))
            refuseLink();
        if (!last && !fs::exists(status))
            fs::create_directory(current);
        else if (!last && !fs::is_directory(status))
            throw std::runtime_error("Not a folder: " + current.string());
    }
    std::ofstream out(current, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Could not create " + current.string());
    return out;
}

} // namespace opczip
