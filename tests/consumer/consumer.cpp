// Writes a package to memory through the installed library and reads it back; prints the sizes
// of the installed classes, and fails when one that keeps its state behind one pointer holds
// more than that pointer (and its virtual table).
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/CommitOptions.h>
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <iostream>
#include <sstream>

// Built with the consumer's own flags asking for C++14: the standard comes from the package.
static_assert(__cplusplus >= 201703L, "the package does not carry C++17");

namespace {

// The size of a class, printed, and whether it is what the class promises.
bool sizeIs(char const* name, std::size_t size, std::size_t expected) {
    std::cout << "sizeof(" << name << ") = " << size << '\n';
    if (size == expected)
        return true;
    std::cerr << name << " holds " << size << " bytes instead of " << expected << '\n';
    return false;
}

} // namespace

int main() {
    using namespace opc::interfaces;
    using namespace opc::zippackage;
    std::size_t const pointer = sizeof(void*);
    // A virtual table, then the one pointer: a unique pointer, or a shared one of two words.
    bool const sizes = sizeIs("ZipPhysicalPackage", sizeof(ZipPhysicalPackage), 2 * pointer) &
                       sizeIs("ZipPartInfo", sizeof(ZipPartInfo), 3 * pointer) &
                       sizeIs("ZipPartInfoImpl", sizeof(ZipPartInfoImpl), 2 * pointer) &
                       sizeIs("CommitOptions", sizeof(CommitOptions), pointer);
    std::cout << "sizeof(opc::Exception) = " << sizeof(opc::Exception) << '\n'
              << "sizeof(ArchiveException) = " << sizeof(ArchiveException) << '\n';
    if (!sizes)
        return 1;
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
