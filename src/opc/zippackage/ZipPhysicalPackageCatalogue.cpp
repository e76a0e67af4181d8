// The part catalogue: reading the source archive's directory, listing, creating and deleting
// parts, and the content-types part.
#include <opc/zippackage/ZipPackageState.h>

#include <opc/platform/ThrowIf.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/CentralDirectory.h>
#include <opc/zipio/EntryLayout.h>
#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/PartNameMapping.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace opc::zippackage {

namespace {

// The MS-DOS directory attribute. The hidden and volume-label attributes mark files like any
// other, which other readers list and extract.
constexpr std::uint32_t directoryAttribute = 0x10;

// The record's MS-DOS date and time as the part information gives it.
EntryDate toEntryDate(std::uint16_t date, std::uint16_t time) {
    zipio::format::DateFields const fields = zipio::format::fromMsDos(date, time);
    EntryDate result;
    result.second = fields.second;
    result.minute = fields.minute;
    result.hour = fields.hour;
    result.day = fields.day;
    result.month = fields.month;
    result.year = fields.year;
    return result;
}

} // namespace

void ZipPackageState::readOriginalParts() {
    std::unique_ptr<zipio::CentralDirectory> const directory = sourceZip->readDirectory();
    if (!directory)
        failAt(ArchiveStep::ReadDirectory, sourceZip->failure(), sourceZip->systemError());
    zipio::DirectoryRecord record;
    // The entries that become parts or are kept, their names one after another in one string.
    // They are put into the catalogue in its order, each record parsed once more: inserting
    // them in the archive's order searched the whole tree for each, a cache miss at nearly
    // every step once it outgrows the caches, and left the parts scattered in memory.
    struct Catalogued {
        PartMap* catalogue;
        std::size_t record;
        std::size_t nameAt;
        std::size_t nameLength;
    };
    std::vector<Catalogued> entries;
    entries.reserve(directory->recordsAtMost());
    std::u16string names;
    {
        // Every entry, part or not, for the check that no two share bytes: entries that quote
        // one another would make the archive's parts inflate without bound. Freed before the
        // parts are made, which then take its room.
        zipio::EntryLayout layout;
        layout.reserve(directory->recordsAtMost());
        for (;;) {
            std::size_t const at = directory->position();
            zipio::CentralDirectory::Step const step = directory->next(record);
            if (step == zipio::CentralDirectory::Step::End)
                break;
            if (step == zipio::CentralDirectory::Step::Failed)
                failAt(ArchiveStep::ReadDirectory, directory->failure(), sourceZip->source().systemError());
            layout.add(record);
            if (PartMap* const catalogue = catalogueOf(record)) {
                std::size_t const nameAt = names.size();
                appendPartName(names, record.name);
                entries.push_back(Catalogued{catalogue, at, nameAt, names.size() - nameAt});
            }
        }
        zipio::Failure const layoutFailure = sourceZip->checkLayout(layout);
        if (layoutFailure != zipio::Failure::None)
            failAt(ArchiveStep::OpenSource, layoutFailure);
    }

    auto const nameOf = [&names](Catalogued const& entry) {
        return std::u16string_view(names.data() + entry.nameAt, entry.nameLength);
    };
    // Stable: of two entries with one name the later one stays later, and wins.
    std::stable_sort(entries.begin(), entries.end(), [&](Catalogued const& a, Catalogued const& b) {
        if (a.catalogue != b.catalogue)
            return std::less<PartMap*>()(a.catalogue, b.catalogue);
        return PartNameOrder()(nameOf(a), nameOf(b));
    });
    std::vector<std::unique_ptr<ZipPart>> parts;
    parts.reserve(entries.size());
    for (Catalogued const& entry : entries) {
        zipio::Failure const again = directory->recordAt(entry.record, record);
        if (again != zipio::Failure::None)
            failAt(ArchiveStep::ReadDirectory, again);
        ZipPartInfoImpl settings = settingsOf(record);
        ZipPartInfo const info(settings);
        parts.push_back(std::make_unique<ZipPart>(this, std::u16string(nameOf(entry)), std::move(record), info));
    }
    // The catalogue's nodes made after all the parts, one after another: a walk through the
    // catalogue then reads its memory in order.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        PartMap& catalogue = *entries[k].catalogue;
        auto const placed = catalogue.emplace_hint(catalogue.end(), std::u16string(nameOf(entries[k])), nullptr);
        placed->second = std::move(parts[k]);
    }
}

ZipPackageState::PartMap* ZipPackageState::catalogueOf(zipio::DirectoryRecord const& record) {
    if (!zipio::format::isSupportedMethod(record.method))
        throw ArchiveException(messages::unsupportedMethod, ArchiveFailure::UnsupportedMethod);
    std::string const& name = record.name;
    throwIf(!name.empty() && name[0] == '/', messages::entryNameWithLeadingSlash);

    if (name.compare(0, 7, "[trash]") == 0)
        return nullptr;
    // A name ending in "/" marks a folder whatever the host; the attribute only where the host
    // is MS-DOS, since other hosts may keep other bits in the low byte. An empty name is no part
    // name either.
    bool const folder = name.empty() || name.back() == '/' ||
                        (record.host() == zipio::format::msDosHost &&
                         (record.externalAttributes & directoryAttribute) != 0);
    // What the folder test skips is no part; what of it holds data is kept for the commit.
    if (folder && (mode != interfaces::ReadWrite || record.uncompressedSize == 0))
        return nullptr;
    return folder ? &skippedEntries : &originalParts;
}

ZipPartInfoImpl ZipPackageState::settingsOf(zipio::DirectoryRecord const& record) const {
    EntryDate const date = mode == interfaces::Read ? toEntryDate(record.modifiedDate, record.modifiedTime)
                                                 : ZipPartInfoImpl::standardEntryDate();
    return ZipPartInfoImpl(record.method, zipio::format::levelOfFlags(record.flags), date, record.internalAttributes,
                           record.externalAttributes, false, record.crc, record.uncompressedSize, false, false, u"",
                           u"", record.compressedSize, record.localHeaderOffset);
}

std::vector<interfaces::IPhysicalPart*> ZipPackageState::getParts() {
    std::vector<interfaces::IPhysicalPart*> parts;
    parts.reserve(originalParts.size() + changedParts.size());
    for (PartMap const* map : {&originalParts, &changedParts})
        for (auto const& [name, part] : *map)
            if (name != contentTypesPartName)
                parts.push_back(part.get());
    return parts;
}

interfaces::IPhysicalPart* ZipPackageState::createPart(std::u16string const& name,
                                                          std::u16string const& contentType,
                                                          interfaces::IPhysicalPartInfo const& info) {
    // A second part of one name would write two entries of that name into the new archive.
    throwIf(originalParts.count(name) != 0 || changedParts.count(name) != 0, messages::partAlreadyExists);
    auto* settings = static_cast<ZipPartInfoImpl*>(info.getExtraInfo(u"zipinfo"));
    ZipPartInfo const partInfo = settings != nullptr ? ZipPartInfo(*settings) : ZipPartInfo(info.getCompressionType());
    auto part = std::make_unique<ZipPart>(this, name, contentType, partInfo);
    ZipPart* const created = part.get();
    auto const replaced = deletedPlaces.find(name);
    if (replaced != deletedPlaces.end()) {
        created->takeSourcePlace(replaced->second);
        deletedPlaces.erase(replaced);
    }
    changedParts.emplace(name, std::move(part));
    hasChanges = true;
    return created;
}

void ZipPackageState::deletePart(std::u16string const& name) {
    auto const original = originalParts.find(name);
    if (original != originalParts.end()) {
        // A stream that fails to close leaves the part where it was.
        original->second->closeStreams();
        if (zipio::DirectoryRecord const* entry = original->second->getSourceEntry())
            deletedPlaces.emplace(name, entry->localHeaderOffset);
        originalParts.erase(original);
        hasChanges = true;
        return;
    }
    throwIf(changedParts.count(name) != 0, messages::changedPartCannotBeDeleted);
    fail(messages::partDoesNotExist);
}

ZipPart* ZipPackageState::getContentTypesPart() const {
    auto const original = originalParts.find(contentTypesPartName);
    if (original != originalParts.end())
        return original->second.get();
    auto const changed = changedParts.find(contentTypesPartName);
    if (changed != changedParts.end())
        return changed->second.get();
    fail(messages::contentTypesMissing);
}

bool ZipPackageState::hasContentTypeStream() const { return true; }

interfaces::IPhysicalInputStream* ZipPackageState::getContentTypeInputStream() {
    return getContentTypesPart()->getInputStream();
}

interfaces::IPhysicalOutputStream* ZipPackageState::getContentTypeOutputStream() {
    hasChanges = true;
    return getContentTypesPart()->getOutputStream();
}

} // namespace opc::zippackage
