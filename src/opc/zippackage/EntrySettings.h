#pragma once
// From a part's settings to what the archive writer records of its entry: the general-purpose
// level bits, the MS-DOS date and time, the attributes.
#include <opc/zipio/EntryHeader.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <string>

namespace opc::zippackage {

class ZipPart;

// The part's own settings (the ones under "zipinfo"); fails with "Could not find zip entry
// information" when it has none.
ZipPartInfoImpl const& settingsOf(ZipPart& part);
zipio::EntryHeader entryHeaderOf(std::string const& entryName, ZipPartInfoImpl const& settings);

} // namespace opc::zippackage
