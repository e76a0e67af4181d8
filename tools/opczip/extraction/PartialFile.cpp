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
    temporary = std::make_unique<opc::util::TempfileGuard>(wide(textOf(this->target.parent_path())),
                                                           wide("." + textOf(this->target.filename()) + "."),
                                                           wide(suffix));
    name = narrow(temporary->getFileName());
    out.open(pathOf(name), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Could not create " + name);
    Interruption::add(name);
}

PartialFile::~PartialFile() {
    out.close();
    temporary.reset();
    Interruption::done(name);
}

void PartialFile::complete(std::time_t modified) {
    out.close();
    if (!out)
        throw std::runtime_error("Could not write " + textOf(target));
    fs::path const path = pathOf(name);
    giveUsualPermissions(path);
    if (modified != static_cast<std::time_t>(-1))
        setModificationTime(path, modified);
    std::error_code error;
    fs::rename(path, target, error);
    if (error)
        throw std::runtime_error("Could not rename " + name + " to " + textOf(target) + ": " + error.message());
}

} // namespace opczip
