/*
 * Builds the ZIP entry settings of a part, from a compression type and attributes or from existing
 * settings, and hands them out by key. Both constructors make a new shared block, while copying
 * and assignment just share the pointer. The static lookups find the part information behind a
 * generic part or package by a run-time type check.
 */
#include <opc/zippackage/ZipPartInfo.h>

#include <opc/zipio/ZipFormat.h>
#include <opc/zippackage/ZipPackageState.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <utility>

namespace opc::zippackage {

namespace {

constexpr std::int32_t storedMethod = zipio::format::stored;
constexpr std::int32_t deflatedMethod = zipio::format::deflated;
constexpr std::int32_t defaultLevel = zipio::format::defaultLevel;
constexpr std::int32_t fastestLevel = zipio::format::fastestLevel;

} // namespace

// Never changed after construction: copies of a ZipPartInfo share them. Made in place in the
// shared block, since the settings have no move: a temporary would be copied once more.
struct ZipPartInfo::Fields {
    // Passes whatever follows the compression type to the matching ZipPartInfoImpl constructor: a
    // full list of values, or another ZipPartInfoImpl to copy.
    template <typename... Settings>
    Fields(interfaces::CompressionType compressionType, Settings&&... settings)
        : compressionType(compressionType), settings(std::forward<Settings>(settings)...) {}

    interfaces::CompressionType compressionType;
    ZipPartInfoImpl settings;
};

// None gives the stored method, Fast deflates at the fastest level, and the other types deflate at
// the default level. Attributes are cut to 32 bits: where unsigned long has 64, 0x100000001
// becomes 1.
ZipPartInfo::ZipPartInfo(interfaces::CompressionType compressionType, unsigned long internalAttributes,
                         unsigned long externalAttributes, bool zip64, bool reservedFlag,
                         std::u16string reservedText1, std::u16string reservedText2)
    : fields(std::make_shared<Fields>(
          compressionType, compressionType == interfaces::None ? storedMethod : deflatedMethod,
          compressionType == interfaces::Fast ? fastestLevel : defaultLevel, ZipPartInfoImpl::standardEntryDate(),
          static_cast<std::uint32_t>(internalAttributes), static_cast<std::uint32_t>(externalAttributes), false, 0, 0,
          zip64, reservedFlag, std::move(reservedText1), std::move(reservedText2))) {}

ZipPartInfo::ZipPartInfo(ZipPartInfoImpl& source) : fields(std::make_shared<Fields>(source.getCompressionType(), source)) {}

ZipPartInfo::ZipPartInfo(ZipPartInfo const& other) = default;
ZipPartInfo& ZipPartInfo::operator=(ZipPartInfo const& other) = default;
ZipPartInfo::~ZipPartInfo() = default;

interfaces::CompressionType ZipPartInfo::getCompressionType() const { return fields->compressionType; }

ZipPartInfo const* ZipPartInfo::of(interfaces::IPhysicalPart& part) {
    auto* zipPart = dynamic_cast<ZipPart*>(&part);
    return zipPart != nullptr ? &zipPart->getPartInfo() : nullptr;
}

ZipPartInfo const* ZipPartInfo::ofContentTypes(interfaces::IPhysicalPackage& package) {
    auto* zip = dynamic_cast<ZipPhysicalPackage*>(&package);
    return zip != nullptr ? &ZipPackageState::of(*zip).getContentTypesPart()->getPartInfo() : nullptr;
}

std::uint64_t ZipPartInfo::getGrowthHint() const { return 0; }

// The pointer leads into the shared block, so it lasts while some ZipPartInfo still holds that
// block; destroying or reassigning the last holder ends it. It is not const although the method
// is, because a shared_ptr does not pass its constness on. Callers must not write through it: a
// change would show in every copy that shares the block.
void* ZipPartInfo::getExtraInfo(std::u16string const& key) const {
    return key == u"zipinfo" ? &fields->settings : nullptr;
}

} // namespace opc::zippackage
