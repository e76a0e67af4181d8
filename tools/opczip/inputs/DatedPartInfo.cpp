/*
 * Builds the entry settings once, in the constructor, and hands them out by key while a part is
 * created. The constructor taking a compression borrows the settings of a temporary part info and
 * delegates to the one taking a base, where the date is converted and replaces the base's own.
 */
#include "inputs/DatedPartInfo.h"

#include "system/NativeSystem.h"

#include <opc/zippackage/ZipPartInfo.h>

namespace opczip {

using opc::zippackage::EntryDate;
using opc::zippackage::ZipPartInfoImpl;

namespace {

// The calendar fields of the moment here, as the format keeps dates in local time.
EntryDate entryDateOf(std::time_t stamp) {
    std::tm const local = localTime(stamp);
    EntryDate date;
    int const year = local.tm_year + 1900;
    if (year < 1980)
        return date;
    // The year field has seven bits counted from 1980, so 2107 is its last. Months count from 0,
    // so 11 is December, and seconds are kept in steps of two, so 58 is the last.
    if (year > 2107) {
        date.year = 2107;
        date.month = 11;
        date.day = 31;
        date.hour = 23;
        date.minute = 59;
        date.second = 58;
        return date;
    }
    date.year = static_cast<std::uint32_t>(year);
    date.month = static_cast<std::uint32_t>(local.tm_mon);
    date.day = static_cast<std::uint32_t>(local.tm_mday);
    date.hour = static_cast<std::uint32_t>(local.tm_hour);
    date.minute = static_cast<std::uint32_t>(local.tm_min);
    // A leap second is kept as the last second of its minute.
    date.second = static_cast<std::uint32_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    return date;
}

} // namespace

DatedPartInfo::DatedPartInfo(ZipPartInfoImpl const& base, std::time_t date, bool zip64)
    : compression(base.getCompressionType()),
      settings(base.getMethod(), base.getLevel(), entryDateOf(date), base.getInternalAttributes(),
               base.getExternalAttributes(), false, 0, 0, zip64, false, u"", u"") {}

// The temporary part info lives until the delegated constructor returns, so its settings can be
// read there but must not be kept.
DatedPartInfo::DatedPartInfo(opc::interfaces::CompressionType compression, std::time_t date, bool zip64)
    : DatedPartInfo(*static_cast<ZipPartInfoImpl const*>(opc::zippackage::ZipPartInfo(compression).getExtraInfo(u"zipinfo")),
                    date, zip64) {}

opc::interfaces::CompressionType DatedPartInfo::getCompressionType() const { return compression; }

std::uint64_t DatedPartInfo::getGrowthHint() const { return 0; }

// The pointer leads into this object and is valid only as long as it lives.
void* DatedPartInfo::getExtraInfo(std::u16string const& key) const {
    return key == u"zipinfo" ? &settings : nullptr;
}

} // namespace opczip
