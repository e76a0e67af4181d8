// The library's side of the peer comparison: the same jobs as the peers' drivers, over files
// that "generate" writes from the benchmark data.
//   opczip_peer generate DIR          the large package's parts as files below DIR
//   opczip_peer small DIR             the small document's parts as files below DIR
//   opczip_peer write DIR PACKAGE [REPEAT [fast]]
//                                     every file below DIR becomes a part (deflated, normal level, or
//                                     fast), the package written REPEAT times over (default once)
//   opczip_peer read PACKAGE          reads every part
//   opczip_peer modify PACKAGE PART FILE [REPEAT]
//                                     the part rewritten with FILE's bytes, REPEAT times over
//   opczip_peer delete PACKAGE PART
// With OPCZIP_NO_SYNC set, write, modify and delete commit without syncing to the disk.
//   opczip_peer bigpart PACKAGE GIB   one part of GIB gibibytes through a plain output stream;
//                                     PACKAGE - writes the package to standard output (a pipe)
//   opczip_peer xml FILE MIB          a file of MIB mebibytes of the benchmark's XML-like text
#include "BenchmarkData.h"

#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;
namespace fs = std::filesystem;

namespace {

std::u16string wide(std::string const& text) { return opc::toString(text, true); }

// In one read: a stream iterator's byte at a time would cost the driver more than the peers pay.
std::string slurp(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void generate(fs::path const& folder, std::vector<opczip::bench::Part> const& parts) {
    for (auto const& part : parts) {
        fs::path const path = folder / part.name.substr(1);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(part.bytes.data(), static_cast<std::streamsize>(part.bytes.size()));
    }
    std::ofstream(folder / "[Content_Types].xml") << "<Types/>";
}

opc::zippackage::CommitOptions commitOptions() {
    opc::zippackage::CommitOptions options;
    options.syncToDisk(std::getenv("OPCZIP_NO_SYNC") == nullptr);
    return options;
}

void writeOnce(fs::path const& folder, std::vector<fs::path> const& files, std::string const& package,
               CompressionType type) {
    ZipPhysicalPackage zip(wide(package), false);
    zip.setCommitOptions(commitOptions());
    IPhysicalPackage& api = zip;
    api.open(Write);
    for (fs::path const& file : files) {
        std::string const name = "/" + fs::relative(file, folder).generic_string();
        std::string const bytes = slurp(file);
        IPhysicalOutputStream* stream = name == "/[Content_Types].xml"
                                            ? api.getContentTypeOutputStream()
                                            : api.createPart(wide(name), u"", ZipPartInfo(type))->getOutputStream();
        stream->write(bytes.data(), bytes.size());
        stream->close();
    }
    api.close(false);
}

void write(fs::path const& folder, std::string const& package, int repeat, CompressionType type) {
    std::vector<fs::path> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (int round = 0; round < repeat; ++round)
        writeOnce(folder, files, package, type);
}

void read(std::string const& package) {
    ZipPhysicalPackage zip(wide(package), false);
    IPhysicalPackage& api = zip;
    api.open(Read);
    std::vector<char> buffer(1 << 16);
    for (IPhysicalPart* part : api.getParts()) {
        IPhysicalInputStream* stream = part->getInputStream();
        while (!stream->eof())
            stream->read(buffer.data(), buffer.size());
        stream->close();
    }
    api.close(false);
}

IPhysicalPart* find(IPhysicalPackage& api, std::u16string const& name) {
    for (IPhysicalPart* part : api.getParts())
        if (part->getName() == name)
            return part;
    std::cerr << "no such part\n";
    std::exit(1);
}

void modify(std::string const& package, std::string const& part, std::string const& file) {
    ZipPhysicalPackage zip(wide(package), false);
    zip.setCommitOptions(commitOptions());
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    std::string const bytes = slurp(file);
    find(api, wide(part))->getOutputStream()->write(bytes.data(), bytes.size());
    api.close(false);
}

void remove(std::string const& package, std::string const& part) {
    ZipPhysicalPackage zip(wide(package), false);
    zip.setCommitOptions(commitOptions());
    IPhysicalPackage& api = zip;
    api.open(ReadWrite);
    api.deletePart(wide(part));
    api.close(false);
}

void bigPart(std::string const& package, std::uint64_t gibibytes) {
    std::unique_ptr<ZipPhysicalPackage> zip = package == "-" ? std::make_unique<ZipPhysicalPackage>(std::cout, false)
                                                             : std::make_unique<ZipPhysicalPackage>(wide(package), false);
    IPhysicalPackage& api = *zip;
    api.open(Write);
    IPhysicalOutputStream* stream = api.createPart(u"/big.xml", u"", ZipPartInfo(Normal, 0, 0, gibibytes >= 4))
                                        ->getOutputStream();
    std::string const block = opczip::bench::xmlText(1 << 20, 5);
    for (std::uint64_t written = 0; written < (gibibytes << 30); written += block.size())
        stream->write(block.data(), block.size());
    api.close(false);
    std::cout.flush();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> const args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate")
        generate(args[1], opczip::bench::largePackageParts());
    else if (args.size() == 2 && args[0] == "small")
        generate(args[1], opczip::bench::smallPackageParts());
    else if (args.size() >= 3 && args.size() <= 5 && args[0] == "write")
        write(args[1], args[2], args.size() > 3 ? std::stoi(args[3]) : 1,
              args.size() > 4 && args[4] == "fast" ? Fast : Normal);
    else if (args.size() == 2 && args[0] == "read")
        read(args[1]);
    else if (args.size() >= 4 && args.size() <= 5 && args[0] == "modify")
        for (int round = 0, repeat = args.size() > 4 ? std::stoi(args[4]) : 1; round < repeat; ++round)
            modify(args[1], args[2], args[3]);
    else if (args.size() == 3 && args[0] == "delete")
        remove(args[1], args[2]);
    else if (args.size() == 3 && args[0] == "bigpart")
        bigPart(args[1], std::stoull(args[2]));
    else if (args.size() == 3 && args[0] == "xml")
        std::ofstream(args[1], std::ios::binary) << opczip::bench::xmlText(std::stoull(args[2]) << 20, 64);
    else {
        std::cerr << "usage: see the head of PeerDriver.cpp\n";
        return 2;
    }
    return 0;
}
