#pragma once
// What the commit needs to know of a file on the local disk: whether it is there, what it is
// (its device and file number, which a rename does not change), its size and modification
// time, how many names it has, and who owns it. A plain value; any thread.

#include <cstdint>

namespace opc {

struct FileStatus {
    bool exists = false;
    bool folder = false;
    std::uint64_t device = 0;
    std::uint64_t fileNumber = 0;
    std::uint64_t size = 0;
    // Nanoseconds since the epoch.
    std::int64_t modified = 0;
    std::uint64_t links = 0;
    // POSIX user and group; 0 where the system has none.
    unsigned owner = 0;
    unsigned group = 0;

    // The same file, with the same size and modification time: nobody replaced or wrote it.
    bool sameVersionAs(FileStatus const& other) const {
        return exists == other.exists && device == other.device && fileNumber == other.fileNumber &&
               size == other.size && modified == other.modified;
    }
};

} // namespace opc
