#include <opc/zippackage/PartNameMapping.h>

#include <opc/platform/Text.h>


namespace opc::zippackage {

std::string toZipEntryName(std::u16string const& partName) { return toASCIIString(partName.substr(1)); }

std::u16string toPartName(std::string const& entryName) {
    std::u16string name = u"/";
    // The name ends at its first zero byte, if any.
    name += entryName.find('\0') == std::string::npos ? toString(entryName, true)
                                                       : toString(std::string(entryName.c_str()), true);
    return name;
}

} // namespace opc::zippackage
