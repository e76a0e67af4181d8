// libFuzzer target: arbitrary bytes opened as a package on a std::istream in Read mode, every part
// listed, its stream opened, and all of them read in alternation to their ends, with a bound on
// the bytes read; then modified in ReadWrite (a part added, the others carried over). Only
// opc::Exception may come out, and a commit that succeeds must give a package that opens with
// every part it had and the new one.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t partLimit = 4u << 20;

// One piece of every stream in turn, so that the entry readers interleave on one source.
void readInTurns(std::vector<opc::interfaces::IPhysicalInputStream*> const& streams) {
    char buffer[16384];
    std::vector<std::uint64_t> totals(streams.size());
    for (bool reading = true; reading;) {
        reading = false;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i]->eof() || totals[i] >= partLimit)
                continue;
            totals[i] += static_cast<std::uint64_t>(streams[i]->read(buffer, sizeof buffer));
            reading = true;
        }
    }
    for (opc::interfaces::IPhysicalInputStream* stream : streams)
        stream->close();
}

// Every part that reads whole and intact (within the bound), by name; the content types too.
std::map<std::u16string, std::string> intactParts(std::string const& bytes) {
    std::istringstream in(bytes);
    opc::zippackage::ZipPhysicalPackage zip(in);
    opc::interfaces::IPhysicalPackage& package = zip;
    package.open(opc::interfaces::Read);
    std::vector<std::pair<std::u16string, opc::interfaces::IPhysicalInputStream*>> streams;
    try {
        streams.emplace_back(u"/[Content_Types].xml", package.getContentTypeInputStream());
    } catch (opc::Exception const&) {
    }
    std::map<std::u16string, std::string> parts;
    for (opc::interfaces::IPhysicalPart* part : package.getParts()) {
        parts[part->getName()]; // listed, even if it does not read
        try {
            streams.emplace_back(part->getName(), part->getInputStream());
        } catch (opc::Exception const&) {
        }
    }
    std::map<std::u16string, std::string> intact;
    for (auto const& [name, stream] : streams) {
        try {
            std::string data;
            char buffer[16384];
            while (!stream->eof() && data.size() < partLimit)
                data.append(buffer, static_cast<std::size_t>(stream->read(buffer, sizeof buffer)));
            if (!stream->eof())
                continue;
            stream->close();
            intact[name] = data;
        } catch (opc::Exception const&) {
        }
    }
    package.close(false);
    for (auto const& [name, data] : parts)
        intact.emplace(name + u"#listed", "");
    return intact;
}

void modify(std::string const& bytes) {
    std::map<std::u16string, std::string> before;
    std::ostringstream out;
    try {
        before = intactParts(bytes);
        std::istringstream in(bytes);
        opc::zippackage::ZipPhysicalPackage zip(in, out, false);
        opc::interfaces::IPhysicalPackage& package = zip;
        package.open(opc::interfaces::ReadWrite);
        package.createPart(u"/fuzz-added.xml", u"", opc::zippackage::ZipPartInfo())->getOutputStream()->write("x", 1);
        package.close(false);
    } catch (opc::Exception const&) {
        return;
    }
    // A commit reported as a success must have written every part it had, with the same bytes
    // wherever they read intact before, and the new one.
    std::map<std::u16string, std::string> after;
    try {
        after = intactParts(out.str());
    } catch (opc::Exception const&) {
        std::abort();
    }
    if (after.count(u"/fuzz-added.xml") == 0 || after.at(u"/fuzz-added.xml") != "x")
        std::abort();
    after.erase(u"/fuzz-added.xml");
    after.erase(u"/fuzz-added.xml#listed");
    for (auto const& [name, data] : before)
        if (after.count(name) == 0 || after.at(name) != data)
            std::abort();
    if (after.size() != before.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    modify(bytes);
    std::istringstream in(bytes);
    opc::zippackage::ZipPhysicalPackage zip(in);
    opc::interfaces::IPhysicalPackage& package = zip;
    try {
        package.open(opc::interfaces::Read);
        std::vector<opc::interfaces::IPhysicalInputStream*> streams{package.getContentTypeInputStream()};
        for (opc::interfaces::IPhysicalPart* part : package.getParts()) {
            part->getName();
            streams.push_back(part->getInputStream());
        }
        readInTurns(streams);
        package.close(false);
    } catch (opc::Exception const&) {
    }
    return 0;
}
