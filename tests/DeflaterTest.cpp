// The deflater of the build's back end at the levels the writer uses: zlib inflates what it writes
// back to the input, and its guess whether the data is text is zlib's own at that level. A long
// stream, deflated in pieces on several threads, gives the same bytes however it is handed over,
// and its pieces reach back into the ones before them.
#include <opc/zipio/Deflater.h>
#include <opc/zipio/PieceDeflater.h>

#include "RandomBytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

using opc::zipio::Deflater;
using opc::zipio::PieceDeflater;

namespace {

std::string xmlLike(std::size_t size) {
    std::string text;
    // Adds whole rows until the size is reached; the resize then cuts the last one, possibly
    // inside a tag. The values jump about (0, 2919, 838 for the first three rows), so the rows are
    // alike but not equal.
    for (int i = 0; text.size() < size; ++i)
        text += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>" + std::to_string(i * 7919 % 5000) +
                "</v></c></row>\n";
    text.resize(size);
    return text;
}

// zlib's own raw deflate of the input in one stream of its own.
std::vector<unsigned char> zlibDeflated(std::string const& input, int level) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&stream, input.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's data type for the input deflated at the level: text or not.
bool zlibSaysText(std::string const& input, int level) {
    z_stream stream{};
    // Negative window bits mean raw deflate data with no zlib header or trailer; inflated() uses
    // the same setting.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // With room for deflateBound bytes, a single deflate call with Z_FINISH reaches the end of the
    // stream.
    std::vector<unsigned char> out(deflateBound(&stream, input.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // zlib sets data_type while it deflates, so it is read after the call; after initialization it
    // is still unknown.
    bool const text = stream.data_type == Z_TEXT;
    deflateEnd(&stream);
    return text;
}

// The input deflated at the level, handed over in pieces of at most step bytes.
std::vector<unsigned char> deflated(std::string const& input, int level, std::size_t step) {
    Deflater deflater;
    std::vector<unsigned char> out;
    EXPECT_TRUE(deflater.start(level));
    for (std::size_t at = 0; at < input.size(); at += step)
        EXPECT_TRUE(deflater.compress(input.data() + at, std::min(step, input.size() - at), out));
    EXPECT_TRUE(deflater.finish(out));
    return out;
}

std::string inflated(std::vector<unsigned char> const& compressed, std::size_t size) {
    // The spare byte lets a result that is one byte too long show up as a difference, and leaves
    // output room even for an empty input.
    std::string out(size + 1, '\0');
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
    // Cut to what was really inflated, so a result that is too short differs from the input as
    // well.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

} // namespace

TEST(Deflater, InflatesBackAndGuessesTextAsZlibDoes) {
    std::string const xml = xmlLike(300000);
    constexpr std::size_t piece = PieceDeflater::pieceSize;
    std::string const longXml = xmlLike(3 * piece + 17);
    struct Input {
        char const* name;
        std::string bytes;
    };
    std::vector<Input> const inputs{
        {"empty", ""},
        {"one byte", "x"},
        {"XML-like text", xml},
        {"random bytes", opc::test::randomBytes(200000, 19)},
        {"text with a NUL at 100", xml.substr(0, 100) + '\0' + xml.substr(0, 50000)},
        {"text with a NUL at 16,000", xml.substr(0, 16000) + '\0' + xml.substr(0, 50000)},
        {"escape, bell and backspace only", std::string(5000, '\x1B') + std::string(10, '\x07') + "\x08"},
        {"tabs and line feeds only", std::string(3000, '\t') + std::string(3000, '\n')},
        {"Latin-1 bytes above 127", std::string(40000, '\xE9')},
        {"form feed before text", std::string(20, '\x0C') + xml.substr(0, 1000)},
        {"one byte short of a piece", longXml.substr(0, piece - 1)},
        {"one piece exactly", longXml.substr(0, piece)},
        {"one byte past a piece", longXml.substr(0, piece + 1)},
        {"XML-like text over four pieces", longXml},
        {"random bytes over three pieces", opc::test::randomBytes(2 * piece + 5, 23)},
        {"a NUL in the second piece", longXml.substr(0, piece + 10) + '\0' + longXml.substr(0, piece)},
    };
    for (int const level : {1, 2, -1, 9, 0}) {
        for (Input const& input : inputs) {
            SCOPED_TRACE(std::string(input.name) + ", level " + std::to_string(level));
            Deflater deflater;
            ASSERT_TRUE(deflater.start(level));
            std::vector<unsigned char> out;
            // In uneven pieces, as the writer's callers hand them over.
            for (std::size_t at = 0; at < input.bytes.size();) {
                std::size_t const piece = std::min<std::size_t>(input.bytes.size() - at, 1 + at % 70001);
                ASSERT_TRUE(deflater.compress(input.bytes.data() + at, piece, out));
                at += piece;
            }
            ASSERT_TRUE(deflater.finish(out));
            EXPECT_EQ(inflated(out, input.bytes.size()), input.bytes);
            // zlib makes no guess at level 0, which stores the data.
            EXPECT_EQ(deflater.sawText(), level != 0 && zlibSaysText(input.bytes, level));
        }
    }
}

TEST(Deflater, TheFastLevelCompressesXmlLikeText) {
    std::string const xml = xmlLike(1 << 20);
    Deflater deflater;
    std::vector<unsigned char> out;
    ASSERT_TRUE(deflater.start(1));
    ASSERT_TRUE(deflater.compress(xml.data(), xml.size(), out));
    ASSERT_TRUE(deflater.finish(out));
    // Inflating back would also succeed for data that was merely stored. Only this limit, 262,144
    // bytes for the 1 MiB input, shows that level 1 compresses.
    EXPECT_LT(out.size(), xml.size() / 4);
}

TEST(Deflater, ALongStreamGivesTheSameBytesHoweverItIsHandedOver) {
    std::string const xml = xmlLike(5 * PieceDeflater::pieceSize + 1234);
    for (int const level : {-1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<unsigned char> const whole = deflated(xml, level, xml.size());
        EXPECT_EQ(deflated(xml, level, 4093), whole);
        EXPECT_EQ(deflated(xml, level, PieceDeflater::pieceSize), whole);
        EXPECT_EQ(inflated(whole, xml.size()), xml);
    }
}

TEST(Deflater, AStreamAfterOthersGivesTheBytesOfAFreshOne) {
    // The zlib streams are kept and reset between entries: what one entry left behind, finished,
    // abandoned half way or at another level, must not reach the next.
    std::string const xml = xmlLike(200000);
    std::string const other = opc::test::randomBytes(70000, 3) + xml.substr(0, 90000);
    for (int const level : {-1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<unsigned char> const fresh = zlibDeflated(xml, level);
        for (int const before : {-1, 9, 2}) {
            SCOPED_TRACE("after a stream at level " + std::to_string(before));
            EXPECT_FALSE(deflated(other, before, 5000).empty());
            EXPECT_EQ(deflated(xml, level, 65536), fresh);
            {
                Deflater abandoned;
                std::vector<unsigned char> out;
                ASSERT_TRUE(abandoned.start(before));
                ASSERT_TRUE(abandoned.compress(other.data(), other.size(), out));
            }
            EXPECT_EQ(deflated(xml, level, 65536), fresh);
        }
    }
}

TEST(Deflater, EachPieceReachesBackIntoTheOneBefore) {
    // 16 KiB of random bytes over and over: one stream writes them once and then only matches;
    // a piece that could not reach back would write them again, 16 KiB more for each.
    std::string const block = opc::test::randomBytes(16 << 10, 5);
    std::string input;
    while (input.size() < 4 * PieceDeflater::pieceSize)
        input += block;
    std::vector<unsigned char> const out = deflated(input, -1, 100000);
    EXPECT_EQ(inflated(out, input.size()), input);
    EXPECT_LT(out.size(), block.size() + 16000);
}

TEST(Deflater, ALongStreamIsNoLargerThanOneZlibStream) {
    std::string const xml = xmlLike(8 * PieceDeflater::pieceSize);
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> one(deflateBound(&stream, xml.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
    stream.avail_in = static_cast<uInt>(xml.size());
    stream.next_out = one.data();
    stream.avail_out = static_cast<uInt>(one.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    double const zlibSize = static_cast<double>(stream.total_out);
    deflateEnd(&stream);
    EXPECT_LT(static_cast<double>(deflated(xml, -1, 1 << 16).size()), zlibSize * 1.005);
}

TEST(DeflaterThreads, ManyLongStreamsAtOnceAndOneAbandoned) {
    std::string const xml = xmlLike(3 * PieceDeflater::pieceSize + 99);
    std::vector<unsigned char> const expected = deflated(xml, -1, xml.size());
    std::vector<std::vector<unsigned char>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = deflated(xml, -1, 1000 + 777 * t); });
    // Destroyed with pieces in flight: its helpers stop and are joined.
    threads.emplace_back([&] {
        Deflater abandoned;
        std::vector<unsigned char> out;
        EXPECT_TRUE(abandoned.start(-1));
        EXPECT_TRUE(abandoned.compress(xml.data(), xml.size(), out));
    });
    for (std::thread& thread : threads)
        thread.join();
    for (std::vector<unsigned char> const& result : results)
        EXPECT_EQ(result, expected);
}
