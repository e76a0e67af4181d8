#include "extraction/PartialFile.h"

#include "commands/PackageAccess.h"
#include "system/Interruption.h"
#include "system/NativeSystem.h"

#include <stdexcept>
#include <system_error>

namespace opczip {

namespace fs = std::filesystem;

char const* const PartialFile::suffix = ".opczip-partial";

PartialFile::PartialFile(fs::path target) : target(std::move(target)) {
    temporary = createUniqueFile(this->target.parent_path(), "." + textOf(this->target.filename()) + ".", suffix);
    name = textOf(temporary);
    // Registered at once, so that an interruption from here on removes it too.
    Interruption::add(name);
    out.open(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        // The destructor does not run for an object that was never made: the file goes here.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        Interruption::done(name);
        throw std::runtime_error("Could not create " + name);
    }
}

PartialFile::~PartialFile() {
    out.close();
    if (!renamed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    Interruption::done(name);
}

void PartialFile::complete(std::time_t modified) {
    out.close();
    if (!out)
        throw std::runtime_error("Could not write " + textOf(target));
    giveUsualPermissions(temporary);
    if (modified != static_cast<std::time_t>(-1))
        setModificationTime(temporary, modified);
    std::error_code error;
    fs::rename(temporary, target, error);
    renamed = !error;
    if (error)
        throw std::runtime_error("Could not rename " + name + " to " + textOf(target) + ": " + error.message());
}

} // namespace opczip
