// extract: every part below a folder, on several threads; a part that cannot be extracted is
// reported, in the parts' order, and the others still are.
#include "commands/Commands.h"

#include "commands/PackageAccess.h"
#include "commands/ParallelParts.h"
#include "commands/Progress.h"
#include "commands/StandardStreamPackage.h"
#include "commands/ToolError.h"
#include "extraction/PartialFile.h"
#include "extraction/SafeExtraction.h"
#include "names/PartNames.h"
#include "system/Interruption.h"
#include "system/NativeSystem.h"

#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace opczip {

using namespace opc::interfaces;
using opc::zippackage::ZipPhysicalPackage;
namespace fs = std::filesystem;

namespace {

// The entry's date, which the format keeps in local time, as a moment; -1 when there is none.
// On the calling thread: the C library's time zone state is not the workers' to share.
std::time_t momentOf(opc::zippackage::EntryDate const& date) {
    std::tm local{};
    local.tm_year = static_cast<int>(date.year) - 1900;
    local.tm_mon = static_cast<int>(date.month);
    local.tm_mday = static_cast<int>(date.day);
    local.tm_hour = static_cast<int>(date.hour);
    local.tm_min = static_cast<int>(date.minute);
    local.tm_sec = static_cast<int>(date.second);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The date of the content types' entry, which getParts does not list. A package without one
// gets the format's first date, which no file takes: its extraction fails.
opc::zippackage::EntryDate contentTypesDate(IPhysicalPackage& package) {
    try {
        opc::zippackage::ZipPartInfo const* info = opc::zippackage::ZipPartInfo::ofContentTypes(package);
        return static_cast<opc::zippackage::ZipPartInfoImpl const*>(info->getExtraInfo(u"zipinfo"))->getDate();
    } catch (opc::Exception const&) {
        return {};
    }
}

// Parts whose files could meet: a file where another part needs a folder, or two files of one
// name but for ASCII case, which a file system that ignores case takes for one. Which of them
// is extracted first decides what happens, so such a package is extracted in order on one
// thread.
bool filesMayMeet(std::vector<std::string> const& names) {
    std::set<std::string> files;
    std::set<std::string> folders;
    for (std::string const& name : names) {
        std::string const folded = foldCase(name);
        for (std::size_t slash = folded.find('/', 1); slash != std::string::npos; slash = folded.find('/', slash + 1))
            folders.insert(folded.substr(0, slash));
        if (!folded.empty() && folded.back() != '/' && !files.insert(folded).second)
            return true;
    }
    return std::any_of(files.begin(), files.end(), [&](std::string const& file) { return folders.count(file) != 0; });
}

// Extracts one part (null: the content types) below the folder, dated modified (unless -1); the
// reason it was not, or empty. The bytes written, in written. A file is written under a
// temporary name and takes its own once complete and its CRC-32 checked, so that no cut-off
// file ever stands under a part's name.
std::string extractPart(IPhysicalPackage& package, IPhysicalPart* part, std::string const& name,
                        std::time_t modified, fs::path const& folder, bool overwrite,
                        bool showProgress, std::uint64_t& written) {
    try {
        ExtractionTarget const target = extractionPath(name);
        fs::path const path = folder / target.relative;
        if (!target.folder && fs::exists(fs::symlink_status(path)) && !overwrite)
            return "not extracted: " + textOf(path) + " exists already (--overwrite replaces it)";
        createBelow(folder, target);
        if (target.folder) {
            if (modified != static_cast<std::time_t>(-1))
                setModificationTime(path, modified);
            return "";
        }
        PartialFile file(path);
        IPhysicalInputStream& stream = part == nullptr ? *package.getContentTypeInputStream() : *part->getInputStream();
        written = drain(stream, &file.stream(), showProgress ? "extracting " + name : "",
                        part == nullptr ? 0 : settingsOf(*part).getUncompressedSize());
        file.complete(modified);
        return "";
    } catch (opc::Exception const& failure) {
        return describe(failure);
    } catch (std::exception const& failure) {
        return failure.what();
    }
}

// The declared sizes of the files that extract will write, against the space left on the
// file system of the folder (or of the nearest folder above it that exists): a package may
// declare far more than it takes, and a disk filled to the brim fails more than extract.
void requireSpace(IPhysicalPackage& package, std::vector<IPhysicalPart*> const& parts, fs::path const& folder,
                  bool overwrite) {
    std::uint64_t needed = 0;
    auto const add = [&](std::string const& name, std::uint64_t size) {
        try {
            ExtractionTarget const target = extractionPath(name);
            if (!target.folder && (overwrite || !fs::exists(fs::symlink_status(folder / target.relative))))
                needed += size;
        } catch (std::runtime_error const&) {
            // Refused later, with its reason; it writes nothing.
        }
    };
    try {
        opc::zippackage::ZipPartInfo const* info = opc::zippackage::ZipPartInfo::ofContentTypes(package);
        add(contentTypesName,
            static_cast<opc::zippackage::ZipPartInfoImpl const*>(info->getExtraInfo(u"zipinfo"))->getUncompressedSize());
    } catch (opc::Exception const&) {
        // A package without content types: that part is refused when extracted.
    }
    for (IPhysicalPart* part : parts)
        add(narrow(part->getName()), settingsOf(*part).getUncompressedSize());
    fs::path existing = fs::absolute(folder);
    while (!fs::exists(existing) && existing.has_relative_path())
        existing = existing.parent_path();
    std::uintmax_t const available = fs::space(existing).available;
    if (needed > available)
        throw std::runtime_error("not extracted: the parts take " + std::to_string(needed) + " bytes, and its file system has " +
                                 std::to_string(available) + " bytes free");
}

// Whether the name is one that PartialFile gave a file for the target of that name.
bool isPartialFileOf(std::string const& candidate, std::string const& target) {
    std::string const prefix = "." + target + ".";
    std::string const suffix = PartialFile::suffix;
    return candidate.size() == prefix.size() + 6 + suffix.size() && candidate.rfind(prefix, 0) == 0 &&
           candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The unfinished files that an extract which was killed left beside the files of these parts:
// removed, each with a word. Folders reached through a symbolic link are not looked into, as
// nothing is written there.
void removeEarlierPartialFiles(fs::path const& folder, std::vector<std::string> const& names) {
    std::map<fs::path, std::set<std::string>> targets;
    for (std::string const& name : names) {
        try {
            ExtractionTarget const target = extractionPath(name);
            if (!target.folder)
                targets[target.relative.parent_path()].insert(textOf(target.relative.filename()));
        } catch (std::runtime_error const&) {
            // Refused when it is extracted.
        }
    }
    for (auto const& [relative, files] : targets) {
        std::error_code error;
        fs::path current = folder;
        bool linked = fs::is_symlink(fs::symlink_status(current, error));
        for (fs::path const& step : relative) {
            current /= step;
            linked = linked || fs::is_symlink(fs::symlink_status(current, error));
        }
        if (linked || !fs::is_directory(fs::symlink_status(current, error)))
            continue;
        std::vector<fs::path> found;
        for (fs::directory_iterator entry(current, error), end; !error && entry != end; entry.increment(error)) {
            std::string const candidate = textOf(entry->path().filename());
            for (std::string const& file : files)
                if (isPartialFileOf(candidate, file))
                    found.push_back(entry->path());
        }
        for (fs::path const& path : found)
            if (fs::remove(path, error))
                std::cerr << "opczip: " << textOf(path) << ": removed, an unfinished file of an extract that was ended\n";
    }
}

} // namespace

void extract(CommandLine const& line) {
    Interruption::watch();
    std::string const& path = line.operands[0];
    std::string const file = StandardStreamPackage::shownName(path, Read);
    fs::path const folder = pathOf(line.operands[1]);
    // The package "-" is read from standard input.
    std::unique_ptr<StandardStreamPackage> streams;
    std::unique_ptr<ZipPhysicalPackage> zip;
    if (StandardStreamPackage::isNamedBy(path)) {
        StandardStreamPackage::refuseTerminals(Read);
        streams = std::make_unique<StandardStreamPackage>(Read);
    } else {
        zip = std::make_unique<ZipPhysicalPackage>(wide(path), false);
    }
    IPhysicalPackage& package = streams ? streams->package() : *zip;
    std::vector<IPhysicalPart*> parts;
    try {
        package.open(Read);
        parts = package.getParts();
    } catch (opc::Exception const& failure) {
        throw ToolError(file, "", describe(failure));
    }
    try {
        requireSpace(package, parts, folder, line.overwrite);
        fs::create_directories(folder);
    } catch (fs::filesystem_error const& failure) {
        throw ToolError(line.operands[1], "", failure.code().message());
    } catch (std::runtime_error const& failure) {
        throw ToolError(line.operands[1], "", failure.what());
    }
    // Item 0 is the content-types stream, item i the part parts[i - 1].
    std::vector<std::string> names{contentTypesName};
    std::uint64_t total = 0;
    for (IPhysicalPart* part : parts) {
        names.push_back(narrow(part->getName()));
        total += settingsOf(*part).getUncompressedSize();
    }
    removeEarlierPartialFiles(folder, names);
    unsigned threads = line.threads != 0 ? line.threads : ParallelParts::defaultThreads();
    if (threads > 1 && filesMayMeet(names))
        threads = 1;
    // With several threads one line shows the whole package's progress, not each part's.
    Progress progress(threads > 1 ? "extracting" : "", total);
    std::vector<std::string> problems(names.size());
    std::vector<std::uint64_t> bytes(names.size());
    std::size_t failed = 0;
    std::vector<std::time_t> moments{momentOf(contentTypesDate(package))};
    for (IPhysicalPart* part : parts)
        moments.push_back(momentOf(settingsOf(*part).getDate()));
    auto const work = [&](std::size_t i) {
        problems[i] = extractPart(package, i == 0 ? nullptr : parts[i - 1], names[i], moments[i], folder,
                                  line.overwrite, threads == 1, bytes[i]);
        return true;
    };
    auto const finish = [&](std::size_t i) {
        // The total counts the parts alone.
        if (i != 0)
            progress.advance(bytes[i]);
        if (problems[i].empty())
            return;
        std::cerr << "opczip: " << file << ": " << names[i] << ": " << problems[i] << '\n';
        ++failed;
    };
    ParallelParts::run(names.size(), threads, work, finish);
    package.close(false);
    if (failed != 0)
        throw ToolError(file, "", std::to_string(failed) + " of " + std::to_string(names.size()) +
                                      " parts not extracted");
}

} // namespace opczip
