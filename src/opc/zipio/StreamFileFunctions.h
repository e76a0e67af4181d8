#pragma once
// The minizip file-function table over a standard output stream: the stream's address stands
// in for the file name. The tables never close, flush or destroy a stream; it belongs to whoever supplied
// it and must outlive the archive handle. No buffering of their own; no state of their own.
#include <ioapi.h>

namespace opc::zipio {

void fill_ostream_filefunc64(zlib_filefunc64_def* table);

} // namespace opc::zipio
