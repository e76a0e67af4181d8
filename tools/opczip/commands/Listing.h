#pragma once
// What list prints of a package: the part names one a line (escaped as "ls -b" does, so that
// a line is always one name), or each followed by a NUL byte as stored, or a long listing with
// sizes, method, CRC-32, date and content type, or all of that as JSON for scripts.
#include "commands/CommandLine.h"

#include <opc/interfaces/IPhysicalPackage.h>

#include <string>

namespace opczip {

void printListing(opc::interfaces::IPhysicalPackage& package, CommandLine const& line, std::string const& file);

} // namespace opczip
