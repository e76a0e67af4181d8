#pragma once
// The part information that put hands createPart, so that the entry carries the date of the
// part's source: the method, level and attributes of a base (a new part's compression, or the
// part it replaces), the date, and whether the entry gets zip64 fields, under the key "zipinfo"
// as the package reads it. Only read during createPart; one thread.
#include <opc/interfaces/IPhysicalPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <ctime>

namespace opczip {

class DatedPartInfo : public opc::interfaces::IPhysicalPartInfo {
public:
    // Dates before 1980 or after 2107, which an entry cannot hold, become the nearest it can.
    DatedPartInfo(opc::interfaces::CompressionType compression, std::time_t date, bool zip64);
    DatedPartInfo(opc::zippackage::ZipPartInfoImpl const& replaced, std::time_t date, bool zip64);

    opc::interfaces::CompressionType getCompressionType() const override;
    std::uint64_t getGrowthHint() const override;
    void* getExtraInfo(std::u16string const& key) const override;

private:
    opc::interfaces::CompressionType compression;
    mutable opc::zippackage::ZipPartInfoImpl settings;
};

} // namespace opczip
