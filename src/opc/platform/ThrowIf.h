#pragma once
// The library's short ways to fail with a fixed message and the default error code (0, system
// category), for the checks that have no error of the system to carry. Internal to the library.
#include <opc/platform/Exception.h>

namespace opc {

// Throws Exception(message) with the default error code when the condition holds.
void throwIf(bool condition, char const* message);
// Throws Exception(message) with the default error code: throwIf for the unconditional throws.
[[noreturn]] void fail(char const* message);

} // namespace opc
