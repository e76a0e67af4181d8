#pragma once
// Copies every remaining byte of a source stream to a destination stream in blocks. The result
// is true only when every byte arrived: the source was read to its end without error, the
// destination accepted all of it and is in a good state once flushed.
#include <opc/platform/Streams.h>

#include <istream>
#include <ostream>

namespace opc {

struct StreamHelper {
    static bool copyStreamToStream(std::istream& source, std::ostream& destination);
    static bool copyStreamToStream(std::istream& source, OutputStream& destination);
    static bool copyStreamToStream(InputStream& source, std::ostream& destination);
    static bool copyStreamToStream(InputStream& source, OutputStream& destination);
};

} // namespace opc
