/*
 * Creates a folder, points the process's temporary files at it and registers it with Interruption;
 * the destructor undoes all three.
 */
#include "system/ScratchFolder.h"

#include "system/Interruption.h"
#include "system/NativeSystem.h"

#include <filesystem>
#include <system_error>

namespace opczip {

ScratchFolder::ScratchFolder()
    : path(textOf(createUniqueFolder(std::filesystem::temp_directory_path(), "opczip-"))),
      previous(setTemporaryFolder(path)) {
    Interruption::addScratch(path);
}

ScratchFolder::~ScratchFolder() {
    // Put back first, so that no new temporary file lands in a folder about to go.
    setTemporaryFolder(previous);
    Interruption::doneScratch(path);
    std::error_code ignored;
    std::filesystem::remove_all(pathOf(path), ignored);
}

} // namespace opczip
