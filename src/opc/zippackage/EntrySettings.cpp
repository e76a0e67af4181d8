/*
 * Finds a part's ZIP settings and turns them into the header fields that are known before any data
 * is written; CRC and sizes are not set here.
 */
#include <opc/zippackage/EntrySettings.h>

#include <opc/platform/ThrowIf.h>
#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

namespace {

zipio::format::DateFields dateFieldsOf(EntryDate const& date) {
    zipio::format::DateFields fields;
    fields.year = date.year;
    // Copied unchanged, so EntryDate must count months from 0 as DateFields does: toMsDos adds the
    // 1.
    fields.month = date.month;
    fields.day = date.day;
    fields.hour = date.hour;
    fields.minute = date.minute;
    fields.second = date.second;
    return fields;
}

} // namespace

ZipPartInfoImpl const& settingsOf(ZipPart& part) {
    ZipPartInfo info = part.getPartInfo();
    // The cast is unchecked: whatever is stored under this key must be a ZipPartInfoImpl.
    auto const* settings = static_cast<ZipPartInfoImpl const*>(info.getExtraInfo(u"zipinfo"));
    throwIf(settings == nullptr, messages::entryInformationMissing);
    // The part keeps its own share of the settings, so they outlive the copy.
    return *settings;
}

zipio::EntryHeader entryHeaderOf(std::string const& entryName, ZipPartInfoImpl const& settings) {
    zipio::EntryHeader header;
    header.name = entryName;
    // Level 9 gives 0x0002, level -1 gives 0; the level alone decides, whatever the method.
    header.flags = zipio::format::levelFlags(settings.getLevel());
    header.method = static_cast<std::uint16_t>(settings.getMethod());
    // For 15 March 2024, 10:30:20, the date is 15 + 32 * 3 + 512 * 44 = 0x586F and the time 10 +
    // 32 * 30 + 2048 * 10 = 0x53CA, so the stamp is 0x586F53CA.
    std::uint32_t const stamp = zipio::format::toMsDos(dateFieldsOf(settings.getDate()));
    header.modifiedDate = static_cast<std::uint16_t>(stamp >> 16);
    header.modifiedTime = static_cast<std::uint16_t>(stamp);
    header.internalAttributes = static_cast<std::uint16_t>(settings.getInternalAttributes());
    header.externalAttributes = settings.getExternalAttributes();
    header.zip64 = settings.isZip64();
    return header;
}

} // namespace opc::zippackage
