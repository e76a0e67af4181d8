/*
 * Looks up an extension in a fixed table and gives its content type, or none when it is not
 * listed; the answer depends on the extension alone, not on the part's name or data.
 */
#include "contenttypes/UsualContentTypes.h"

#include "names/PartNames.h"

#include <map>

namespace opczip {

std::optional<std::string> usualContentType(std::string const& extension) {
    // Built once, on the first call, and only read after that. The keys must be in lower case, as
    // the extension is folded before the search.
    static std::map<std::string, std::string> const types{
        {"bin", "application/vnd.openxmlformats-officedocument.oleObject"},
        {"bmp", "image/bmp"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"emf", "image/x-emf"},
        {"fntdata", "application/x-fontdata"},
        {"gif", "image/gif"},
        {"ico", "image/x-icon"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"json", "application/json"},
        {"m4a", "audio/mp4"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"svg", "image/svg+xml"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"ttf", "application/x-font-ttf"},
        {"txt", "text/plain"},
        {"vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
        {"wav", "audio/wav"},
        {"wdp", "image/vnd.ms-photo"},
        {"wmf", "image/x-wmf"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"xml", "application/xml"},
    };
    // PNG and png both find image/png, but .png does not: the extension is expected without its
    // dot. An empty one gets no type.
    auto const found = types.find(foldCase(extension));
    if (found == types.end())
        return std::nullopt;
    return found->second;
}

} // namespace opczip
