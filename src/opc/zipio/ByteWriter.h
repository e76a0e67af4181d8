#pragma once
// Appends little-endian values to a byte string: the counterpart of ByteCursor for the records
// the writer produces. A value wider than its field is the writer's error, asserted in debug
// builds (the zip64 decision must have put a marker there).
#include <cassert>
#include <cstdint>
#include <string>

namespace opc::zipio {

class ByteWriter {
public:
    explicit ByteWriter(std::string& bytes) : bytes(bytes) {}

    ByteWriter& u16(std::uint64_t value) { return put(value, 2); }
    ByteWriter& u32(std::uint64_t value) { return put(value, 4); }
    ByteWriter& u64(std::uint64_t value) { return put(value, 8); }
    ByteWriter& text(std::string const& value) {
        bytes += value;
        return *this;
    }

private:
    ByteWriter& put(std::uint64_t value, int width) {
        assert((width == 8 || value >> (8 * width) == 0) && "a value wider than its field");
        for (int k = 0; k < width; ++k)
            bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
        return *this;
    }

    std::string& bytes;
};

} // namespace opc::zipio
