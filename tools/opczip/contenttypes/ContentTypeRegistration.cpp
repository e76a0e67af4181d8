/*
 * Loads a package's content-types document and edits it in memory so that the new parts about to
 * be written are covered. Both readers end in one parse, whose refusals come out as a ToolError
 * naming the package file and the content-types part. Nothing here writes the document back: a
 * caller stores it when registerContentTypes returns true.
 */
#include "contenttypes/ContentTypeRegistration.h"

#include "commands/PackageAccess.h"
#include "commands/ToolError.h"
#include "contenttypes/OfficeContentTypes.h"
#include "contenttypes/UsualContentTypes.h"

#include <sstream>
#include <stdexcept>

namespace opczip {

ContentTypes readContentTypes(opc::interfaces::IPhysicalPackage& package, std::string const& file) {
    std::ostringstream document;
    drain(*package.getContentTypeInputStream(), &document, "", 0);
    return contentTypesOf(document.str(), file);
}

// Only runtime_error, the parser's refusal, is reworded; running out of memory passes through as
// it is.
ContentTypes contentTypesOf(std::string document, std::string const& file) {
    try {
        return ContentTypes(std::move(document));
    } catch (std::runtime_error const& failure) {
        throw ToolError(file, contentTypesName, failure.what());
    }
}

bool registerContentTypes(ContentTypes& types, std::string const& file, std::vector<PutPart> const& parts,
                          std::optional<std::string> const& contentType) {
    // A copy, since document() refers to the text that the edits below change in place.
    std::string const before = types.document();
    // Each part meets the document as edited so far: of two new parts sharing an uncovered
    // extension, the first adds the Default and the second finds it.
    for (PutPart const& part : parts) {
        std::optional<std::string> const current = types.typeOf(part.name);
        if (contentType) {
            if (current != contentType)
                types.setOverride(part.name, *contentType);
            continue;
        }
        if (part.held)
            continue;
        // A part of an Office document under its usual name gets its own type, unless an
        // Override gives it one: the Default of its extension (xml) would not do.
        std::optional<std::string> const office = officeContentType(part.name, file);
        if (office && !types.hasOverride(part.name)) {
            types.setOverride(part.name, *office);
            continue;
        }
        if (current)
            continue;
        std::string const extension = extensionOf(part.name);
        if (extension.empty())
            throw ToolError(file, part.name, "the part has no extension to take its content type from: "
                                             "give one with --content-type");
        std::optional<std::string> const usual = usualContentType(extension);
        if (!usual)
            throw ToolError(file, part.name, "no content type is known for the extension \"" + extension +
                                                 "\": give one with --content-type");
        // typeOf found nothing, so the extension has no Default yet, which addDefault relies on.
        types.addDefault(extension, *usual);
    }
    return types.document() != before;
}

} // namespace opczip
