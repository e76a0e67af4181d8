#include <opc/zippackage/PartNameMapping.h>

#include <opc/platform/Text.h>

#include <cstring>

namespace opc::zippackage {

std::string toZipEntryName(std::u16string const& partName) { return toASCIIString(partName.substr(1)); }

std::u16string toPartName(std::string const& entryName) {
    return u"/" + toString(std::string(entryName.c_str(), std::strlen(entryName.c_str())), true);
}

} // namespace opc::zippackage
