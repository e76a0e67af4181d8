/*
 * Reads a relationships part with expat and turns its internal targets into part names. The
 * handlers share one Parse object, passed as the parser's user data: the start-element handler
 * collects pairs of Id and Target, and the doctype handler records a problem and stops the parser.
 * The targets are resolved only once parsing has ended without error, so a document that fails
 * yields an exception and no partial list.
 */
#include "contenttypes/Relationships.h"

#include "names/PartNames.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace opczip {

namespace {

struct Parse {
    explicit Parse(XML_Parser parser) : parser(parser) {}

    XML_Parser parser;
    std::string problem;
    std::vector<std::pair<std::string, std::string>> found; // id and target of the internal ones

    // Keeps the first reason only. XML_FALSE makes the stop final: the parse cannot be resumed,
    // and XML_Parse returns an error.
    void stop(std::string const& why) {
        if (problem.empty())
            problem = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// The local name of a name as the namespace-aware parser gives it ("uri\nlocal").
std::string localName(char const* name) {
    char const* const separator = std::strrchr(name, '\n');
    return separator != nullptr ? separator + 1 : name;
}

void XMLCALL onStart(void* data, XML_Char const* name, XML_Char const** attributes) {
    Parse& parse = *static_cast<Parse*>(data);
    // Expat may still make some calls after a stop, hence the first test. The namespace is dropped
    // by localName, so a Relationship element counts in any namespace and at any depth.
    if (!parse.problem.empty() || localName(name) != "Relationship")
        return;
    std::string id;
    std::string target;
    bool external = false;
    for (XML_Char const** at = attributes; *at != nullptr; at += 2) {
        if (std::strcmp(*at, "Id") == 0)
            id = at[1];
        else if (std::strcmp(*at, "Target") == 0)
            target = at[1];
        else if (std::strcmp(*at, "TargetMode") == 0)
            external = std::strcmp(at[1], "External") == 0;
    }
    // Only the exact value External leaves a relationship out; without a TargetMode it is
    // internal. A missing Id or Target stays an empty string.
    if (!external)
        parse.found.emplace_back(id, target);
}

void XMLCALL onDoctype(void* data, XML_Char const*, XML_Char const*, XML_Char const*, int) {
    static_cast<Parse*>(data)->stop("it holds a document type declaration");
}

// The folder of the part the relationships belong to: /word/_rels/document.xml.rels is about
// /word/document.xml, whose folder is /word/.
std::string sourceFolder(std::string const& partName) {
    // The offset is found in the folded name but cuts the original, so folding must keep the
    // length. For /word/_rels/document.xml.rels it is 5, and the first 6 characters give /word/.
    std::size_t const rels = foldCase(partName).rfind("/_rels/");
    return rels == std::string::npos ? "/" : partName.substr(0, rels + 1);
}

// The target, taken from the folder, as a part name with "." and ".." resolved.
std::string resolved(std::string const& folder, std::string target) {
    // From /ppt/slides/, the target ../media/a.png#x loses its fragment, is joined to
    // /ppt/slides/../media/a.png and ends as /ppt/media/a.png. A ".." at the root is dropped, so
    // /../a.xml gives /a.xml.
    target = target.substr(0, target.find('#'));
    std::string const path = !target.empty() && target[0] == '/' ? target : folder + target;
    std::vector<std::string> segments;
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string const segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (segment != "." && !segment.empty()) {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string name;
    for (std::string const& segment : segments)
        name += "/" + segment;
    return name;
}

} // namespace

bool isRelationshipsPart(std::string const& partName) {
    std::string const folded = foldCase(partName);
    // The 7 below is the length of "/_rels/": the .rels file must lie directly in that folder, so
    // /_rels/a/b.rels is not one.
    std::size_t const rels = folded.rfind("/_rels/");
    return rels != std::string::npos && folded.size() > 5 && folded.compare(folded.size() - 5, 5, ".rels") == 0 &&
           folded.find('/', rels + 7) == std::string::npos;
}

std::vector<Relationship> internalRelationships(std::string const& partName, std::string const& document) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> const parser(
        XML_ParserCreateNS(nullptr, '\n'), XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    Parse state(parser.get());
    XML_SetUserData(parser.get(), &state);
    XML_SetStartElementHandler(parser.get(), onStart);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_Parse takes the length as an int, so the size is checked before the cast.
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("it is larger than 2 GiB");
    XML_Status const status = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
    // Tested before the status, which is an error after stop() too: expat's own message would hide
    // the real reason.
    if (!state.problem.empty())
        throw std::runtime_error(state.problem);
    if (status != XML_STATUS_OK)
        throw std::runtime_error(std::string("it is not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get())));
    std::vector<Relationship> relationships;
    std::string const folder = sourceFolder(partName);
    for (auto const& [id, target] : state.found)
        relationships.push_back({id, resolved(folder, target)});
    return relationships;
}

} // namespace opczip
