#pragma once
// A file that extract writes: made under a temporary name beside its target
// (.NAME.XXXXXX.opczip-partial, created exclusively, so that nothing else is written through
// it), removed if the tool is interrupted, and renamed to its target only once the caller has
// written it whole and checked it; removed when destroyed before. Owns the temporary file;
// one thread.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace opczip {

class PartialFile {
public:
    // The suffix of the temporary names, which put --from leaves out.
    static char const* const suffix;

    explicit PartialFile(std::filesystem::path target);
    ~PartialFile();
    PartialFile(PartialFile const&) = delete;
    PartialFile& operator=(PartialFile const&) = delete;

    std::ostream& stream() { return out; }
    // Closes the file, gives it the usual permissions and the date (unless -1) and renames it
    // to its target, replacing a file there; throws std::runtime_error when that fails.
    void complete(std::time_t modified);

private:
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::string name;
    bool renamed = false;
    std::ofstream out;
};

} // namespace opczip
