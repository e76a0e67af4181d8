// libFuzzer target: arbitrary bytes opened as a package on a std::istream in Read mode, every part
// listed, its stream opened, and all of them read in alternation to their ends, with a bound on
// the bytes read. Only opc::Exception may come out.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <cstddef>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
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
