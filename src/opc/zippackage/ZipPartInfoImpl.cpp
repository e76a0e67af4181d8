#include <opc/zippackage/ZipPartInfoImpl.h>

#include <utility>

namespace opc::zippackage {

namespace {
// Sizes from this value on do not fit the 32-bit fields of a ZIP header.
constexpr std::uint64_t zip64Threshold = 0xFFFFFFFFu;
} // namespace

ZipPartInfoImpl::ZipPartInfoImpl(std::int32_t method, std::int32_t level, tm_zip const& date,
                                 std::uint32_t internalAttributes, std::uint32_t externalAttributes, bool raw,
                                 std::uint32_t crc, std::uint64_t uncompressedSize, bool zip64, bool reservedFlag,
                                 std::u16string reservedText1, std::u16string reservedText2)
    : method(method), level(level), raw(raw), crc(crc), uncompressedSize(uncompressedSize),
      zip64(zip64 || uncompressedSize >= zip64Threshold), reservedFlag(reservedFlag),
      reservedText1(std::move(reservedText1)), reservedText2(std::move(reservedText2)), fileInfo() {
    fileInfo.tmz_date = date;
    fileInfo.dosDate = 0;
    fileInfo.internal_fa = internalAttributes;
    fileInfo.external_fa = externalAttributes;
}

ZipPartInfoImpl::~ZipPartInfoImpl() = default;

tm_zip ZipPartInfoImpl::standardEntryDate() {
    tm_zip date{};
    date.tm_sec = 0;
    date.tm_min = 0;
    date.tm_hour = 0;
    date.tm_mday = 1;
    date.tm_mon = 0;
    date.tm_year = 1980;
    return date;
}

} // namespace opc::zippackage
