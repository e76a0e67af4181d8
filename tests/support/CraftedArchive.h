#pragma once
// Generators of small crafted archives of the kinds published against ZIP readers, each a valid
// looking package (every name, CRC-32 and size agrees with its local header) whose entries
// share bytes or whose end record claims more than it holds. Built in memory on demand, never
// stored.
#include <cstddef>
#include <cstdint>
#include <string>

namespace opc::test {

struct CraftedArchive {
    std::string bytes;
    // What its parts inflate to in all, when each is read: the sum of the declared sizes.
    std::uint64_t inflatedSize = 0;
};

// The content types, then parts whose data start with stored deflate blocks that quote the local
// headers of all the parts after them and end in one shared kernel, kernelSize zero bytes
// deflated: parts × kernelSize and more inflated from about kernelSize / 1,000 bytes.
CraftedArchive quotedOverlap(std::size_t parts, std::size_t kernelSize);
// The content types and a stored part outer.bin whose data hold a whole stored entry inner.xml,
// listed in the directory too.
CraftedArchive entryInsideAnother();
// The content types and a stored part whose data run on over the directory's first record.
CraftedArchive entryRunningIntoTheDirectory();
// The content types and a part, the directory listing the part's one local header twice.
CraftedArchive headerListedTwice();
// The content types and two parts in a directory of some 200 bytes whose end record (a zip64
// one above 65,535) counts the given number of entries.
CraftedArchive inflatedCount(std::uint64_t count);

} // namespace opc::test
