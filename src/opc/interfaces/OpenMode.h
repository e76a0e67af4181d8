#pragma once
// How a package is opened: Read reaches only the source archive, Write only a new destination
// archive, ReadWrite reads the source and writes its new version. The values are part of the ABI.
#include <cstdint>

namespace opc::interfaces {

enum OpenMode : std::int32_t { Read = 0, Write = 1, ReadWrite = 2 };

} // namespace opc::interfaces
