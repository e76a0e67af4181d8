// Packages written to streams that cannot seek (an in-memory one that refuses positioning, a
// pipe, a socket pair) and read from them. Written: every entry with its CRC-32 and sizes in a
// data descriptor, records that agree, read back by this library, by the ZIP checkers and by a
// reader that takes the archive from a pipe as it comes. Read: in every mode, the stream copied
// to a temporary file first that no close leaves behind.
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "HeaderAgreement.h"
#include "PackageHelpers.h"
#include "RandomBytes.h"
#include "ScopedTmpdir.h"
#include "TempDir.h"
#include "UnseekableStreamBuffer.h"
#ifndef _WIN32
#include "Channel.h"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace messages = opc::zippackage::messages;

namespace {

struct WrittenPart {
    std::u16string name;
    CompressionType compression;
    bool zip64;
    std::string bytes;
};

std::string compressible(std::size_t size) {
    std::string text;
    for (std::size_t row = 0; text.size() < size; ++row)
        text += "<row r=\"" + std::to_string(row) + "\"><c t=\"s\"><v>" + std::to_string(row % 977) + "</v></c></row>";
    text.resize(size);
    return text;
}

// In the order they are written: small and empty parts, stored ones, parts of several MiB that
// go out in many pieces, and parts whose local headers reserve zip64 fields.
std::vector<WrittenPart> const& writtenParts() {
    static std::vector<WrittenPart> const parts = {
        {u"/[Content_Types].xml", Normal, false, "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {u"/word/document.xml", Normal, false, "<w:document>small</w:document>"},
        {u"/empty.xml", Normal, false, ""},
        {u"/stored.bin", None, false, "stored bytes, not compressed"},
        {u"/media/noise.bin", Normal, false, test::randomBytes(3u << 20, 28)},
        {u"/xl/worksheets/sheet1.xml", Fast, false, compressible(24u << 20)},
        {u"/wide/small.xml", Normal, true, "<small/>"},
        {u"/wide/stored.bin", None, true, test::randomBytes(1u << 20, 29)},
    };
    return parts;
}

std::map<std::u16string, std::string> expectedParts() {
    std::map<std::u16string, std::string> parts;
    for (WrittenPart const& part : writtenParts())
        parts[part.name] = part.bytes;
    return parts;
}

void writeInPieces(IPhysicalOutputStream& stream, std::string const& bytes) {
    constexpr std::size_t piece = 1u << 20;
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
        std::size_t const size = std::min(piece, bytes.size() - done);
        ASSERT_EQ(stream.write(bytes.data() + done, size), size);
    }
    stream.close();
}

// Writes every part of writtenParts into a new package on the stream, each closed before the next.
void writePackage(std::ostream& out, bool cached) {
    ZipPhysicalPackage zip(out, cached);
    IPhysicalPackage& api = zip;
    api.open(Write);
    for (WrittenPart const& part : writtenParts()) {
        IPhysicalOutputStream* stream = part.name == u"/[Content_Types].xml"
                                            ? api.getContentTypeOutputStream()
                                            : api.createPart(part.name, u"", ZipPartInfo(part.compression, 0, 0, part.zip64))
                                                  ->getOutputStream();
        writeInPieces(*stream, part.bytes);
    }
    api.close(false);
}

// Writes a package into a seekable stream: the source of the reading tests.
std::string seekablePackage() {
    std::stringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
        test::writeAll(*api.createPart(u"/first.xml", u"", ZipPartInfo())->getOutputStream(), "first");
        test::writeAll(*api.createPart(u"/second.bin", u"", ZipPartInfo(None))->getOutputStream(), test::randomBytes(70000, 3));
        api.close(false);
    }
    return out.str();
}

struct Destination {
    char const* name;
    // Runs produce on a stream of this kind; what arrived at its other end.
    std::function<std::string(std::function<void(std::ostream&)> const&)> collect;
};

std::vector<Destination> destinations() {
    std::vector<Destination> kinds = {{"unseekable memory", [](std::function<void(std::ostream&)> const& produce) {
                                           test::UnseekableStreamBuffer buffer;
                                           std::ostream out(&buffer);
                                           produce(out);
                                           return buffer.str();
                                       }}};
#ifndef _WIN32
    for (test::ChannelKind kind : {test::ChannelKind::Pipe, test::ChannelKind::SocketPair})
        kinds.push_back({test::nameOf(kind), [kind](std::function<void(std::ostream&)> const& produce) {
                             test::TempDir scratch;
                             test::sendThrough(kind, scratch.path("arrived"), produce);
                             return test::readFile(scratch.path("arrived"));
                         }});
#endif
    return kinds;
}

struct Source {
    char const* name;
    // Runs consume on a stream of this kind that delivers the bytes.
    std::function<void(std::string const&, std::function<void(std::istream&)> const&)> deliver;
};

std::vector<Source> sources() {
    std::vector<Source> kinds = {{"unseekable memory", [](std::string const& bytes, std::function<void(std::istream&)> const& consume) {
                                      test::UnseekableStreamBuffer buffer(bytes);
                                      std::istream in(&buffer);
                                      consume(in);
                                  }}};
#ifndef _WIN32
    for (test::ChannelKind kind : {test::ChannelKind::Pipe, test::ChannelKind::SocketPair})
        kinds.push_back({test::nameOf(kind), [kind](std::string const& bytes, std::function<void(std::istream&)> const& consume) {
                             test::receiveThrough(kind, bytes, consume);
                         }});
#endif
    return kinds;
}

#ifndef _WIN32
// What a reader that takes the entries one after another finds: their bytes in order.
std::string entriesInOrder() {
    std::string all;
    for (WrittenPart const& part : writtenParts())
        all += part.bytes;
    return all;
}

// Name, size and data-descriptor flag of every entry, as Python's zipfile reads the directory.
std::string pythonListing(std::string const& path) {
    test::TempDir scratch;
    std::string const script = "import sys, zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print(i.filename, i.file_size, i.flag_bits & 8)\n";
    test::runCommand("/usr/bin/python3 -c '" + script + "' '" + path + "' > '" + scratch.path("listing") + "'");
    return test::readFile(scratch.path("listing"));
}

std::string expectedListing() {
    std::string listing;
    for (WrittenPart const& part : writtenParts())
        listing += toASCIIString(part.name.substr(1)) + " " + std::to_string(part.bytes.size()) + " 8\n";
    return listing;
}
#endif

} // namespace

TEST(UnseekableStream, APackageWrittenInOnePassIsReadWholeByEveryReader) {
    for (Destination const& destination : destinations()) {
        for (bool const cached : {false, true}) {
            SCOPED_TRACE(std::string(destination.name) + (cached ? ", cached" : ", plain"));
            std::string const archive = destination.collect([cached](std::ostream& out) { writePackage(out, cached); });
            EXPECT_EQ(test::readPackageBytes(archive), expectedParts());
            EXPECT_EQ(test::headerDisagreements(archive), std::vector<std::string>());
#ifndef _WIN32
            test::TempDir dir;
            test::writeFile(dir.path("p.zip"), archive);
            EXPECT_TRUE(test::independentReadersAccept(dir.path("p.zip")));
            EXPECT_EQ(pythonListing(dir.path("p.zip")), expectedListing());
            // bsdtar from a pipe reads the entries as they come, each up to its data descriptor.
            ASSERT_EQ(test::runCommand("cat '" + dir.path("p.zip") + "' | bsdtar -xOf - > '" + dir.path("out") + "'"), 0);
            EXPECT_TRUE(test::readFile(dir.path("out")) == entriesInOrder());
#endif
        }
    }
}

TEST(UnseekableStream, ADestinationThatBreaksOffFailsTheCommitAndTheNextPackageIsWhole) {
    test::ScopedTmpdir tmp;
    // Takes 1000 bytes, then fails every write, as a pipe whose reader went away.
    struct BreakingBuffer : test::UnseekableStreamBuffer {
        std::streamsize xsputn(char const* bytes, std::streamsize count) override {
            if (str().size() + static_cast<std::size_t>(count) > 1000)
                return 0;
            return test::UnseekableStreamBuffer::xsputn(bytes, count);
        }
        int_type overflow(int_type byte) override {
            return str().size() >= 1000 ? traits_type::eof() : test::UnseekableStreamBuffer::overflow(byte);
        }
    };
    for (bool const cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "plain");
        BreakingBuffer buffer;
        std::ostream out(&buffer);
        EXPECT_THROW(writePackage(out, cached), opc::Exception);
        EXPECT_LE(buffer.str().size(), 1000u);
        EXPECT_EQ(tmp.fileCount(), 0u);
        test::UnseekableStreamBuffer next;
        std::ostream nextOut(&next);
        writePackage(nextOut, cached);
        EXPECT_EQ(test::readPackageBytes(next.str()), expectedParts());
    }
}

TEST(UnseekableStream, APackageIsReadFromAStreamThatCannotSeekInEveryMode) {
    std::string const source = seekablePackage();
    std::map<std::u16string, std::string> const parts = test::readPackageBytes(source);
    ASSERT_EQ(parts.size(), 3u);
    std::map<std::u16string, std::string> changed = parts;
    changed[u"/first.xml"] = "rewritten";
    changed[u"/added.xml"] = "added";
    // What the caller does with the open package; what the output then holds, empty in Read.
    struct Use {
        char const* name;
        OpenMode mode;
        std::function<void(IPhysicalPackage&)> use;
        std::string expectedOutput;
    };
    Use const uses[] = {
        {"read", Read, [&](IPhysicalPackage& api) { EXPECT_EQ(test::readPackage(api), parts); }, ""},
        {"change", ReadWrite,
         [](IPhysicalPackage& api) {
             test::writeAll(*api.getParts()[0]->getOutputStream(), "rewritten");
             test::writeAll(*api.createPart(u"/added.xml", u"", ZipPartInfo())->getOutputStream(), "added");
         },
         "changed"},
        {"commit nothing", ReadWrite, [&](IPhysicalPackage& api) { EXPECT_EQ(test::readPackage(api), parts); }, source},
        {"discard", ReadWrite,
         [](IPhysicalPackage& api) {
             test::writeAll(*api.getParts()[0]->getOutputStream(), "dropped");
             api.close(true);
         },
         source},
    };
    for (Source const& from : sources()) {
        for (Destination const& to : destinations()) {
            for (Use const& use : uses) {
                if (use.mode == Read && std::string(to.name) != "unseekable memory")
                    continue;
                SCOPED_TRACE(std::string(from.name) + " to " + to.name + ": " + use.name);
                test::ScopedTmpdir tmp;
                std::string output;
                from.deliver(source, [&](std::istream& in) {
                    output = to.collect([&](std::ostream& out) {
                        ZipPhysicalPackage zip(in, out, false);
                        IPhysicalPackage& api = zip;
                        api.open(use.mode);
                        use.use(api);
                        api.close(false);
                    });
                });
                if (use.expectedOutput == "changed")
                    EXPECT_EQ(test::readPackageBytes(output), changed);
                else
                    EXPECT_TRUE(output == use.expectedOutput) << output.size() << " bytes";
                EXPECT_EQ(tmp.fileCount(), 0u);
            }
        }
    }
}

TEST(UnseekableStream, AStreamThatDeliversNoWholeArchiveFailsTheOpenAndLeavesNoFile) {
    std::string const source = seekablePackage();
    std::string const inputs[] = {"", source.substr(0, source.size() / 2), source.substr(0, source.size() - 1)};
    for (Source const& from : sources()) {
        for (std::string const& input : inputs) {
            SCOPED_TRACE(std::string(from.name) + ", " + std::to_string(input.size()) + " bytes");
            test::ScopedTmpdir tmp;
            from.deliver(input, [&](std::istream& in) {
                ZipPhysicalPackage zip(in);
                IPhysicalPackage& api = zip;
                EXPECT_THROW(api.open(Read), opc::Exception);
                EXPECT_EQ(tmp.fileCount(), 0u);
                // The package stays usable: a second open fails the same way, nothing left behind.
                EXPECT_THROW(api.open(Read), opc::Exception);
            });
            EXPECT_EQ(tmp.fileCount(), 0u);
        }
    }
}

TEST(UnseekableStream, AStreamThatThrowsAtItsEndIsCopiedWholeAndKeepsItsState) {
    std::string const source = seekablePackage();
    test::UnseekableStreamBuffer buffer(source);
    std::istream in(&buffer);
    in.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    ZipPhysicalPackage zip(in);
    IPhysicalPackage& api = zip;
    api.open(Read);
    EXPECT_EQ(test::readPackage(api), test::readPackageBytes(source));
    api.close(false);
    EXPECT_TRUE(in.good());
}
