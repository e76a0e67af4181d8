#pragma once
// The content types of the parts that Office documents hold under their usual names (the main
// part, styles, themes, sheets, slides, properties, ...), so that a document packed from a folder
// that has no [Content_Types].xml gets the Overrides that its readers need. The main part's type
// follows the package's extension (.docx, .docm, .dotx, .xlsx, .xlsm, .pptx, ...).
#include <optional>
#include <string>

namespace opczip {

// The Office content type of the part (named in any case), or none when its name is not one of
// those; packageFile is the path of the package.
std::optional<std::string> officeContentType(std::string const& partName, std::string const& packageFile);

} // namespace opczip
