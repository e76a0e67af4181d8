#pragma once
// How a part is stored: None is the stored method, Normal deflates at the default level, Fast at
// level 1. The values are part of the ABI; unknown values are treated as Normal.
#include <cstdint>

namespace opc::interfaces {

enum CompressionType : std::int32_t { None = 0, Normal = 1, Fast = 2 };

} // namespace opc::interfaces
