/*
 * Holds the ZIP entry settings of one part behind a single pointer and works out the compression
 * type that a generic caller sees. The constructor settles what depends on other values, the ZIP64
 * flag and the need for a texts object, and the getters read the stored fields back. A copy gets a
 * field block of its own but shares the reserved texts.
 */
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <opc/zipio/ZipFormat.h>

#include <utility>

namespace opc::zippackage {

namespace {

struct ReservedTexts {
    std::u16string first;
    std::u16string second;
};

} // namespace

// Ordered so that no padding falls between the fields: a package of many parts holds one of
// these for each.
struct ZipPartInfoImpl::Fields {
    std::int32_t method;
    std::int32_t level;
    std::uint32_t crc;
    std::uint32_t internalAttributes;
    std::uint32_t externalAttributes;
    bool raw;
    bool zip64;
    bool reservedFlag;
    std::uint64_t uncompressedSize;
    std::uint64_t compressedSize;
    std::uint64_t archiveOffset;
    EntryDate date;
    // The reserved texts, held apart (and shared by copies, being never changed) only where
    // either is not empty: a part catalogued from an archive has none.
    std::shared_ptr<ReservedTexts const> reservedTexts;
};

// The initializer list follows the order of the members in Fields, not that of the parameters, so
// a member moved there must move here too. The size can raise the ZIP64 flag but not clear it:
// true stays true, and false becomes true where needsZip64 asks for it. The texts are moved from
// only after both have been tested for emptiness.
ZipPartInfoImpl::ZipPartInfoImpl(std::int32_t method, std::int32_t level, EntryDate const& date,
                                 std::uint32_t internalAttributes, std::uint32_t externalAttributes, bool raw,
                                 std::uint32_t crc, std::uint64_t uncompressedSize, bool zip64, bool reservedFlag,
                                 std::u16string reservedText1, std::u16string reservedText2,
                                 std::uint64_t compressedSize, std::uint64_t archiveOffset)
    : fields(new Fields{method, level, crc, internalAttributes, externalAttributes, raw,
                        zip64 || zipio::format::needsZip64(uncompressedSize), reservedFlag, uncompressedSize,
                        compressedSize, archiveOffset, date,
                        reservedText1.empty() && reservedText2.empty()
                            ? nullptr
                            : std::make_shared<ReservedTexts const>(
                                  ReservedTexts{std::move(reservedText1), std::move(reservedText2)})}) {}

// No move operations are declared, so moving an object copies it as well, and fields is never
// null.
ZipPartInfoImpl::ZipPartInfoImpl(ZipPartInfoImpl const& other) : fields(std::make_unique<Fields>(*other.fields)) {}

// Assigns into the existing block, so assigning an object to itself changes nothing.
ZipPartInfoImpl& ZipPartInfoImpl::operator=(ZipPartInfoImpl const& other) {
    *fields = *other.fields;
    return *this;
}

// Defined here because unique_ptr can delete Fields only where that type is complete.
ZipPartInfoImpl::~ZipPartInfoImpl() = default;

std::int32_t ZipPartInfoImpl::getMethod() const { return fields->method; }
std::int32_t ZipPartInfoImpl::getLevel() const { return fields->level; }
bool ZipPartInfoImpl::isRaw() const { return fields->raw; }
std::uint32_t ZipPartInfoImpl::getCrc() const { return fields->crc; }
std::uint64_t ZipPartInfoImpl::getUncompressedSize() const { return fields->uncompressedSize; }
std::uint64_t ZipPartInfoImpl::getCompressedSize() const { return fields->compressedSize; }
std::uint64_t ZipPartInfoImpl::getArchiveOffset() const { return fields->archiveOffset; }
bool ZipPartInfoImpl::isZip64() const { return fields->zip64; }
bool ZipPartInfoImpl::getReservedFlag() const { return fields->reservedFlag; }
// If only the second text was given, the object exists and this one is empty, the same result as
// with no object.
std::u16string ZipPartInfoImpl::getReservedText1() const {
    return fields->reservedTexts ? fields->reservedTexts->first : std::u16string();
}
std::u16string ZipPartInfoImpl::getReservedText2() const {
    return fields->reservedTexts ? fields->reservedTexts->second : std::u16string();
}
EntryDate ZipPartInfoImpl::getDate() const { return fields->date; }
std::uint32_t ZipPartInfoImpl::getInternalAttributes() const { return fields->internalAttributes; }
std::uint32_t ZipPartInfoImpl::getExternalAttributes() const { return fields->externalAttributes; }

// The method is tested first, so a stored entry gives None even when its level is fastestLevel.
interfaces::CompressionType ZipPartInfoImpl::getCompressionType() const {
    if (fields->method == zipio::format::stored || fields->level == 0)
        return interfaces::None;
    return fields->level == zipio::format::fastestLevel ? interfaces::Fast : interfaces::Normal;
}

EntryDate ZipPartInfoImpl::standardEntryDate() { return EntryDate(); }

} // namespace opc::zippackage
