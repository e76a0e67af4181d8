#pragma once
// The content types of the extensions that packages usually hold (images, media, fonts,
// relationships, XML), for put to register a Default for a new part's extension.
#include <optional>
#include <string>

namespace opczip {

// The content type of the extension (in any case), or none when the table does not know it.
std::optional<std::string> usualContentType(std::string const& extension);

} // namespace opczip
