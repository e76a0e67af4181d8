/*
 * Fixes a part's entry settings at construction and derives from them the zip64 flag and the
 * compression type shown to generic callers.
 */
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <opc/zipio/ZipFormat.h>

#include <utility>

namespace opc::zippackage {

// The caller can ask for zip64 but cannot rule it out: an uncompressed size that needs it turns
// the flag on even when false was passed. The compressed size and the offset are not consulted.
ZipPartInfoImpl::ZipPartInfoImpl(std::int32_t method, std::int32_t level, EntryDate const& date,
                                 std::uint32_t internalAttributes, std::uint32_t externalAttributes, bool raw,
                                 std::uint32_t crc, std::uint64_t uncompressedSize, bool zip64, bool reservedFlag,
                                 std::u16string reservedText1, std::u16string reservedText2,
                                 std::uint64_t compressedSize, std::uint64_t archiveOffset)
    : method(method), level(level), raw(raw), crc(crc), uncompressedSize(uncompressedSize),
      compressedSize(compressedSize), archiveOffset(archiveOffset),
      zip64(zip64 || zipio::format::needsZip64(uncompressedSize)), reservedFlag(reservedFlag),
      reservedText1(std::move(reservedText1)), reservedText2(std::move(reservedText2)), date(date),
      internalAttributes(internalAttributes), externalAttributes(externalAttributes) {}

ZipPartInfoImpl::~ZipPartInfoImpl() = default;

// The method is tested as well as the level, since a stored entry may carry any level: stored at
// the default level is still None. Levels other than 0 and the fastest all read as Normal, so the
// exact level cannot be regained from the type.
interfaces::CompressionType ZipPartInfoImpl::getCompressionType() const {
    if (method == zipio::format::stored || level == 0)
        return interfaces::None;
    return level == zipio::format::fastestLevel ? interfaces::Fast : interfaces::Normal;
}

EntryDate ZipPartInfoImpl::standardEntryDate() { return EntryDate(); }

} // namespace opc::zippackage
