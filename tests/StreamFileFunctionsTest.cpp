/*
 * Drives the callbacks that fill_ostream_filefunc64 puts into a minizip function table, with a
 * std::ostream as the file. One test goes through createDestinationArchive and a complete archive;
 * the others mostly call the table's entries directly, passing the stream as the handle. Together
 * they pin how positions, short writes, exceptions and closing are reported back to minizip
 * through return values.
 */
#include <opc/zipio/ArchiveOpening.h>
#include <opc/zipio/StreamFileFunctions.h>

#include "RawEntries.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace opc::zipio;

namespace {

struct Tables {
    zlib_filefunc64_def output{};
    Tables() { fill_ostream_filefunc64(&output); }
};

// A stream that throws from every write, as one with exceptions() set does on a full disk.
class ThrowingBuffer : public std::stringbuf {
protected:
    // Block writes arrive here and single characters in overflow, so both must throw for the write
    // to fail whichever way it takes.
    std::streamsize xsputn(char const*, std::streamsize) override { throw std::ios_base::failure("disk full"); }
    int_type overflow(int_type) override { throw std::ios_base::failure("disk full"); }
};

// A stream whose put position cannot be queried.
class NoPositionBuffer : public std::stringbuf {
protected:
    // tellp() on such a stream gives -1 although the inherited buffer would still store
    // characters.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

} // namespace

TEST(StreamFileFunctions, ArchiveRoundTripThroughStringStreams) {
    std::ostringstream out;
    zipFile writer = createDestinationArchive(out);
    ASSERT_NE(writer, nullptr);
    std::string const text(100000, 'x');
    zip_fileinfo info{};
    // Method 8 is deflate and level -1 its default, so the stored data shrinks and the size
    // checked below must come from the entry's uncompressed field.
    ASSERT_EQ(zipOpenNewFileInZip2_64(writer, "a.txt", &info, nullptr, 0, nullptr, 0, nullptr, 8, -1, 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(writer, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
    // The central directory is written here, so the string must be taken after this call.
    ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);
    // Closing the archive leaves the stream open and usable.
    EXPECT_TRUE(out.good());
    std::string const archive = out.str();

    auto const entries = opc::test::rawEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].uncompressedSize, text.size());
}

TEST(StreamFileFunctions, OpenReturnsTheStreamItself) {
    Tables tables;
    std::ostringstream out;
    EXPECT_EQ(tables.output.zopen64_file(nullptr, &out, 0), &out);
}

TEST(StreamFileFunctions, BadOriginLeavesThePositionAlone) {
    Tables tables;
    std::ostringstream out("0123456789");
    out.seekp(4);
    // Origin 7 is none of 0 (start), 1 (current) and 2 (end): the call fails and the position
    // stays 4.
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, 1, 7), -1);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 4u);
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, 2, 1), 0);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 6u);
    // The offset type is unsigned, so -2 arrives as 2^64 - 2 and has to act as a signed step back
    // from the end: 10 - 2 = 8.
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, static_cast<ZPOS64_T>(-2), 2), 0);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 8u);
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, 1, 0), 0);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 1u);
}

TEST(StreamFileFunctions, ReadingDoesNothing) {
    Tables tables;
    std::stringstream both("data");
    char buffer[4] = {};
    // The stream itself is readable, so the zero comes from the callback and not from the stream.
    EXPECT_EQ(tables.output.zread_file(nullptr, &both, buffer, 4), 0u);
    EXPECT_EQ(both.str(), "data");
    EXPECT_EQ(both.tellg(), 0);
}

TEST(StreamFileFunctions, AThrowingStreamFailsTheWriteWithoutThrowing) {
    Tables tables;
    ThrowingBuffer buffer;
    std::ostream out(&buffer);
    // Without this mask the ostream would swallow the buffer's exception and just set badbit; with
    // it the exception reaches the callback.
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    EXPECT_EQ(tables.output.zwrite_file(nullptr, &out, "abcd", 4), 0u);
    EXPECT_EQ(tables.output.zerror_file(nullptr, &out), -1);
}

TEST(StreamFileFunctions, WriteWithoutPositionsFails) {
    Tables tables;
    NoPositionBuffer buffer;
    std::ostream out(&buffer);
    EXPECT_NE(tables.output.zwrite_file(nullptr, &out, "abcd", 4), 4u);
    zipFile writer = createDestinationArchive(out);
    bool failed = writer == nullptr;
    if (writer != nullptr) {
        zip_fileinfo info{};
        failed = zipOpenNewFileInZip2_64(writer, "a", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0) != ZIP_OK;
        // The call stands before "|| failed" so that it still runs after an earlier failure, and
        // the writer always gets to zipClose.
        failed = zipWriteInFileInZip(writer, "abcd", 4) != ZIP_OK || failed;
        failed = zipCloseFileInZip(writer) != ZIP_OK || failed;
        failed = zipClose(writer, nullptr) != ZIP_OK || failed;
    }
    EXPECT_TRUE(failed);

    std::ostringstream good;
    EXPECT_EQ(tables.output.zwrite_file(nullptr, &good, "abcd", 4), 4u);
    EXPECT_EQ(good.str(), "abcd");
    EXPECT_EQ(tables.output.zclose_file(nullptr, &good), 0);
    good << "more";
    EXPECT_EQ(good.str(), "abcdmore");
}
