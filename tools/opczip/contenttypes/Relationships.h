#pragma once
// The relationships parts of a package (/_rels/.rels, /word/_rels/document.xml.rels, ...) as
// check and rm read them: each internal relationship's Id and the part name its target
// resolves to, from the folder of the part that the relationships belong to. Read by expat; a
// document type declaration is refused, as in the content types.
#include <string>
#include <vector>

namespace opczip {

struct Relationship {
    std::string id;
    // The target as a part name ("/" and its segments, "." and ".." resolved, no fragment).
    std::string target;
};

// Whether the part name is that of a relationships part.
bool isRelationshipsPart(std::string const& partName);
// The internal relationships of the document of the relationships part of that name; throws
// std::runtime_error saying why when the document cannot be read.
std::vector<Relationship> internalRelationships(std::string const& partName, std::string const& document);

} // namespace opczip
