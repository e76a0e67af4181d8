#pragma once
// The central directory of an archive, read in one piece and walked record by record by its
// size and the records' signatures. The count of the end record is checked once the walk ends:
// a 16-bit count that wrapped past 65,535 entries agrees with the records in its low 16 bits.
// Made by ArchiveReader; one thread at a time.
#include <opc/zipio/DirectoryEnd.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/Failure.h>
#include <opc/zipio/ZipFormat.h>

#include <cstdint>
#include <vector>

namespace opc::zipio {

class CentralDirectory {
public:
    CentralDirectory(std::vector<unsigned char> bytes, DirectoryEnd const& end);

    enum class Step {
        Record,
        End,
        // failure() says why: MalformedRecord, Zip64FieldMissing or CountMismatch.
        Failed,
    };
    // After a failed step every later one fails too.
    Step next(DirectoryRecord& record);
    // Where the record that next parses begins, for parsing it again with recordAt.
    std::size_t position() const { return at; }
    // The record at a position that next returned before, parsed again.
    Failure recordAt(std::size_t position, DirectoryRecord& record) const;
    Failure failure() const { return why; }
    // The most records the directory's bytes can hold, each at least a record's fixed length:
    // room enough for the records of the walk, bounded by bytes already in memory.
    std::size_t recordsAtMost() const { return bytes.size() / format::directoryRecordLength; }

private:
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    std::uint64_t recordsFound = 0;
    std::uint64_t declaredCount;
    bool zip64;
    Failure why = Failure::None;
};

} // namespace opc::zipio
