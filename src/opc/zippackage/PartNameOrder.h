#pragma once
// The order of the package's catalogue: part names by their UTF-16 code units, exactly as
// std::less<std::u16string> orders them, compared four units at a time where they agree (the
// names of one package share long beginnings, and sorting them at open or looking one up
// compares a name with about twenty others). Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace opc::zippackage {

struct PartNameOrder {
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
        std::size_t const common = a.size() < b.size() ? a.size() : b.size();
        char16_t const* const left = a.data();
        char16_t const* const right = b.data();
        std::size_t at = 0;
        for (; at + 4 <= common; at += 4) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, left + at, sizeof x);
            std::memcpy(&y, right + at, sizeof y);
            if (x != y)
                break;
        }
        for (; at < common; ++at)
            if (left[at] != right[at])
                return left[at] < right[at];
        return a.size() < b.size();
    }
};

} // namespace opc::zippackage
