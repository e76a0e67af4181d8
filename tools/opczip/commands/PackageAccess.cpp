/*
 * Finds parts by name, copies part bytes in 64 KiB blocks and opens a package that another writer
 * may hold. drain takes one stream to its end and closes it; readEverything runs it for the
 * content-types stream and every part through ParallelParts, and gathers the results in
 * PackageTotals on the calling thread. fill goes the other way, from an input stream into a part.
 * Errors leave as exceptions, so a returned byte count is a complete one.
 */
#include "commands/PackageAccess.h"

#include "commands/ParallelParts.h"
#include "commands/Progress.h"
#include "commands/ToolError.h"
#include "names/PartNames.h"
#include "system/Interruption.h"
#include "system/Utf8.h"

#include <opc/platform/Exception.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace opczip {

namespace {
constexpr std::size_t blockSize = 1 << 16;
} // namespace

std::u16string wide(std::string const& text) { return utf16Of(text); }

std::string narrow(std::u16string const& text) { return utf8Of(text); }

bool isContentTypes(std::string const& partName) { return foldCase(partName) == "/[content_types].xml"; }

// Goes through all parts instead of stopping at the first match, since only then does a second
// entry with the same key show.
opc::interfaces::IPhysicalPart* findPart(opc::interfaces::IPhysicalPackage& package, std::u16string const& name,
                                         bool exactWins) {
    std::string const key = nameKey(narrow(name));
    std::vector<opc::interfaces::IPhysicalPart*> found;
    for (opc::interfaces::IPhysicalPart* part : package.getParts())
        if (nameKey(narrow(part->getName())) == key)
            found.push_back(part);
    if (found.size() < 2)
        return found.empty() ? nullptr : found.front();
    std::vector<std::string> names;
    for (opc::interfaces::IPhysicalPart* part : found) {
        // Compares the stored UTF-16 name itself: with /a.xml and /A.xml in the package, a request
        // for /A.xml gets the second one if exactWins, and an exception otherwise.
        if (exactWins && part->getName() == name)
            return part;
        names.push_back(narrow(part->getName()));
    }
    throw std::runtime_error(severalEntries(names));
}

std::string severalEntries(std::vector<std::string> const& names) {
    std::string text;
    for (std::string const& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return "several entries have this name, as part names are equal regardless of case (" + text +
           "): the package is damaged";
}

opc::zippackage::ZipPartInfoImpl const& settingsOf(opc::interfaces::IPhysicalPart& part) {
    opc::zippackage::ZipPartInfo const* info = opc::zippackage::ZipPartInfo::of(part);
    return *static_cast<opc::zippackage::ZipPartInfoImpl const*>(info->getExtraInfo(u"zipinfo"));
}

std::uint64_t drain(opc::interfaces::IPhysicalInputStream& stream, std::ostream* out, std::string const& label,
                    std::uint64_t total) {
    // Not zeroed: the stream writes before anything is read.
    std::unique_ptr<char[]> const buffer(new char[blockSize]);
    Progress progress(label, total);
    std::uint64_t done = 0;
    while (!stream.eof()) {
        std::int64_t const count = stream.read(buffer.get(), blockSize);
        // With a null out the bytes are read and dropped, which still brings the stream to its end
        // and its close.
        if (out != nullptr) {
            out->write(buffer.get(), count);
            if (out == &std::cout)
                checkOutput();
            else if (!*out)
                throw std::runtime_error("Could not write the output");
        }
        done += static_cast<std::uint64_t>(count);
        progress.advance(static_cast<std::uint64_t>(count));
    }
    stream.close();
    return done;
}

void readEverything(opc::interfaces::IPhysicalPackage& package, PackageTotals& totals, ParallelParts* workers) {
    std::vector<opc::interfaces::IPhysicalPart*> const parts = package.getParts();
    // Item 0 is the content-types stream, item i the part parts[i - 1]. The library lets the
    // input streams of different parts be read on different threads at once, and their names
    // be asked for meanwhile: the workers start on the parts at once, while the calling thread
    // takes the names and sizes (for the finishes, which all come after it).
    std::vector<std::string> names;
    std::optional<Progress> progress;
    // Each item has its own slot in these vectors, written by the one worker that took it and read
    // by finish only after the item is done, so they need no lock. They must not be resized while
    // workers run.
    std::vector<std::uint64_t> bytes(parts.size() + 1);
    std::vector<std::exception_ptr> failures(parts.size() + 1);
    std::vector<std::unique_ptr<std::ostringstream>> kept(parts.size() + 1);
    auto const work = [&](std::size_t i) {
        try {
            // keep is called on the workers, perhaps by several at once, so it must not change
            // shared state without a lock.
            if (totals.keep && totals.keep(i == 0 ? contentTypesName : narrow(parts[i - 1]->getName())))
                kept[i] = std::make_unique<std::ostringstream>();
            opc::interfaces::IPhysicalInputStream& stream =
                i == 0 ? *package.getContentTypeInputStream() : *parts[i - 1]->getInputStream();
            // The empty label keeps the workers' own progress silent; the one shown is advanced by
            // finish on the calling thread.
            bytes[i] = drain(stream, kept[i].get(), "", 0);
            return true;
        } catch (...) {
            // work must not throw, so the exception is stored here and finish rethrows it when the
            // item's turn comes. Returning false keeps later items from being finished.
            failures[i] = std::current_exception();
            return false;
        }
    };
    auto const finish = [&](std::size_t i) {
        // Set before the rethrow, so that the caller finds the failing part's name here.
        totals.current = names[i];
        if (failures[i])
            std::rethrow_exception(failures[i]);
        totals.bytes += bytes[i];
        if (kept[i])
            totals.kept[names[i]] = kept[i]->str();
        // The content types count in totals.bytes but neither as a part nor in the progress, whose
        // total is the sum of the parts' sizes alone.
        if (i == 0) {
            if (totals.contentTypesRead && kept[0])
                totals.contentTypesRead(totals.kept[names[0]]);
            return;
        }
        progress->advance(bytes[i]);
        ++totals.parts;
    };
    // process runs this before the first finish, which relies on it: finish indexes names and
    // dereferences progress.
    auto const meanwhile = [&] {
        names.reserve(parts.size() + 1);
        names.push_back(contentTypesName);
        std::uint64_t total = 0;
        for (opc::interfaces::IPhysicalPart* part : parts) {
            names.push_back(narrow(part->getName()));
            total += settingsOf(*part).getUncompressedSize();
        }
        progress.emplace("checking", total);
        if (totals.namesTaken)
            totals.namesTaken(names);
    };
    if (workers != nullptr)
        workers->process(parts.size() + 1, work, finish, meanwhile);
    else
        ParallelParts(1).process(parts.size() + 1, work, finish, meanwhile);
    // Reached only on success; after an exception current still holds the name.
    totals.current.clear();
}

std::uint64_t fill(std::istream& in, opc::interfaces::IPhysicalOutputStream& stream, std::uint64_t total,
                   std::string const& label) {
    std::vector<char> buffer(blockSize);
    Progress progress(label, total);
    std::uint64_t written = 0;
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount
    // decides: 100000 bytes come as 65536 and then 34464, and the loop ends after writing those.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto const count = static_cast<std::uint64_t>(in.gcount());
        if (count == 0)
            break;
        if (stream.write(buffer.data(), count) != count)
            throw std::runtime_error("Could not write the part");
        written += count;
        progress.advance(count);
    }
    // Reaching the end also stops the loop; only bad() tells a read error from it. The output
    // stream is left open for the caller to close.
    if (in.bad())
        throw std::runtime_error("Could not read the input");
    return written;
}

// Tries at least once, even with waitSeconds 0. Only the exception whose text equals
// packageBeingChanged leads to another try, after a pause of 20 ms; other failures, or that one
// past the deadline, are thrown on unchanged.
void openWaiting(opc::interfaces::IPhysicalPackage& package, opc::interfaces::OpenMode mode, double waitSeconds) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    for (;;) {
        try {
            package.open(mode);
            return;
        } catch (opc::Exception const& failure) {
            if (failure.what() != std::string(opc::zippackage::messages::packageBeingChanged) ||
                std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        Interruption::whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

opc::zippackage::CommitOptions commitOptions(bool keepBackup, bool sync) {
    opc::zippackage::CommitOptions options;
    options.syncToDisk(sync);
    // Without keepBackup the backup settings stay at the library's defaults.
    if (keepBackup) {
        options.removeBackup(false);
        options.backupCreatedFcn([](std::u16string const& path) { std::cout << "backup: " << narrow(path) << '\n'; });
    }
    return options;
}

} // namespace opczip
