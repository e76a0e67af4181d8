#include "RawEntries.h"

#include <opc/zipio/ArchiveOpening.h>

#include <sstream>
#include <stdexcept>

namespace opc::test {

std::vector<RawEntry> rawEntries(std::string const& archive) {
    std::istringstream in(archive);
    unzFile reader = opc::zipio::openSourceArchive(in);
    if (reader == nullptr)
        throw std::runtime_error("not an archive");
    std::vector<RawEntry> entries;
    for (int status = unzGoToFirstFile(reader); status == UNZ_OK; status = unzGoToNextFile(reader)) {
        unz_file_info64 info{};
        char name[4096] = {};
        unzGetCurrentFileInfo64(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        RawEntry entry{name, static_cast<std::uint32_t>(info.crc), info.compressed_size, info.uncompressed_size,
                       info.compression_method, std::string()};
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(reader, &method, &level, 1) != UNZ_OK)
            throw std::runtime_error("cannot open entry");
        char buffer[65536];
        for (int count; (count = unzReadCurrentFile(reader, buffer, sizeof buffer)) > 0;)
            entry.storedBytes.append(buffer, static_cast<std::size_t>(count));
        unzCloseCurrentFile(reader);
        entries.push_back(entry);
    }
    unzClose(reader);
    return entries;
}

} // namespace opc::test
