#pragma once
// Part names ("/word/document.xml", UTF-16) and ZIP entry names ("word/document.xml", 8-bit).
// Nothing is escaped, case-folded or normalised: only the slash is dropped or added.
#include <string>

namespace opc::zippackage {

// Drops the first character unseen and converts the rest; an empty name throws std::out_of_range.
std::string toZipEntryName(std::u16string const& partName);
// The entry name up to its first zero byte, converted, behind a "/".
std::u16string toPartName(std::string const& entryName);
// The same, appended to names.
void appendPartName(std::u16string& names, std::string const& entryName);

} // namespace opc::zippackage
