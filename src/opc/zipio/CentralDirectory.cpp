/*
 * Walks the directory with one offset that moves only past a record parsed without failure;
 * recordAt parses at a given offset and leaves the walk's state alone.
 */
#include <opc/zipio/CentralDirectory.h>

#include <utility>

namespace opc::zipio {

CentralDirectory::CentralDirectory(std::vector<unsigned char> bytes, DirectoryEnd const& end)
    : bytes(std::move(bytes)), declaredCount(end.entryCount), zip64(end.zip64) {}

CentralDirectory::Step CentralDirectory::next(DirectoryRecord& record) {
    if (why != Failure::None)
        return Step::Failed;
    if (at == bytes.size()) {
        // Without zip64, 70,000 records agree with a declared 4,464, since 70,000 - 65,536 =
        // 4,464.
        bool const agrees = zip64 ? recordsFound == declaredCount
                                  : static_cast<std::uint16_t>(recordsFound) == static_cast<std::uint16_t>(declaredCount);
        // An archive without entries is a valid one; the package then finds no content types.
        if (agrees)
            return Step::End;
        why = Failure::CountMismatch;
        return Step::Failed;
    }
    ByteCursor cursor(bytes.data() + at, bytes.size() - at);
    why = parseDirectoryRecord(cursor, record);
    if (why != Failure::None)
        return Step::Failed;
    // The cursor ends where bytes does, so what it has left gives the next record's start: 300
    // bytes with 200 remaining give 100.
    at = bytes.size() - cursor.remaining();
    ++recordsFound;
    return Step::Record;
}

Failure CentralDirectory::recordAt(std::size_t position, DirectoryRecord& record) const {
    if (position >= bytes.size())
        return Failure::MalformedRecord;
    ByteCursor cursor(bytes.data() + position, bytes.size() - position);
    return parseDirectoryRecord(cursor, record);
}

} // namespace opc::zipio
