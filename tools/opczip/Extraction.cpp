// extract: every part below a folder, one by one; a part that cannot be extracted is reported
// and the others still are.
#include "Commands.h"

#include "NativeSystem.h"
#include "PackageAccess.h"
#include "SafeExtraction.h"
#include "ToolError.h"

#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <ctime>
#include <filesystem>
#include <iostream>

namespace opczip {

using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;
namespace fs = std::filesystem;

namespace {

// The entry's date, which the format keeps in local time, as the file's modification time.
void restoreTime(fs::path const& path, opc::zippackage::EntryDate const& date) {
    std::tm local{};
    // tm_year counts from 1900, so 2024 becomes 124.
    local.tm_year = static_cast<int>(date.year) - 1900;
    // tm_mon counts from 0 and the month is passed on unchanged, so EntryDate has to count January
    // as 0 too.
    local.tm_mon = static_cast<int>(date.month);
    local.tm_mday = static_cast<int>(date.day);
    local.tm_hour = static_cast<int>(date.hour);
    local.tm_min = static_cast<int>(date.minute);
    local.tm_sec = static_cast<int>(date.second);
    // A negative value has mktime work out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    std::time_t const stamp = std::mktime(&local);
    // mktime gives -1 for a time it cannot represent; the file then keeps the time it was written.
    if (stamp == static_cast<std::time_t>(-1))
        return;
    setModificationTime(path, stamp);
}

opc::zippackage::EntryDate contentTypesDate(IPhysicalPackage& package) {
    opc::zippackage::ZipPartInfo const* info = opc::zippackage::ZipPartInfo::ofContentTypes(package);
    // static_cast checks nothing, so what is kept under "zipinfo" must be a ZipPartInfoImpl.
    return static_cast<opc::zippackage::ZipPartInfoImpl const*>(info->getExtraInfo(u"zipinfo"))->getDate();
}

} // namespace

void extract(CommandLine const& line) {
    std::string const& file = line.operands[0];
    fs::path const folder = pathOf(line.operands[1]);
    std::string current;
    std::size_t failed = 0;
    std::size_t total = 0;
    // Reports and counts a failure of the part named by current, which is captured by reference
    // and so must be set before the call.
    auto const fail = [&](std::string const& message) {
        std::cerr << "opczip: " << file << ": " << current << ": " << message << '\n';
        ++failed;
    };
    ZipPhysicalPackage zip(wide(file), false);
    IPhysicalPackage& package = zip;
    std::vector<IPhysicalPart*> parts;
    // A failure in this block concerns the whole package or folder and ends the command; one
    // inside the loop's try costs only its own part.
    try {
        package.open(Read);
        parts = package.getParts();
        fs::create_directories(folder);
    } catch (opc::Exception const& failure) {
        throw ToolError(file, "", describe(failure));
    } catch (fs::filesystem_error const& failure) {
        throw ToolError(line.operands[1], "", failure.code().message());
    }
    // Item 0 is the content types, which the part list lacks, and item i is parts[i - 1]; hence
    // the <=.
    for (std::size_t i = 0; i <= parts.size(); ++i) {
        IPhysicalPart* part = i == 0 ? nullptr : parts[i - 1];
        current = part == nullptr ? "/[Content_Types].xml" : narrow(part->getName());
        ++total;
        // Set only once createBelow has succeeded, so the handlers remove a file this run has
        // opened, and not one that was there when the creation failed.
        fs::path written;
        try {
            ExtractionTarget const target = extractionPath(current);
            fs::path const path = folder / target.relative;
            // symlink_status looks at the link itself, so a link whose target is missing also
            // counts as existing.
            if (!target.folder && fs::exists(fs::symlink_status(path)) && !line.overwrite) {
                fail("not extracted: " + textOf(path) + " exists already (--overwrite replaces it)");
                continue;
            }
            std::ofstream out = createBelow(folder, target);
            if (!target.folder) {
                written = path;
                IPhysicalInputStream& stream = part == nullptr ? *package.getContentTypeInputStream()
                                                               : *part->getInputStream();
                drain(stream, &out, "extracting " + current,
                      part == nullptr ? 0 : settingsOf(*part).getUncompressedSize());
                // Closed before the test, to bring out an error in the last buffered bytes, and
                // before restoreTime, as a later write would change the time again.
                out.close();
                if (!out)
                    throw std::runtime_error("Could not write " + textOf(path));
            }
            restoreTime(path, part != nullptr ? settingsOf(*part).getDate() : contentTypesDate(package));
        } catch (opc::Exception const& failure) {
            // A part that failed its CRC check, or could not be read, leaves no file behind.
            if (!written.empty())
                fs::remove(written);
            fail(describe(failure));
        } catch (std::exception const& failure) {
            // Unwinding has destroyed out by now, so the file is closed when it is removed.
            if (!written.empty())
                fs::remove(written);
            fail(failure.what());
        }
    }
    package.close(false);
    // The total includes the content types: 2 failures in a package of 8 listed parts read "2 of
    // 9".
    if (failed != 0)
        throw ToolError(file, "", std::to_string(failed) + " of " + std::to_string(total) + " parts not extracted");
}

} // namespace opczip
