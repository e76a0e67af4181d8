#pragma once
// A folder of the tool's own in the system's temporary folder, where the temporary files of this
// process go while it lives (the variable that names the temporary folder points at it), so that
// an interruption, which ends the tool at once, removes them with it. Owns the folder and
// everything in it; made and ended on the main thread while no worker runs.
#include <optional>
#include <string>

namespace opczip {

class ScratchFolder {
public:
    // Throws std::system_error when no folder can be made.
    ScratchFolder();
    // Removes the folder with what is in it and puts the previous setting back.
    ~ScratchFolder();
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

private:
    std::string path;
    std::optional<std::string> previous;
};

} // namespace opczip
