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

std::size_t partCount(std::string const& bytes) {
    std::istringstream in(bytes);
    opc::zippackage::ZipPhysicalPackage zip(in);
    opc::interfaces::IPhysicalPackage& package = zip;
    package.open(opc::interfaces::Read);
    std::size_t const count = package.getParts().size();
    package.close(false);
    return count;
}

void modify(std::string const& bytes) {
    std::size_t parts = 0;
    std::ostringstream out;
    try {
        parts = partCount(bytes);
        std::istringstream in(bytes);
        opc::zippackage::ZipPhysicalPackage zip(in, out, false);
        opc::interfaces::IPhysicalPackage& package = zip;
        package.open(opc::interfaces::ReadWrite);
        package.createPart(u"/fuzz-added.xml", u"", opc::zippackage::ZipPartInfo())->getOutputStream()->write("x", 1);
        package.close(false);
    } catch (opc::Exception const&) {
        return;
    }
    try {
        if (partCount(out.str()) == parts + 1)
            return;
    } catch (opc::Exception const&) {
    }
    std::abort(); // a commit reported success and wrote a package that does not hold its parts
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
