// Writes a package to memory through the installed library and reads it back.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <iostream>
#include <sstream>

// Built with the consumer's own flags asking for C++14: the standard comes from the package.
static_assert(__cplusplus >= 201703L, "the package does not carry C++17");

int main() {
    using namespace opc::interfaces;
    std::ostringstream out;
    {
        opc::zippackage::ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& package = zip;
        package.open(Write);
        IPhysicalOutputStream* stream =
            package.createPart(u"/hello.txt", u"text/plain", opc::zippackage::ZipPartInfo())->getOutputStream();
        stream->write("hello", 5);
        package.close(false);
    }
    std::istringstream in(out.str());
    opc::zippackage::ZipPhysicalPackage zip(in);
    IPhysicalPackage& package = zip;
    package.open(Read);
    // The entry settings of a part, through the installed headers.
    auto const* settings = static_cast<opc::zippackage::ZipPartInfoImpl const*>(
        opc::zippackage::ZipPartInfo::of(*package.getParts().at(0))->getExtraInfo(u"zipinfo"));
    if (settings->getUncompressedSize() != 5)
        return 1;
    char buffer[16] = {};
    std::int64_t const count = package.getParts().at(0)->getInputStream()->read(buffer, sizeof buffer);
    try {
        package.deletePart(u"/missing");
    } catch (opc::Exception const& failure) {
        std::cout << failure.what() << '\n';
    }
    std::cout << std::string(buffer, static_cast<std::size_t>(count)) << '\n';
    return std::string(buffer, static_cast<std::size_t>(count)) == "hello" ? 0 : 1;
}
