/*
 * Finds the files that an interrupted or running commit may have left next to a package, and words
 * advice about each. The names are derived from the package's file name; a candidate that exists
 * as a plain file is then judged by whether a writer holds it and whether it opens as a package.
 * The refusal turns those findings into one error, while writerFilesOf only builds paths and
 * doesn't look at the disk.
 */
#include "commands/Leftovers.h"

#include "commands/PackageAccess.h"
#include "commands/ToolError.h"
#include "system/NativeSystem.h"

#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <filesystem>

namespace opczip {

namespace fs = std::filesystem;

namespace {

// Whether the file reads as a whole package: its directory and content types are there.
bool isCompletePackage(fs::path const& path) {
    // Any exception from opening or closing means no, so a damaged leftover yields a description
    // rather than an error.
    try {
        opc::zippackage::ZipPhysicalPackage zip(wide(textOf(path)), false);
        opc::interfaces::IPhysicalPackage& package = zip;
        package.open(opc::interfaces::Read);
        package.close(true);
        return true;
    } catch (...) {
        return false;
    }
}

std::string describeBackup(fs::path const& path, std::string const& name) {
    if (isCompletePackage(path))
        return " holds a complete earlier version of the package (rename it to " + name + " to restore it)";
    return " holds no complete package (a copy that was cut off; it may be removed)";
}

std::string describeTemporaryArchive(fs::path const& path, std::string const& name) {
    // Asked before the completeness test: an archive still being written would otherwise be
    // described as the remains of a dead writer and offered for removal.
    if (isHeldByAWriter(path))
        return " is the new package of a writer at work (let it finish)";
    if (isCompletePackage(path))
        return " is a complete new package that a writer that died did not put in place (rename it to " + name +
               " to keep it)";
    return " is the unfinished archive of a writer that died (no package; it may be removed)";
}

// A spool holds entries without a directory: never a package, whoever wrote it.
std::string describeSpool(fs::path const& path) {
    if (isHeldByAWriter(path))
        return " holds the parts of a writer at work (let it finish)";
    return " holds the parts that a writer that died had not committed (no package; it may be removed)";
}

} // namespace

std::vector<std::string> leftoversOf(std::string const& file) {
    fs::path const path = pathOf(file);
    std::string const name = textOf(path.filename());
    std::vector<std::string> found;
    auto const look = [&](std::string const& candidate, auto const& describe) {
        // A bare name such as a.docx has no parent path, so the candidate is used alone and the
        // message shows it without a folder.
        fs::path const beside = path.has_parent_path() ? path.parent_path() / pathOf(candidate) : pathOf(candidate);
        // With the error argument a missing file doesn't throw; its status just isn't that of a
        // regular file.
        std::error_code error;
        // Only a plain file can be a commit's; a folder or a link of that name is the user's.
        if (!fs::is_regular_file(fs::symlink_status(beside, error)))
            return;
        found.push_back(textOf(beside) + describe(beside));
    };
    // For a.docx this tries a.docx.bak to a.docx.bak5, then .a.docx.opczip.tmp and
    // .a.docx.opczip.spool, and the results keep that order.
    for (char const* suffix : {".bak", ".bak2", ".bak3", ".bak4", ".bak5"})
        look(name + suffix, [&](fs::path const& beside) { return describeBackup(beside, name); });
    look("." + name + ".opczip.tmp", [&](fs::path const& beside) { return describeTemporaryArchive(beside, name); });
    look("." + name + ".opczip.spool", describeSpool);
    return found;
}

// These names must stay the same as those leftoversOf looks for. The paths are returned whether or
// not the files exist.
std::vector<std::string> writerFilesOf(std::string const& file) {
    fs::path const path = pathOf(file);
    std::string const name = textOf(path.filename());
    std::vector<std::string> paths;
    for (char const* suffix : {".opczip.tmp", ".opczip.spool"})
        paths.push_back(textOf(path.has_parent_path() ? path.parent_path() / pathOf("." + name + suffix)
                                                      : pathOf("." + name + suffix)));
    return paths;
}

// Doesn't check the package path itself, though the message says that no package is there, so
// callers must have established that first.
void refuseLeftovers(std::string const& file) {
    std::vector<std::string> const found = leftoversOf(file);
    if (found.empty())
        return;
    std::string described;
    for (std::string const& leftover : found)
        described += (described.empty() ? "" : "; ") + leftover;
    throw ToolError(file, "", "no package here, but " + described);
}

} // namespace opczip
