// The part catalogue: reading the source archive's directory, listing, creating and deleting
// parts, and the content-types part.
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <opc/platform/Exception.h>
#include <opc/zippackage/PartNameMapping.h>
#include <opc/zippackage/Zip64ExtraField.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace opc::zippackage {

namespace {

constexpr std::size_t nameBufferSize = 1024;
constexpr std::size_t extraBufferSize = 1024;
constexpr std::uint64_t fourGibibytes = 0xFFFFFFFFu;
constexpr unsigned long msDosHost = 0;
// Hidden, volume label and directory: attributes of entries that are no parts.
constexpr unsigned long folderAttributes = 0x1A;
constexpr unsigned long encryptedFlag = 0x1;

std::int32_t levelFromFlags(unsigned long flag) {
    switch (flag & 6) {
    case 2:
        return 9;
    case 4:
        return 2;
    case 6:
        return 1;
    default:
        return 6;
    }
}

tm_zip toEntryDate(tm_unz const& date) {
    tm_zip result{};
    result.tm_sec = date.tm_sec;
    result.tm_min = date.tm_min;
    result.tm_hour = date.tm_hour;
    result.tm_mday = date.tm_mday;
    result.tm_mon = date.tm_mon;
    result.tm_year = date.tm_year;
    return result;
}

} // namespace

void ZipPhysicalPackage::readOriginalParts() {
    // One pair of buffers for the whole directory; they only grow, for a longer name or field.
    std::vector<char> name(nameBufferSize, '\0');
    std::string extra(extraBufferSize, '\0');
    int status = unzGoToFirstFile(sourceZip);
    for (;;) {
        throwIf(status != UNZ_OK, "Could not seek to zip entry");
        catalogueCurrentEntry(name, extra);
        status = unzGoToNextFile(sourceZip);
        if (status == UNZ_END_OF_LIST_OF_FILE)
            return;
    }
}

void ZipPhysicalPackage::catalogueCurrentEntry(std::vector<char>& name, std::string& extra) {
    unz_file_info64 info{};
    auto const readInfo = [&] {
        throwIf(unzGetCurrentFileInfo64(sourceZip, &info, name.data(), name.size(), extra.data(), extra.size(),
                                        nullptr, 0) != UNZ_OK,
                "Could not get zip entry information");
    };
    readInfo();
    if (info.size_filename >= name.size() || info.size_file_extra > extra.size()) {
        // A long name is a valid name: read it whole rather than catalogue a truncated one.
        name.assign(std::max<std::size_t>(name.size(), info.size_filename + 1), '\0');
        extra.assign(std::max<std::size_t>(extra.size(), info.size_file_extra), '\0');
        readInfo();
    }
    throwIf((info.compression_method & ~8ul) != 0, "Unsupported compression method");
    throwIf(name[0] == '/', "Zip entry names should not begin with a forward slash [M3.4]");

    unsigned long const host = (info.version >> 8) & 0xFF;
    bool const folder = host == msDosHost
                            ? (info.external_fa & folderAttributes) != 0
                            : info.size_filename == 0 || name[info.size_filename - 1] == '/';
    if (folder)
        return;
    std::string const entryName(name.data());
    if (entryName.compare(0, 7, "[trash]") == 0)
        return;

    SourceEntry entry{};
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    if (minizipIgnoresZip64Extra() && info.size_file_extra > 0) {
        Zip64Fields const fields = readZip64Fields(std::string(extra.data(), info.size_file_extra),
                                                   info.uncompressed_size, info.compressed_size);
        // minizip would seek to the wrong place for such an entry, or stop reading it early.
        throwIf(fields.offsetDeferred, "Zip entries stored beyond the first 4 GiB of an archive are not supported");
        throwIf(fields.uncompressedSize >= fourGibibytes || fields.compressedSize >= fourGibibytes,
                "Zip entries of 4 GiB or more are not supported");
        entry.sizesDeferred =
            fields.uncompressedSize != info.uncompressed_size || fields.compressedSize != info.compressed_size;
        entry.compressedSize = fields.compressedSize;
        entry.uncompressedSize = fields.uncompressedSize;
    }
    tm_zip const date = mode == interfaces::Read ? toEntryDate(info.tmu_date) : ZipPartInfoImpl::standardEntryDate();
    ZipPartInfoImpl settings(static_cast<std::int32_t>(info.compression_method), levelFromFlags(info.flag), date,
                             static_cast<std::uint32_t>(info.internal_fa), static_cast<std::uint32_t>(info.external_fa),
                             false, static_cast<std::uint32_t>(info.crc), entry.uncompressedSize, false, false,
                             u"", u"");
    throwIf(unzGetFilePos64(sourceZip, &entry.position) != UNZ_OK, "Could not get zip entry information");
    entry.crc = static_cast<std::uint32_t>(info.crc);
    entry.encrypted = (info.flag & encryptedFlag) != 0;

    std::u16string const partName = toPartName(entryName);
    auto part = std::make_unique<ZipPart>(this, partName, u"", ZipPartInfo(settings));
    part->setSourceEntry(entry);
    // Of two entries with one name, the later one wins.
    ZipPart*& slot = originalParts[partName];
    delete slot;
    slot = part.release();
}

std::vector<interfaces::IPhysicalPart*> ZipPhysicalPackage::getParts() {
    std::vector<interfaces::IPhysicalPart*> parts;
    parts.reserve(originalParts.size() + changedParts.size());
    for (PartMap const* map : {&originalParts, &changedParts})
        for (auto const& [name, part] : *map)
            if (name != contentTypesPartName)
                parts.push_back(part);
    return parts;
}

interfaces::IPhysicalPart* ZipPhysicalPackage::createPart(std::u16string const& name,
                                                          std::u16string const& contentType,
                                                          interfaces::IPhysicalPartInfo const& info) {
    // A second part of one name would write two entries of that name into the new archive.
    throwIf(originalParts.count(name) != 0 || changedParts.count(name) != 0, "Part already exists");
    auto* settings = static_cast<ZipPartInfoImpl*>(info.getExtraInfo(u"zipinfo"));
    ZipPartInfo const partInfo = settings != nullptr ? ZipPartInfo(*settings) : ZipPartInfo(info.getCompressionType());
    auto part = std::make_unique<ZipPart>(this, name, contentType, partInfo);
    changedParts.emplace(name, part.get());
    hasChanges = true;
    return part.release(); // owned by the catalogue from here on
}

void ZipPhysicalPackage::deletePart(std::u16string const& name) {
    auto const original = originalParts.find(name);
    if (original != originalParts.end()) {
        std::unique_ptr<ZipPart> part(original->second);
        originalParts.erase(original);
        part->closeStreams();
        hasChanges = true;
        return;
    }
    throwIf(changedParts.count(name) != 0,
            "A part cannot be deleted if it has just been created or modified. Package must be closed first.");
    throwIf(true, "Part does not exist");
}

ZipPart* ZipPhysicalPackage::getContentTypesPart() const {
    auto const original = originalParts.find(contentTypesPartName);
    if (original != originalParts.end())
        return original->second;
    auto const changed = changedParts.find(contentTypesPartName);
    if (changed != changedParts.end())
        return changed->second;
    throwIf(true, "Content types stream does not exist");
    return nullptr;
}

bool ZipPhysicalPackage::hasContentTypeStream() const { return true; }

interfaces::IPhysicalInputStream* ZipPhysicalPackage::getContentTypeInputStream() {
    return getContentTypesPart()->getInputStream();
}

interfaces::IPhysicalOutputStream* ZipPhysicalPackage::getContentTypeOutputStream() {
    hasChanges = true;
    return getContentTypesPart()->getOutputStream();
}

} // namespace opc::zippackage
