#include <opc/zipio/ArchiveOpening.h>
#include <opc/zipio/StreamFileFunctions.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace opc::zipio;

namespace {

struct Tables {
    zlib_filefunc64_def input{};
    zlib_filefunc64_def output{};
    Tables() {
        fill_istream_filefunc64(&input);
        fill_ostream_filefunc64(&output);
    }
};

// A stream whose put position cannot be queried.
class NoPositionBuffer : public std::stringbuf {
protected:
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
    ASSERT_EQ(zipOpenNewFileInZip2_64(writer, "a.txt", &info, nullptr, 0, nullptr, 0, nullptr, 8, -1, 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(writer, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
    ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);
    // Closing the archive leaves the stream open and usable.
    EXPECT_TRUE(out.good());
    std::string const archive = out.str();

    std::istringstream in(archive);
    unzFile reader = openSourceArchive(in);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(unzLocateFile(reader, "a.txt", 0), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(reader), UNZ_OK);
    std::string back(text.size() + 10, '\0');
    EXPECT_EQ(unzReadCurrentFile(reader, back.data(), static_cast<unsigned>(back.size())),
              static_cast<int>(text.size()));
    EXPECT_EQ(unzCloseCurrentFile(reader), UNZ_OK);
    EXPECT_EQ(unzClose(reader), UNZ_OK);
    back.resize(text.size());
    EXPECT_EQ(back, text);
}

TEST(StreamFileFunctions, OpenReturnsTheStreamItself) {
    Tables tables;
    std::istringstream in("abc");
    EXPECT_EQ(tables.input.zopen64_file(nullptr, &in, 0), &in);
}

TEST(StreamFileFunctions, BadOriginLeavesThePositionAlone) {
    Tables tables;
    std::istringstream in("0123456789");
    std::ostringstream out("0123456789");
    in.seekg(3);
    out.seekp(4);
    EXPECT_EQ(tables.input.zseek64_file(nullptr, &in, 1, 3), -1);
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, 1, 7), -1);
    EXPECT_EQ(tables.input.ztell64_file(nullptr, &in), 3u);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 4u);
    EXPECT_EQ(tables.input.zseek64_file(nullptr, &in, 2, 1), 0);
    EXPECT_EQ(tables.input.ztell64_file(nullptr, &in), 5u);
    EXPECT_EQ(tables.input.zseek64_file(nullptr, &in, static_cast<ZPOS64_T>(-2), 2), 0);
    EXPECT_EQ(tables.input.ztell64_file(nullptr, &in), 8u);
    EXPECT_EQ(tables.output.zseek64_file(nullptr, &out, 1, 0), 0);
    EXPECT_EQ(tables.output.ztell64_file(nullptr, &out), 1u);
}

TEST(StreamFileFunctions, WrongDirectionDoesNothing) {
    Tables tables;
    std::stringstream both("data");
    char buffer[4] = {};
    EXPECT_EQ(tables.output.zread_file(nullptr, &both, buffer, 4), 0u);
    EXPECT_EQ(tables.input.zwrite_file(nullptr, &both, "zz", 2), 0u);
    EXPECT_EQ(both.str(), "data");
    EXPECT_EQ(both.tellg(), 0);
    EXPECT_EQ(both.tellp(), 0);
}

TEST(StreamFileFunctions, ReadToTheEndThenStateReportsFailure) {
    Tables tables;
    std::istringstream in("abc");
    char buffer[8] = {};
    EXPECT_EQ(tables.input.zerror_file(nullptr, &in), 0);
    EXPECT_EQ(tables.input.zread_file(nullptr, &in, buffer, 8), 3u);
    EXPECT_EQ(tables.input.zerror_file(nullptr, &in), -1);
    EXPECT_EQ(tables.input.zclose_file(nullptr, &in), -1);
    EXPECT_EQ(tables.input.zread_file(nullptr, &in, buffer, 8), 0u);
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
