#pragma once
// Where an entry's bytes lie in the source, as the carry-over of unchanged entries needs them:
// its local header, whole, and whether header, data and data descriptor can be copied as one
// range, unchanged.
#include <cstdint>
#include <string>

namespace opc::zipio {

struct StoredEntry {
    std::uint64_t headerOffset = 0;
    // The local header; the stored data follows it.
    std::string header;
    // The length of local header, data and data descriptor together when they can be copied as
    // they are: the header's flags, version needed and date are the directory record's and a
    // data descriptor, if the header announces one, holds the record's values. 0 when the entry
    // needs a header of its own (and loses its descriptor).
    std::uint64_t wholeLength = 0;
};

} // namespace opc::zipio
