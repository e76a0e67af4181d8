#include <opc/zipio/Crc32.h>

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OPCZIP_FOLDED_CRC 1
#include <immintrin.h>
#endif

namespace opc::zipio {

namespace {

// zlib counts in 32 bits: larger runs go in pieces.
constexpr std::size_t maxPiece = std::size_t(1) << 30;

std::uint32_t zlibCrc(std::uint32_t crc, unsigned char const* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        auto const piece = static_cast<uInt>(std::min(size - done, maxPiece));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes + done, piece));
        done += piece;
    }
    return crc;
}

#ifdef OPCZIP_FOLDED_CRC

__attribute__((target("sse4.1,pclmul"))) inline __m128i load(unsigned char const* at) {
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
}

// value times the folding constants (its two halves by theirs), added to the next 16 bytes.
__attribute__((target("sse4.1,pclmul"))) inline __m128i foldInto(__m128i value, __m128i constants, __m128i next) {
    __m128i const low = _mm_clmulepi64_si128(value, constants, 0x00);
    __m128i const high = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds 64 bytes at a time by carry-less multiplication, then 16, and reduces the remainder
// (Barrett) to the 32-bit CRC, in the bit-reflected form of the ZIP polynomial 0xEDB88320. The
// constants are x^k mod P for the folding distances, P itself and its Barrett quotient. Takes
// and gives the CRC register (the inverse of the CRC value); size is 64 or more, a multiple
// of 16.
__attribute__((target("sse4.1,pclmul"))) std::uint32_t fold(unsigned char const* bytes, std::size_t size,
                                                             std::uint32_t crc) {
    alignas(16) static std::uint64_t const by64[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static std::uint64_t const by16[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static std::uint64_t const to32[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static std::uint64_t const barrett[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    __m128i constants = _mm_load_si128(reinterpret_cast<__m128i const*>(by64));
    for (; size >= 64; bytes += 64, size -= 64) {
        x1 = foldInto(x1, constants, load(bytes));
        x2 = foldInto(x2, constants, load(bytes + 16));
        x3 = foldInto(x3, constants, load(bytes + 32));
        x4 = foldInto(x4, constants, load(bytes + 48));
    }
    constants = _mm_load_si128(reinterpret_cast<__m128i const*>(by16));
    x1 = foldInto(x1, constants, x2);
    x1 = foldInto(x1, constants, x3);
    x1 = foldInto(x1, constants, x4);
    for (; size >= 16; bytes += 16, size -= 16)
        x1 = foldInto(x1, constants, load(bytes));

    // 128 bits to 64, then to 32 with Barrett's reduction.
    __m128i const mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, constants, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    constants = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(to32));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), constants, 0x00), x2);
    constants = _mm_load_si128(reinterpret_cast<__m128i const*>(barrett));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), constants, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), constants, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool canFold() {
    static bool const supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

std::uint32_t crc32Update(std::uint32_t crc, void const* data, std::size_t size) {
    auto const* bytes = static_cast<unsigned char const*>(data);
#ifdef OPCZIP_FOLDED_CRC
    if (size >= 64 && canFold()) {
        std::size_t const folded = size & ~std::size_t(15);
        crc = ~fold(bytes, folded, ~crc);
        bytes += folded;
        size -= folded;
    }
#endif
    return zlibCrc(crc, bytes, size);
}

} // namespace opc::zipio
