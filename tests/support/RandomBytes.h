#pragma once
// Incompressible test data: the same bytes for the same seed on every run and platform.
#include <random>
#include <string>

namespace opc::test {

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace opc::test
