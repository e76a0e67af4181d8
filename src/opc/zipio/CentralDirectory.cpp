#include <opc/zipio/CentralDirectory.h>

#include <utility>

namespace opc::zipio {

CentralDirectory::CentralDirectory(std::vector<unsigned char> bytes, DirectoryEnd const& end)
    : bytes(std::move(bytes)), declaredCount(end.entryCount), zip64(end.zip64) {}

CentralDirectory::Step CentralDirectory::next(DirectoryRecord& record) {
    if (position == bytes.size()) {
        bool const agrees = zip64 ? recordsFound == declaredCount
                                  : static_cast<std::uint16_t>(recordsFound) == static_cast<std::uint16_t>(declaredCount);
        // An archive without entries is a valid one; the package then finds no content types.
        return agrees ? Step::End : Step::Failed;
    }
    ByteCursor cursor(bytes.data() + position, bytes.size() - position);
    RecordParse const parse = parseDirectoryRecord(cursor, record);
    if (parse == RecordParse::Malformed)
        return Step::Failed;
    position = bytes.size() - cursor.remaining();
    ++recordsFound;
    return parse == RecordParse::Parsed ? Step::Record : Step::Zip64FieldMissing;
}

} // namespace opc::zipio
