#pragma once
// Creating minizip archives for writing on streams and on local files. The choice of the file
// table for archives on disk (the wide-character table on Windows, the 64-bit fopen table
// elsewhere) and of the path form it takes lives here alone. A null result means minizip could
// not create it.
#include <zip.h>

#include <ostream>
#include <string>

namespace opc::zipio {

// A new archive (APPEND_STATUS_CREATE), with no archive comment.
zipFile createDestinationArchive(std::ostream& stream);
zipFile createDestinationArchive(std::u16string const& localPath);

} // namespace opc::zipio
