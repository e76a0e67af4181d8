/*
 * Walks an archive's central directory and collects each entry's metadata together with its bytes
 * as stored, still compressed, so that two archives can be compared entry by entry.
 */
#include "RawEntries.h"

#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/StreamSource.h>

#include <sstream>
#include <stdexcept>

namespace opc::test {

std::vector<RawEntry> rawEntries(std::string const& archive) {
    std::istringstream in(archive);
    auto reader = zipio::ArchiveReader::open(std::make_unique<zipio::StreamSource>(in));
    // The directory is read only from a reader that opened without failure; otherwise the pointer
    // stays null, so one check covers both cases.
    auto directory = reader->failure() == zipio::Failure::None ? reader->readDirectory() : nullptr;
    if (!directory)
        throw std::runtime_error("not an archive");
    std::vector<RawEntry> entries;
    zipio::DirectoryRecord record;
    for (auto step = directory->next(record); step == zipio::CentralDirectory::Step::Record;
         step = directory->next(record)) {
        // The loop reuses one record for the whole directory, so its fields are copied here.
        RawEntry entry{record.name, record.crc, record.compressedSize, record.uncompressedSize, record.method,
                       std::string()};
        auto data = reader->openRawEntry(record);
        if (data->failure() != zipio::Failure::None)
            throw std::runtime_error("cannot open entry");
        char buffer[65536];
        for (std::int64_t count; (count = data->read(buffer, sizeof buffer)) > 0;)
            entry.storedBytes.append(buffer, static_cast<std::size_t>(count));
        entries.push_back(entry);
    }
    return entries;
}

} // namespace opc::test
