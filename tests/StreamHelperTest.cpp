/*
 * Checks that copyStreamToStream delivers identical bytes for the four pairings of standard and
 * in-memory streams. It also pins the result: true for a complete copy, false when the output does
 * not take everything.
 */
#include <opc/platform/StreamHelper.h>

#include "MemoryStreams.h"

#include <gtest/gtest.h>

#include <sstream>

using opc::StreamHelper;
using opc::test::MemoryInputStream;
using opc::test::MemoryOutputStream;

namespace {
std::string sample() {
    std::string bytes(200000, '\0');
    // The pattern repeats after 251 bytes, a prime, so a block of a power-of-two size that is lost
    // or written twice shifts the values and shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}
} // namespace

TEST(StreamHelper, CopiesEveryPairing) {
    std::string const bytes = sample();
    {
        std::istringstream in(bytes);
        std::ostringstream out;
        EXPECT_TRUE(StreamHelper::copyStreamToStream(in, out));
        EXPECT_EQ(out.str(), bytes);
    }
    {
        std::istringstream in(bytes);
        MemoryOutputStream out;
        EXPECT_TRUE(StreamHelper::copyStreamToStream(in, out));
        EXPECT_EQ(out.data(), bytes);
    }
    {
        MemoryInputStream in(bytes);
        std::ostringstream out;
        EXPECT_TRUE(StreamHelper::copyStreamToStream(in, out));
        EXPECT_EQ(out.str(), bytes);
    }
    {
        MemoryInputStream in(bytes);
        MemoryOutputStream out;
        EXPECT_TRUE(StreamHelper::copyStreamToStream(in, out));
        EXPECT_EQ(out.data(), bytes);
    }
}

TEST(StreamHelper, ShortCopiesReportFalse) {
    std::string const bytes = sample();
    MemoryInputStream in(bytes);
    MemoryOutputStream full(1000);
    EXPECT_FALSE(StreamHelper::copyStreamToStream(in, full));

    std::istringstream source(bytes);
    std::ostringstream failed;
    // With badbit set beforehand no write can succeed, although the source is readable.
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(StreamHelper::copyStreamToStream(source, failed));
}

TEST(StreamHelper, CopiesWhatRemains) {
    std::istringstream in("headerbody");
    // Consumes "header"; the copy must start at the current position and not rewind.
    in.ignore(6);
    std::ostringstream out;
    EXPECT_TRUE(StreamHelper::copyStreamToStream(in, out));
    EXPECT_EQ(out.str(), "body");
}
