// The fast CRC-32 agrees with zlib's for every length, alignment and starting value, and over
// runs that are split anywhere.
#include <opc/zipio/Crc32.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

using opc::zipio::crc32Update;

TEST(Crc32, AgreesWithZlib) {
    // The fixed seed gives the same bytes, offsets and sizes on every run, so a failure can be
    // repeated.
    std::mt19937 random(2026);
    std::vector<unsigned char> bytes(1 << 20);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    // 301 lengths at 16 offsets each, 4,816 pairs, cover the short runs and the odd heads and
    // tails.
    for (std::size_t size = 0; size <= 300; ++size)
        for (std::size_t offset = 0; offset < 16; ++offset)
            ASSERT_EQ(crc32Update(0, bytes.data() + offset, size),
                      crc32(0, bytes.data() + offset, static_cast<uInt>(size)))
                << size << " at " << offset;
    for (int trial = 0; trial < 2000; ++trial) {
        std::size_t const offset = random() % 64;
        // The run stays inside the buffer: offset 63 leaves a size of at most 1,048,512, which
        // ends at 1,048,575.
        std::size_t const size = random() % (bytes.size() - offset);
        std::uint32_t const seed = static_cast<std::uint32_t>(random());
        ASSERT_EQ(crc32Update(seed, bytes.data() + offset, size),
                  crc32(seed, bytes.data() + offset, static_cast<uInt>(size)))
            << size << " at " << offset;
        // An empty run has no remainder to take, so it splits at 0.
        std::size_t const split = size == 0 ? 0 : random() % size;
        std::uint32_t const first = crc32Update(0, bytes.data() + offset, split);
        // The first piece's CRC is the starting value for the second.
        ASSERT_EQ(crc32Update(first, bytes.data() + offset + split, size - split),
                  crc32(0, bytes.data() + offset, static_cast<uInt>(size)));
    }
}
