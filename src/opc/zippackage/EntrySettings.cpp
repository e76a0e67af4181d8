#include <opc/zippackage/EntrySettings.h>

#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

namespace {

std::uint16_t levelFlags(std::int32_t level) {
    switch (level) {
    case 8:
    case 9:
        return 2;
    case 2:
        return 4;
    case 1:
        return 6;
    default:
        return 0;
    }
}

// Years before 1980 cannot be stored; two-digit years from 80 on are taken as 19xx. Fields out
// of their range spill into the next, as they always have in this format's writers.
std::uint32_t dosDateTime(EntryDate const& date) {
    std::uint32_t year = date.year;
    if (year >= 1980)
        year -= 1980;
    else if (year >= 80)
        year -= 80;
    return ((date.day + 32 * (date.month + 1) + 512 * year) << 16) | (date.second / 2 + 32 * date.minute + 2048 * date.hour);
}

} // namespace

ZipPartInfoImpl const& settingsOf(ZipPart& part) {
    ZipPartInfo info = part.getPartInfo();
    auto const* settings = static_cast<ZipPartInfoImpl const*>(info.getExtraInfo(u"zipinfo"));
    throwIf(settings == nullptr, "Could not find zip entry information");
    // The part keeps its own share of the settings, so they outlive the copy.
    return *settings;
}

zipio::EntryHeader entryHeaderOf(std::string const& entryName, ZipPartInfoImpl const& settings) {
    zipio::EntryHeader header;
    header.name = entryName;
    header.flags = levelFlags(settings.getLevel());
    header.method = static_cast<std::uint16_t>(settings.getMethod());
    std::uint32_t const stamp = dosDateTime(settings.getDate());
    header.modifiedDate = static_cast<std::uint16_t>(stamp >> 16);
    header.modifiedTime = static_cast<std::uint16_t>(stamp);
    header.internalAttributes = static_cast<std::uint16_t>(settings.getInternalAttributes());
    header.externalAttributes = settings.getExternalAttributes();
    header.zip64 = settings.isZip64();
    return header;
}

} // namespace opc::zippackage
