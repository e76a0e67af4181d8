#pragma once
// How put and rm keep "/[Content_Types].xml" covering the parts: put registers a content type
// for each part it writes in the same commit, rm drops the Override of a part it removes.
#include "contenttypes/ContentTypes.h"

#include <opc/interfaces/IPhysicalPackage.h>

#include <optional>
#include <string>
#include <vector>

namespace opczip {

// A part that put writes: its name as given, and whether the package holds it already.
struct PutPart {
    std::string name;
    bool held;
};

// The package's content-types document; failures name the package file and that part.
ContentTypes readContentTypes(opc::interfaces::IPhysicalPackage& package, std::string const& file);
// The same of a document already read.
ContentTypes contentTypesOf(std::string document, std::string const& file);
// With a content type given, every part gets it (an Override, unless the part has it already);
// without, a new part under a usual name of an Office document gets its Office type as an
// Override (unless it has one), and a new part that nothing covers gets a Default for its
// extension from the usual ones.
// True when the document changed. A new part that no type can be found for is refused, by
// ToolError naming it.
bool registerContentTypes(ContentTypes& types, std::string const& file, std::vector<PutPart> const& parts,
                          std::optional<std::string> const& contentType);

} // namespace opczip
