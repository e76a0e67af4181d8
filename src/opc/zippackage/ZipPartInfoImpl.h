#pragma once
// The complete ZIP entry settings of one part: what the archive writer needs to open, and in
// raw mode to close, the part's entry. Never changed after construction, so copies of a
// ZipPartInfo share one object across threads safely. The fields are behind one pointer and
// copied with the object, so that more of them change no layout.
#include <opc/interfaces/CompressionType.h>
#include <opc/opczip_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace opc::zippackage {

// An entry's date and time as the fields of a calendar: month counted from 0, full year. Stored
// in an archive to the two seconds of the MS-DOS format.
struct EntryDate {
    std::uint32_t second = 0;
    std::uint32_t minute = 0;
    std::uint32_t hour = 0;
    std::uint32_t day = 1;
    std::uint32_t month = 0;
    std::uint32_t year = 1980;
};

class OPCZIP_EXPORT ZipPartInfoImpl {
public:
    ZipPartInfoImpl(std::int32_t method, std::int32_t level, EntryDate const& date, std::uint32_t internalAttributes,
                    std::uint32_t externalAttributes, bool raw, std::uint32_t crc, std::uint64_t uncompressedSize,
                    bool zip64, bool reservedFlag, std::u16string reservedText1, std::u16string reservedText2,
                    std::uint64_t compressedSize = 0, std::uint64_t archiveOffset = 0);
    virtual ~ZipPartInfoImpl();
    ZipPartInfoImpl(ZipPartInfoImpl const& other);
    ZipPartInfoImpl& operator=(ZipPartInfoImpl const& other);

    std::int32_t getMethod() const;
    std::int32_t getLevel() const;
    bool isRaw() const;
    std::uint32_t getCrc() const;
    std::uint64_t getUncompressedSize() const;
    // As stored in the source archive, for a part catalogued from one; 0 otherwise.
    std::uint64_t getCompressedSize() const;
    // Where the entry stands in the source archive (its local header), for listing parts in
    // the archive's order; 0 for a part not catalogued from one.
    std::uint64_t getArchiveOffset() const;
    bool isZip64() const;
    bool getReservedFlag() const;
    std::u16string getReservedText1() const;
    std::u16string getReservedText2() const;
    EntryDate getDate() const;
    std::uint32_t getInternalAttributes() const;
    std::uint32_t getExternalAttributes() const;
    // What a generic caller sees of the settings: None for a stored entry (or level 0), Fast at
    // the fastest level, Normal otherwise.
    interfaces::CompressionType getCompressionType() const;

    // 1 January 1980, 00:00:00: the date of every entry the library writes on its own.
    static EntryDate standardEntryDate();

private:
    struct Fields;
    std::unique_ptr<Fields> fields;
};

} // namespace opc::zippackage
