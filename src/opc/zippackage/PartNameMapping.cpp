/*
 * Converts names between the two forms by dropping or adding one leading slash; toPartName builds
 * on appendPartName, so both cut and convert alike.
 */
#include <opc/zippackage/PartNameMapping.h>

#include <opc/platform/Text.h>

#include <string_view>

namespace opc::zippackage {

// The view skips the first character without copying the name; "/a.xml" passes on "a.xml".
std::string toZipEntryName(std::u16string const& partName) {
    return toASCIIString(std::u16string_view(partName).substr(1));
}

// Without a zero byte, find returns npos and substr keeps the whole name.
void appendPartName(std::u16string& names, std::string const& entryName) {
    // The name ends at its first zero byte, if any.
    std::string_view const name = std::string_view(entryName).substr(0, entryName.find('\0'));
    names += u'/';
    appendString(names, name, true);
}

std::u16string toPartName(std::string const& entryName) {
    std::u16string partName;
    // One unit more than the entry name, for the slash.
    partName.reserve(entryName.size() + 1);
    appendPartName(partName, entryName);
    return partName;
}

} // namespace opc::zippackage
