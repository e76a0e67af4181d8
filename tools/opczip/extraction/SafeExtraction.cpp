/*
 * Turns a part name into a relative path, then makes the folders that path needs below the
 * extraction folder. extractionPath refuses an unsuitable name by throwing; createBelow takes its
 * result to the disk step by step, and refuses a symbolic link or a file where a folder is needed.
 * It has to run before the file is created, as it makes the parents but not the file.
 */
#include "extraction/SafeExtraction.h"

#include "system/NativeSystem.h"

#include <stdexcept>

namespace opczip {

namespace fs = std::filesystem;

namespace {
// The longest name of one file and of a whole path that common file systems take.
constexpr std::size_t longestSegment = 255;
constexpr std::size_t longestPath = 4095;
} // namespace

ExtractionTarget extractionPath(std::string const& partName) {
    auto const refuse = [&](std::string const& reason) { throw std::runtime_error("not extracted: " + reason); };
    if (partName.size() < 2 || partName[0] != '/')
        refuse("the name would leave the folder");
    // A trailing slash marks a folder: /a/b/ gives the path a/b with folder true. The slash is cut
    // off below, or the loop would refuse the empty segment after it.
    ExtractionTarget target{fs::path(), partName.back() == '/'};
    std::string const name = target.folder ? partName.substr(0, partName.size() - 1) : partName;
    if (name.size() > longestPath)
        refuse("the name is too long for a file here");
    for (std::size_t start = 1; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string const segment = name.substr(start, end - start);
        // Windows takes a backslash as a separator, so a\..\b would otherwise pass as one
        // harmless-looking segment.
        if (segment == ".." || segment.find('\\') != std::string::npos)
            refuse("the name would leave the folder");
        if (segment.empty() || segment == ".")
            refuse("the name has an empty or \".\" segment, which no part name holds");
        if (segment.size() > longestSegment)
            refuse("a segment of the name is too long for a file here");
        std::string const problem = segmentProblem(segment);
        if (!problem.empty())
            refuse(problem);
        target.relative /= pathOf(segment);
        start = end + 1;
    }
    return target;
}

fs::path createBelow(fs::path const& folder, ExtractionTarget const& target) {
    fs::path current = folder;
    for (auto step = target.relative.begin(); step != target.relative.end(); ++step) {
        current /= *step;
        // True only for the final step of a file, which is checked for a link but not created; for
        // a folder target the final step is made as well.
        bool const last = std::next(step) == target.relative.end() && !target.folder;
        // symlink_status looks at the link itself, not at what it points to, so a link to nothing
        // is seen too.
        fs::file_status const status = fs::symlink_status(current);
        if (fs::is_symlink(status))
            throw std::runtime_error("not extracted: a symbolic link on the way: " + textOf(current));
        if (!last && !fs::exists(status))
            fs::create_directory(current);
        else if (!last && !fs::is_directory(status))
            throw std::runtime_error("not extracted: not a folder: " + textOf(current));
    }
    return current;
}

} // namespace opczip
