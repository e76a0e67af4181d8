#pragma once
// Finding the central directory from the end of an archive: the end record within the last
// 65,557 bytes, and the zip64 end record when the locator before it leads to one. Of several
// end-record signatures the last one whose directory checks out is taken, so that an archive
// stored inside the last entry, or a record quoted in a comment, never stands in for the
// archive itself.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/Failure.h>

#include <cstdint>

namespace opc::zipio {

struct DirectoryEnd {
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t entryCount = 0;
    // The count comes from the zip64 end record; otherwise it is the 16-bit count, which some
    // writers let wrap past 65,535 entries.
    bool zip64 = false;
    // Where the directory must end: the zip64 end record or the end record.
    std::uint64_t directoryEndsAt = 0;
};

// NotAnArchive when no end record is found, SplitArchive for one piece of an archive split over
// several disks, Io when the source cannot be read.
Failure findDirectoryEnd(ArchiveSource& source, std::uint64_t archiveLength, DirectoryEnd& end);

} // namespace opc::zipio
