#include "commands/Commands.h"

#include "commands/Leftovers.h"
#include "commands/Listing.h"
#include "commands/PackageAccess.h"
#include "commands/ParallelParts.h"
#include "commands/StandardStreamPackage.h"
#include "commands/ToolError.h"
#include "contenttypes/ContentTypeRegistration.h"
#include "contenttypes/Relationships.h"
#include "inputs/DatedPartInfo.h"
#include "inputs/FolderWalk.h"
#include "inputs/PartInput.h"
#include "names/PartNameForm.h"
#include "names/PartNames.h"
#include "system/Interruption.h"
#include "system/NativeSystem.h"

#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace opczip {

using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPartInfoImpl;
using opc::zippackage::ZipPhysicalPackage;
namespace fs = std::filesystem;

namespace {

std::string const defaultContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "</Types>";

// Runs a command's work on one package; every failure is told with the package's name and the
// part that was being worked on.
void onPackage(std::string const& file, std::string& part, std::function<void()> const& work) {
    try {
        work();
    } catch (opc::Exception const& failure) {
        throw ToolError(file, part, describe(failure));
    } catch (fs::filesystem_error const& failure) {
        throw ToolError(file, part, failure.code().message());
    } catch (ToolError const&) {
        throw;
    } catch (OutputError const&) {
        throw;
    } catch (std::runtime_error const& failure) {
        throw ToolError(file, part, failure.what());
    }
}

// Opens the package on file in the mode (with the commit options, if any), runs the action on
// it and closes it, committing what the action changed; failures are told as onPackage tells
// them, naming the part left in `part` (the close's failure too).
// The package "-" is on the standard streams: no other writer, backup or file beside it, so
// nothing of it is guarded, and an interruption removes nothing of it.
void withPackage(std::string const& file, OpenMode mode, std::optional<opc::zippackage::CommitOptions> const& options,
                 double waitSeconds, std::string& part, std::function<void(IPhysicalPackage&)> const& action) {
    if (StandardStreamPackage::isNamedBy(file)) {
        onPackage(StandardStreamPackage::shownName(file, mode), part, [&] {
            StandardStreamPackage::refuseTerminals(mode);
            StandardStreamPackage streams(mode);
            IPhysicalPackage& package = streams.package();
            package.open(mode);
            action(package);
            package.close(false);
            streams.finish();
        });
        return;
    }
    onPackage(file, part, [&] {
        if (mode != Read)
            Interruption::guardPackage(file);
        ZipPhysicalPackage zip(wide(file), false);
        if (options)
            zip.setCommitOptions(*options);
        IPhysicalPackage& package = zip;
        openWaiting(package, mode, waitSeconds);
        if (mode != Read)
            Interruption::packageOpened();
        action(package);
        std::optional<Interruption::Commit> committing;
        if (mode != Read)
            committing.emplace();
        package.close(false);
    });
}

// A package created where none was: once open, the path must still be free. One that another
// process created before the open would otherwise be replaced; one created after it makes the
// commit fail, since a new package never takes the place of a file.
void requireStillMissing(std::string const& file) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(pathOf(file), error)))
        throw ToolError(file, "", "another process created the package meanwhile; it is left as it is");
}

void requireFile(std::string const& file) {
    std::error_code error;
    if (!StandardStreamPackage::isNamedBy(file) && fs::is_directory(pathOf(file), error))
        throw ToolError(file, "", "a folder, not a package: Is a directory");
}

// A new package is made in a folder that exists; the library would only say that it could not
// create its temporary file there.
void requireFolderOf(std::string const& file) {
    fs::path const folder = pathOf(file).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error))
        throw ToolError(file, "", "no such folder: " + textOf(folder));
}

void writeString(IPhysicalOutputStream& stream, std::string const& bytes) {
    if (stream.write(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("Could not write the part");
    stream.close();
}

// Writes the content types. A package's own is replaced by an entry dated now, as a part that
// put writes is dated with its source; a new package's is the one the library made.
void writeContentTypes(IPhysicalPackage& package, std::string const& document, bool ownEntry) {
    if (ownEntry) {
        auto const* settings = static_cast<ZipPartInfoImpl const*>(
            ZipPartInfo::ofContentTypes(package)->getExtraInfo(u"zipinfo"));
        DatedPartInfo const info(*settings, std::time(nullptr), false);
        std::u16string const name = wide(contentTypesName);
        package.deletePart(name);
        writeString(*package.createPart(name, u"", info)->getOutputStream(), document);
        return;
    }
    writeString(*package.getContentTypeOutputStream(), document);
}

// A package on the standard streams has no backup: --keep-backup would promise one.
void refuseBackupOnStandardStreams(CommandLine const& line) {
    if (line.keepBackup)
        throw UsageError("--keep-backup: a package written to standard output has no backup", line.command);
}

// One part to put: its name and where its bytes come from ("-": standard input).
struct Item {
    std::string part;
    std::string file;
};

std::vector<Item> itemsOf(CommandLine const& line) {
    std::vector<Item> items;
    std::vector<std::string> const& operands = line.operands;
    if (line.fromFolder) {
        std::string prefix = operands.size() > 1 ? operands[1] : "/";
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        for (FolderFile const& found : walkFolder(*line.fromFolder, line.excludes))
            items.push_back({prefix + found.name, found.path});
        if (items.empty())
            throw ToolError(*line.fromFolder, "", "the folder holds no file");
        return items;
    }
    // PART FILE, else PART=FILE...; "-" names standard input. A part name that holds "=" is
    // given in the form PART FILE.
    if (operands.size() == 3 && operands[2].find('=') == std::string::npos) {
        items.push_back({operands[1], operands[2]});
        return items;
    }
    bool const pairs = std::all_of(operands.begin() + 1, operands.end(),
                                   [](std::string const& operand) { return operand.find('=') != std::string::npos; });
    if (!pairs)
        throw UsageError(operands.size() == 2 ? "put needs the FILE that becomes " + operands[1] +
                                                    " (- for standard input)"
                                              : "put takes PART FILE or PART=FILE...",
                         "put");
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::size_t const split = operands[i].find('=');
        if (split + 1 == operands[i].size())
            throw UsageError("no file after = in " + operands[i], "put");
        items.push_back({operands[i].substr(0, split), operands[i].substr(split + 1)});
    }
    return items;
}

// Checks every name before anything is written: the rules, no name twice, no part under another.
void checkItems(std::string const& file, std::vector<Item> const& items, IPhysicalPackage* package) {
    std::vector<std::string> held;
    std::map<std::string, std::vector<std::string>> heldByKey;
    if (package != nullptr)
        for (IPhysicalPart* part : package->getParts()) {
            held.push_back(narrow(part->getName()));
            heldByKey[nameKey(held.back())].push_back(held.back());
        }
    PartNames existing(held);
    PartNames added({});
    bool stdinUsed = false;
    for (Item const& item : items) {
        if (PartInput::isStandardInput(item.file)) {
            if (stdinUsed)
                throw ToolError(file, item.part, "only one part can come from standard input");
            stdinUsed = true;
        }
        if (isContentTypes(item.part)) {
            if (!added.find(item.part).empty())
                throw ToolError(file, item.part, "the part is named twice");
            added.add(item.part);
            continue;
        }
        std::string const problem = partNameProblem(storedForm(item.part));
        if (!problem.empty())
            throw ToolError(file, item.part, "not a valid part name: " + problem);
        if (!added.find(item.part).empty())
            throw ToolError(file, item.part, "the part is named twice");
        auto const same = heldByKey.find(nameKey(item.part));
        if (same != heldByKey.end() && same->second.size() > 1)
            throw ToolError(file, item.part, severalEntries(same->second));
        std::string clash = existing.find(item.part).empty() ? existing.clash(item.part) : "";
        if (clash.empty())
            clash = added.clash(item.part);
        if (!clash.empty())
            throw ToolError(file, item.part, "not a valid part name: " + clash);
        added.add(item.part);
    }
}

// The parts a package holds, by their names folded to one case (as part names compare).
using PartsByName = std::map<std::string, IPhysicalPart*>;

PartsByName partsByName(IPhysicalPackage& package) {
    PartsByName parts;
    for (IPhysicalPart* part : package.getParts())
        parts[nameKey(narrow(part->getName()))] = part;
    return parts;
}

IPhysicalOutputStream& outputFor(IPhysicalPackage& package, PartsByName const& held, Item const& item,
                                 CommandLine const& line, PartInput const& input, bool exists) {
    if (isContentTypes(item.part) && !exists)
        return *package.getContentTypeOutputStream();
    if (isContentTypes(item.part)) {
        // Replaced as any part is, dated with its source.
        auto const* settings = static_cast<ZipPartInfoImpl const*>(
            ZipPartInfo::ofContentTypes(package)->getExtraInfo(u"zipinfo"));
        DatedPartInfo const info(*settings, input.date(), input.needsZip64());
        package.deletePart(wide(contentTypesName));
        return *package.createPart(wide(contentTypesName), u"", info)->getOutputStream();
    }
    auto const found = held.find(nameKey(item.part));
    if (found != held.end()) {
        // The part is replaced, under its name as the package holds it, so that its entry takes
        // the date of its source, and the compression asked for if another.
        IPhysicalPart* part = found->second;
        CompressionType const current = ZipPartInfo::of(*part)->getCompressionType();
        bool const recompress = line.compression && *line.compression != current;
        DatedPartInfo const info = recompress ? DatedPartInfo(*line.compression, input.date(), input.needsZip64())
                                              : DatedPartInfo(settingsOf(*part), input.date(), input.needsZip64());
        std::u16string const name = part->getName();
        package.deletePart(name);
        return *package.createPart(name, u"", info)->getOutputStream();
    }
    DatedPartInfo const info(line.compression.value_or(Normal), input.date(), input.needsZip64());
    return *package.createPart(wide(storedForm(item.part)), u"", info)->getOutputStream();
}

std::string joined(std::vector<std::string> const& names) {
    std::string text;
    for (std::string const& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::vector<std::string> partNames(IPhysicalPackage& package) {
    std::vector<std::string> names;
    for (IPhysicalPart* part : package.getParts())
        names.push_back(narrow(part->getName()));
    return names;
}

// The parts' names as they compare (regardless of ASCII case).
std::set<std::string> nameKeys(std::vector<std::string> const& names) {
    std::set<std::string> keys;
    for (std::string const& name : names)
        keys.insert(nameKey(name));
    return keys;
}

// Two entries for one part make readers refuse a package, or take one of them for the other.
void refuseNamesEqualButForCase(std::vector<std::string> const& partNames, std::string const& file) {
    std::map<std::string, std::vector<std::string>> byKey;
    for (std::string const& name : partNames)
        byKey[nameKey(name)].push_back(name);
    for (auto const& [key, names] : byKey)
        if (names.size() > 1)
            throw ToolError(file, "", "two entries name one part, as part names are equal regardless of case: " +
                                          joined(names));
}

// A part with no content type makes readers refuse the package.
void refuseUntypedParts(std::vector<std::string> const& partNames, std::string const& file, ContentTypes const& types) {
    std::vector<std::string> untyped;
    for (std::string const& name : partNames)
        if (!types.typeOf(name))
            untyped.push_back(name);
    if (!untyped.empty())
        throw ToolError(file, "", "no content type is given for " + joined(untyped));
}

// The relationships (their documents by the relationships part's name) whose internal target
// names no part of the package (held: the parts' name keys), or one that rm removes: a warning
// for each, naming the relationships part.
void warnAboutTargets(std::set<std::string> const& held, std::string const& file,
                      std::map<std::string, std::string> const& documents, std::set<std::string> const& removed) {
    for (auto const& [name, document] : documents) {
        if (removed.count(nameKey(name)) != 0)
            continue;
        std::vector<Relationship> relationships;
        try {
            relationships = internalRelationships(name, document);
        } catch (std::runtime_error const& failure) {
            std::cerr << "opczip: " << file << ": " << name << ": warning: the relationships cannot be read: "
                      << failure.what() << '\n';
            continue;
        }
        for (Relationship const& relationship : relationships) {
            std::string const key = nameKey(relationship.target);
            if (removed.count(key) != 0)
                std::cerr << "opczip: " << file << ": " << name << ": warning: the relationship " << relationship.id
                          << " targets " << relationship.target << ", which rm removes\n";
            else if (removed.empty() && held.count(key) == 0 && !isContentTypes(relationship.target))
                std::cerr << "opczip: " << file << ": " << name << ": warning: the relationship " << relationship.id
                          << " targets " << relationship.target << ", which the package does not hold\n";
        }
    }
}

} // namespace

void list(CommandLine const& line) {
    std::string const& file = line.operands[0];
    // A copy of a pipe in the scratch folder goes when the command is interrupted.
    if (StandardStreamPackage::isNamedBy(file))
        Interruption::watch();
    std::string part;
    requireFile(file);
    withPackage(file, Read, std::nullopt, 0, part, [&](IPhysicalPackage& package) {
        printListing(package, line, StandardStreamPackage::shownName(file, Read));
    });
}

void cat(CommandLine const& line) {
    std::string const& file = line.operands[0];
    // A copy of a pipe in the scratch folder goes when the command is interrupted.
    if (StandardStreamPackage::isNamedBy(file))
        Interruption::watch();
    std::string part = line.operands[1];
    requireFile(file);
    withPackage(file, Read, std::nullopt, 0, part, [&](IPhysicalPackage& package) {
        if (isContentTypes(part)) {
            drain(*package.getContentTypeInputStream(), &std::cout, "", 0);
        } else {
            IPhysicalPart* found = findPart(package, wide(part));
            if (found == nullptr)
                throw std::runtime_error("Part does not exist");
            drain(*found->getInputStream(), &std::cout, "reading " + part, settingsOf(*found).getUncompressedSize());
        }
        checkOutput();
    });
}

void put(CommandLine const& line) {
    Interruption::watch();
    std::string const& path = line.operands[0];
    bool const streamed = StandardStreamPackage::isNamedBy(path);
    std::string const file = StandardStreamPackage::shownName(path, ReadWrite);
    std::string part;
    requireFile(path);
    if (streamed)
        refuseBackupOnStandardStreams(line);
    std::vector<Item> items = itemsOf(line);
    if (streamed)
        for (Item const& item : items)
            if (PartInput::isStandardInput(item.file))
                throw UsageError("the package comes from standard input (-), so " + item.part +
                                     " cannot come from it too: give its FILE",
                                 "put");
    // The content types and the package's relationships first, where readers that stream a
    // package look for them.
    auto const rank = [](Item const& item) { return isContentTypes(item.part) ? 0 : foldCase(item.part) == "/_rels/.rels" ? 1 : 2; };
    std::stable_sort(items.begin(), items.end(), [&](Item const& a, Item const& b) { return rank(a) < rank(b); });
    std::error_code unknown;
    bool const exists = streamed || fs::exists(pathOf(path), unknown) || unknown;
    if (!exists) {
        requireFolderOf(path);
        refuseLeftovers(path);
    }
    withPackage(path, exists ? ReadWrite : Write, commitOptions(line.keepBackup, !line.noSync), line.waitSeconds, part,
                [&](IPhysicalPackage& package) {
        if (!exists)
            requireStillMissing(path);
        checkItems(file, items, &package);
        // Each item names another part (checked above), so a part replaced below is not looked
        // up again.
        PartsByName const held = partsByName(package);
        bool const newContentTypes = std::any_of(items.begin(), items.end(), [](Item const& item) {
            return isContentTypes(item.part);
        });
        // A new package gets the content types that new gives it, unless one is put; new parts,
        // and every part when a type is given, are registered in them.
        std::vector<PutPart> parts;
        for (Item const& item : items)
            parts.push_back({item.part, held.count(nameKey(item.part)) != 0});
        bool const registering = line.contentType || std::any_of(parts.begin(), parts.end(), [](PutPart const& each) {
            return !each.held;
        });
        if (!newContentTypes && (registering || !exists)) {
            ContentTypes types = exists ? readContentTypes(package, file) : ContentTypes(defaultContentTypes);
            if (registerContentTypes(types, file, parts, line.contentType) || !exists)
                writeContentTypes(package, types.document(), exists);
        }
        for (Item const& item : items) {
            part = item.part;
            PartInput input(item.file, item.part);
            IPhysicalOutputStream& stream = outputFor(package, held, item, line, input, exists);
            input.copyTo(stream, "writing " + item.part);
            stream.close();
        }
        part.clear();
    });
    // Only a name that the tool had to encode is warned about: one given in ASCII is stored as
    // it was given.
    for (Item const& item : items)
        if (std::any_of(item.part.begin(), item.part.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            std::cerr << "opczip: " << file << ": " << storedForm(item.part)
                      << ": warning: a part name beyond ASCII, stored percent-encoded; Office may not open the package\n";
}

void removeParts(CommandLine const& line) {
    Interruption::watch();
    std::string const& path = line.operands[0];
    std::string const file = StandardStreamPackage::shownName(path, ReadWrite);
    std::string part;
    requireFile(path);
    if (StandardStreamPackage::isNamedBy(path))
        refuseBackupOnStandardStreams(line);
    withPackage(path, ReadWrite, commitOptions(line.keepBackup, !line.noSync), line.waitSeconds, part,
                [&](IPhysicalPackage& package) {
        ContentTypes types = readContentTypes(package, file);
        bool typesChanged = false;
        std::vector<IPhysicalPart*> removing;
        std::set<std::string> removed;
        for (std::size_t i = 1; i < line.operands.size(); ++i) {
            part = line.operands[i];
            if (isContentTypes(part))
                throw std::runtime_error("the content-types part cannot be removed: a package needs it");
            IPhysicalPart* found = findPart(package, wide(part), true);
            if (found == nullptr)
                throw std::runtime_error("Part does not exist");
            removing.push_back(found);
            removed.insert(nameKey(narrow(found->getName())));
        }
        part.clear();
        std::map<std::string, std::string> relationships;
        for (IPhysicalPart* each : package.getParts()) {
            std::string const name = narrow(each->getName());
            if (!isRelationshipsPart(name) || removed.count(nameKey(name)) != 0)
                continue;
            part = name;
            std::ostringstream document;
            drain(*each->getInputStream(), &document, "", 0);
            relationships[name] = document.str();
        }
        part.clear();
        warnAboutTargets(nameKeys(partNames(package)), file, relationships, removed);
        for (IPhysicalPart* found : removing) {
            part = narrow(found->getName());
            typesChanged = types.removeOverride(part) || typesChanged;
            package.deletePart(found->getName());
        }
        part.clear();
        if (typesChanged)
            writeContentTypes(package, types.document(), true);
    });
}

void createPackage(CommandLine const& line) {
    Interruption::watch();
    std::string const& file = line.operands[0];
    std::string part;
    if (StandardStreamPackage::isNamedBy(file)) {
        withPackage(file, Write, std::nullopt, 0, part, [&](IPhysicalPackage& package) {
            writeString(*package.getContentTypeOutputStream(), defaultContentTypes);
        });
        return;
    }
    if (fs::exists(fs::symlink_status(pathOf(file))))
        throw ToolError(file, "", "the package exists already");
    requireFolderOf(file);
    refuseLeftovers(file);
    withPackage(file, Write, std::nullopt, line.waitSeconds, part, [&](IPhysicalPackage& package) {
        requireStillMissing(file);
        writeString(*package.getContentTypeOutputStream(), defaultContentTypes);
    });
}

void check(CommandLine const& line) {
    std::string const& path = line.operands[0];
    // A copy of a pipe in the scratch folder goes when the command is interrupted.
    if (StandardStreamPackage::isNamedBy(path))
        Interruption::watch();
    std::string const file = StandardStreamPackage::shownName(path, Read);
    requireFile(path);
    PackageTotals totals;
    unsigned const threads = line.threads != 0 ? line.threads : ParallelParts::defaultThreads();
    // Started before the package opens, so that the workers are ready when its parts are.
    ParallelParts workers(threads);
    totals.keep = [](std::string const& name) { return isContentTypes(name) || isRelationshipsPart(name); };
    withPackage(path, Read, std::nullopt, 0, totals.current, [&](IPhysicalPackage& package) {
        // The checks of the names run while the parts are read, on the thread that would
        // otherwise wait for them; each failure is told where it was told when the checks ran
        // around the reading: the names' before any part's read, the content types' after all.
        std::vector<std::string> parts;
        std::set<std::string> held;
        std::exception_ptr untyped;
        totals.namesTaken = [&](std::vector<std::string> const& names) {
            parts.assign(names.begin() + 1, names.end());
            refuseNamesEqualButForCase(parts, file);
            held = nameKeys(parts);
        };
        totals.contentTypesRead = [&](std::string const& document) {
            try {
                refuseUntypedParts(parts, file, contentTypesOf(document, file));
            } catch (...) {
                untyped = std::current_exception();
            }
        };
        readEverything(package, totals, &workers);
        // The workers end while the package closes.
        workers.dismiss();
        if (untyped)
            std::rethrow_exception(untyped);
        totals.kept.erase(contentTypesName);
        warnAboutTargets(held, file, totals.kept, {});
    });
    std::cout << "ok: " << totals.parts << " parts, " << totals.bytes << " bytes\n";
    checkOutput();
}

namespace {

// One package of a diff, open for reading, and its parts by name.
struct DiffSide {
    std::string file;
    std::unique_ptr<ZipPhysicalPackage> zip;
    std::map<std::string, IPhysicalPart*> parts;
};

// Runs work on one side; a failure names that side's package and the part.
void onSide(DiffSide& side, std::string const& name, std::function<void()> const& work) {
    std::string part = name;
    onPackage(side.file, part, work);
}

void openSide(DiffSide& side, std::string const& file) {
    side.file = file;
    requireFile(file);
    onSide(side, "", [&] {
        side.zip = std::make_unique<ZipPhysicalPackage>(wide(file), false);
        IPhysicalPackage& package = *side.zip;
        package.open(Read);
        for (IPhysicalPart* each : package.getParts())
            side.parts[narrow(each->getName())] = each;
    });
}

IPhysicalInputStream* openStream(DiffSide& side, std::string const& name) {
    IPhysicalInputStream* stream = nullptr;
    onSide(side, name, [&] {
        IPhysicalPackage& package = *side.zip;
        stream = name == contentTypesName ? package.getContentTypeInputStream() : side.parts.at(name)->getInputStream();
    });
    return stream;
}

// The part's bytes in both packages, read side by side in pieces; false at the first piece that
// differs. Read to the end, both streams are closed, which checks their CRC-32.
bool sameBytes(DiffSide (&sides)[2], std::string const& name) {
    IPhysicalInputStream* streams[2] = {openStream(sides[0], name), openStream(sides[1], name)};
    std::vector<char> buffers[2]{std::vector<char>(1 << 16), std::vector<char>(1 << 16)};
    for (;;) {
        std::int64_t counts[2] = {};
        for (int k = 0; k < 2; ++k)
            onSide(sides[k], name, [&] { counts[k] = streams[k]->read(buffers[k].data(), buffers[k].size()); });
        if (counts[0] != counts[1] || !std::equal(buffers[0].begin(), buffers[0].begin() + counts[0], buffers[1].begin()))
            return false;
        if (counts[0] == 0)
            break;
    }
    for (int k = 0; k < 2; ++k)
        onSide(sides[k], name, [&] { streams[k]->close(); });
    return true;
}

// What the directories say already: parts of another size or CRC-32 differ.
bool sameSizeAndCrc(DiffSide const (&sides)[2], std::string const& name) {
    if (name == contentTypesName)
        return true;
    ZipPartInfoImpl const& a = settingsOf(*sides[0].parts.at(name));
    ZipPartInfoImpl const& b = settingsOf(*sides[1].parts.at(name));
    return a.getCrc() == b.getCrc() && a.getUncompressedSize() == b.getUncompressedSize();
}

std::vector<std::string> onlyIn(DiffSide const& side, DiffSide const& other) {
    std::vector<std::string> names;
    for (auto const& [name, part] : side.parts)
        if (other.parts.count(name) == 0)
            names.push_back(name);
    return names;
}

// The content types first, then the parts both packages hold.
std::vector<std::string> commonParts(DiffSide const (&sides)[2]) {
    std::vector<std::string> names{contentTypesName};
    for (auto const& [name, part] : sides[0].parts)
        if (sides[1].parts.count(name) != 0)
            names.push_back(name);
    return names;
}

} // namespace

bool diff(CommandLine const& line) {
    DiffSide sides[2];
    for (std::size_t k = 0; k < 2; ++k)
        openSide(sides[k], line.operands[k]);
    bool same = true;
    auto const report = [&](std::string const& what, std::string const& name) {
        std::cout << what << name << '\n';
        same = false;
    };
    for (int k = 0; k < 2; ++k)
        for (std::string const& name : onlyIn(sides[k], sides[1 - k]))
            report("only in " + sides[k].file + ": ", name);
    // Equal CRC-32 and size: the bytes decide.
    for (std::string const& name : commonParts(sides))
        if (!sameSizeAndCrc(sides, name) || !sameBytes(sides, name))
            report("differs: ", name);
    checkOutput();
    return same;
}

} // namespace opczip
