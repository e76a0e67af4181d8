// The inflater of the build's back end on streams that zlib writes: every shape of block, output
// taken in pieces down to one byte, input supplied in pieces, bytes after the end, streams cut
// short at every length, streams that are no deflate, and one inflater started again after a
// stream however that one ended.
#include <opc/zipio/Inflater.h>

#include "RandomBytes.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

using opc::zipio::Inflater;
using Status = Inflater::Status;

namespace {

std::string text(std::size_t size) {
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "<w:t>word " + std::to_string(i * 31 % 977) + "</w:t>";
    bytes.resize(size);
    return bytes;
}

// zlib's raw deflate at the level; with flushEvery, a sync flush (an empty stored block) after
// every so many bytes.
std::string deflated(std::string const& input, int level, int strategy = Z_DEFAULT_STRATEGY,
                     std::size_t flushEvery = 0) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    std::string out(deflateBound(&stream, input.size()) + 64 + (flushEvery ? 8 * input.size() / flushEvery : 0), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    std::size_t const step = flushEvery ? flushEvery : input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += step) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + at));
        stream.avail_in = static_cast<uInt>(std::min(step, input.size() - at));
        EXPECT_EQ(deflate(&stream, flushEvery ? Z_SYNC_FLUSH : Z_NO_FLUSH), Z_OK);
    }
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Outcome {
    std::string output;
    Status last = Status::Going;
};

// Inflates with input supplied inputPiece bytes at a time and output taken outputPiece at a
// time, as the entry reader does: until the end, damage, or a call that does nothing (with all
// the input supplied, or none taken).
Outcome inflate(Inflater& inflater, std::string const& input, std::size_t inputPiece, std::size_t outputPiece) {
    EXPECT_TRUE(inflater.start());
    Outcome outcome;
    std::vector<unsigned char> buffer(outputPiece);
    std::size_t supplied = 0;
    for (;;) {
        if (inflater.available() == 0 && supplied < input.size()) {
            std::size_t const piece = std::min(inputPiece, input.size() - supplied);
            inflater.supply(reinterpret_cast<unsigned char const*>(input.data()) + supplied, piece);
            supplied += piece;
        }
        std::size_t produced = 0;
        std::size_t const availableBefore = inflater.available();
        outcome.last = inflater.run(buffer.data(), buffer.size(), produced);
        outcome.output.append(reinterpret_cast<char const*>(buffer.data()), produced);
        if (outcome.last == Status::Ended || outcome.last == Status::Damaged)
            return outcome;
        if (produced == 0 && (inflater.available() == 0 ? supplied == input.size()
                                                        : inflater.available() == availableBefore))
            return outcome;
    }
}

Outcome inflate(std::string const& input, std::size_t inputPiece, std::size_t outputPiece) {
    Inflater inflater;
    return inflate(inflater, input, inputPiece, outputPiece);
}

} // namespace

TEST(Inflater, StreamsOfEveryShapeInflateWhole) {
    std::string const words = text(300000);
    std::string const noise = opc::test::randomBytes(100000, 7);
    struct Row {
        char const* name;
        std::string original;
        std::string stream;
    };
    std::vector<Row> const rows{
        {"empty", "", deflated("", 6)},
        {"dynamic blocks", words, deflated(words, 6)},
        {"fixed blocks", words.substr(0, 2000), deflated(words.substr(0, 2000), 6, Z_FIXED)},
        {"stored blocks", noise, deflated(noise, 0)},
        {"incompressible, level 9", noise, deflated(noise, 9)},
        {"long runs", std::string(200000, 'a'), deflated(std::string(200000, 'a'), 9, Z_RLE)},
        {"sync flushes every 1000 bytes", words, deflated(words, 1, Z_DEFAULT_STRATEGY, 1000)},
        {"Huffman codes only", words, deflated(words, 6, Z_HUFFMAN_ONLY)},
    };
    for (Row const& row : rows) {
        for (auto const& [inputPiece, outputPiece] :
             std::vector<std::pair<std::size_t, std::size_t>>{{65536, 65536}, {1, 65536}, {65536, 1}, {333, 4097}}) {
            SCOPED_TRACE(std::string(row.name) + ", input by " + std::to_string(inputPiece) + ", output by " +
                         std::to_string(outputPiece));
            Outcome const outcome = inflate(row.stream, inputPiece, outputPiece);
            EXPECT_EQ(outcome.last, Status::Ended);
            EXPECT_TRUE(outcome.output == row.original);
        }
    }
}

TEST(Inflater, TheEndIsTheEndOfTheFinalBlockAndStays) {
    std::string const words = text(5000);
    // Bytes after the stream are not inflated: the stream ends before them.
    Outcome const followed = inflate(deflated(words, 6) + "trailing bytes", 65536, 65536);
    EXPECT_EQ(followed.last, Status::Ended);
    EXPECT_EQ(followed.output, words);

    std::string const stream = deflated(words, 6);
    Inflater inflater;
    ASSERT_TRUE(inflater.start());
    inflater.supply(reinterpret_cast<unsigned char const*>(stream.data()), stream.size());
    std::vector<unsigned char> buffer(words.size() + 10);
    std::size_t produced = 0;
    EXPECT_EQ(inflater.run(buffer.data(), buffer.size(), produced), Status::Ended);
    EXPECT_EQ(produced, words.size());
    EXPECT_EQ(inflater.run(buffer.data(), buffer.size(), produced), Status::Ended);
    EXPECT_EQ(produced, 0u);
}

TEST(Inflater, AStreamCutShortNeverEndsAndGivesOnlyItsBytes) {
    std::string const words = text(40000);
    std::vector<std::string> const streams{deflated(words, 6), deflated(words, 0),
                                           deflated(words, 1, Z_DEFAULT_STRATEGY, 3000)};
    for (std::string const& stream : streams) {
        for (std::size_t length = 0; length < stream.size(); length += 1 + length / 50) {
            SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(stream.size()));
            Outcome const outcome = inflate(stream.substr(0, length), 4096, 8192);
            EXPECT_NE(outcome.last, Status::Ended);
            EXPECT_EQ(outcome.output, words.substr(0, outcome.output.size()));
        }
    }
}

TEST(Inflater, DataThatIsNoDeflateStreamIsDamaged) {
    struct Row {
        char const* name;
        std::string stream;
    };
    std::vector<Row> const rows{
        // The final block of the reserved type 3.
        {"reserved block type", std::string("\x07\x00", 2)},
        // A stored block whose length and its complement disagree.
        {"stored length unconfirmed", std::string("\x01\x05\x00\x00\x00hello", 10)},
        // A fixed block whose first symbol copies 3 bytes from 1 byte back, before the start.
        {"distance before the start", std::string("\x03\x02\x00\x00", 4)},
        {"all ones", std::string(64, '\xFF')},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(inflate(row.stream, 65536, 65536).last, Status::Damaged);
    }
}

TEST(Inflater, StartedAgainItReadsTheNextStreamAsANewOneHoweverTheLastEnded) {
    std::string const words = text(120000);
    std::string const stream = deflated(words, 6);
    auto const bytes = [](std::string const& text) { return reinterpret_cast<unsigned char const*>(text.data()); };
    struct Row {
        char const* name;
        // Leaves the inflater as the last stream did.
        std::function<void(Inflater&)> leave;
    };
    std::vector<Row> const rows{
        {"ended", [&](Inflater& inflater) { EXPECT_EQ(inflate(inflater, stream, 4096, 8192).last, Status::Ended); }},
        {"damaged", [&](Inflater& inflater) {
             EXPECT_EQ(inflate(inflater, std::string(64, '\xFF'), 65536, 65536).last, Status::Damaged);
         }},
        {"stopped mid-stream, input not taken in", [&](Inflater& inflater) {
             ASSERT_TRUE(inflater.start());
             inflater.supply(bytes(stream), stream.size());
             std::vector<unsigned char> buffer(70000);
             std::size_t produced = 0;
             EXPECT_EQ(inflater.run(buffer.data(), buffer.size(), produced), Status::Going);
             EXPECT_NE(inflater.available(), 0u);
         }},
    };
    // A new stream whose first copy reaches before its start: damaged, unless the window of the
    // last stream were taken for its history.
    std::string const reachingBack("\x03\x02\x00\x00", 4);
    std::string const other = text(3000).substr(1000);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        Inflater inflater;
        row.leave(inflater);
        Outcome const next = inflate(inflater, deflated(other, 6), 4096, 8192);
        EXPECT_EQ(next.last, Status::Ended);
        EXPECT_TRUE(next.output == other);
        row.leave(inflater);
        EXPECT_EQ(inflate(inflater, reachingBack, 65536, 65536).last, Status::Damaged);
        row.leave(inflater);
        inflater.start();
        EXPECT_EQ(inflater.available(), 0u);
    }
}
