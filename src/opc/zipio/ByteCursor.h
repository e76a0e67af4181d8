#pragma once
// A little-endian reader over a byte range that every record parser uses. Reading past the end
// yields zeros and marks the cursor failed, so a parser reads its fields in the format's order
// and checks ok() once at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace opc::zipio {

class ByteCursor {
public:
    ByteCursor(unsigned char const* data, std::size_t size) : data(data), size(size) {}

    bool ok() const { return !failed; }
    std::size_t remaining() const { return size - position; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(value(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(value(4)); }
    std::uint64_t u64() { return value(8); }

    // The next count bytes as a cursor of their own.
    ByteCursor take(std::size_t count) {
        if (!reserve(count))
            return ByteCursor(data, 0);
        ByteCursor part(data + position, count);
        position += count;
        return part;
    }

    void text(std::size_t count, std::string& into) {
        if (!reserve(count)) {
            into.clear();
            return;
        }
        into.assign(reinterpret_cast<char const*>(data + position), count);
        position += count;
    }

    // The next count bytes where they lie, valid as long as the bytes read are; empty when
    // they do not fit.
    std::string_view textInPlace(std::size_t count) {
        if (!reserve(count))
            return {};
        std::string_view const text(reinterpret_cast<char const*>(data + position), count);
        position += count;
        return text;
    }

private:
    bool reserve(std::size_t count) {
        if (failed || count > size - position) {
            failed = true;
            return false;
        }
        return true;
    }

    std::uint64_t value(int width) {
        if (!reserve(static_cast<std::size_t>(width)))
            return 0;
        std::uint64_t result = 0;
        for (int k = 0; k < width; ++k)
            result |= std::uint64_t(data[position + static_cast<std::size_t>(k)]) << (8 * k);
        position += static_cast<std::size_t>(width);
        return result;
    }

    unsigned char const* data;
    std::size_t size;
    std::size_t position = 0;
    bool failed = false;
};

} // namespace opc::zipio
