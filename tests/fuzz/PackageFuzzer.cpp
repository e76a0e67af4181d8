// libFuzzer target: arbitrary bytes opened as a package on a std::istream in Read mode, every part
// listed and read to its end, with a bound on the bytes read. Only opc::Exception may come out.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

namespace {

constexpr std::uint64_t partLimit = 4u << 20;

void readToEnd(opc::interfaces::IPhysicalInputStream& stream) {
    char buffer[65536];
    std::uint64_t total = 0;
    while (!stream.eof() && total < partLimit)
        total += static_cast<std::uint64_t>(stream.read(buffer, sizeof buffer));
    stream.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    opc::zippackage::ZipPhysicalPackage zip(in);
    opc::interfaces::IPhysicalPackage& package = zip;
    try {
        package.open(opc::interfaces::Read);
        std::vector<opc::interfaces::IPhysicalPart*> const parts = package.getParts();
        readToEnd(*package.getContentTypeInputStream());
        for (opc::interfaces::IPhysicalPart* part : parts) {
            part->getName();
            readToEnd(*part->getInputStream());
        }
        package.close(false);
    } catch (opc::Exception const&) {
    }
    return 0;
}
