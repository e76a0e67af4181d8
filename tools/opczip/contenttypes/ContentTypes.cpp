/*
 * Parses the document with expat into a list of its Default and Override elements with their byte
 * offsets, then answers lookups and makes edits from that list. The parser's callbacks fill a
 * Parse, and parse() moves what they found into elements, in document order, with positions as the
 * index by kind and key. An edit splices text and then adjusts the offsets and indexes behind that
 * place, so text, elements and positions must change together. Only adding to a document without
 * elements leads to a second parse. Keys are folded alike on reading and on lookup, or find would
 * miss them.
 */
#include "contenttypes/ContentTypes.h"

#include "names/PartNameForm.h"
#include "names/PartNames.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace opczip {

namespace {

[[noreturn]] void refuse(std::string const& why) { throw std::runtime_error("the content types cannot be read: " + why); }

std::string const contentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
// Between the namespace, the local name and the prefix of a name as the parser gives it.
char const nameSeparator = '\n';

// Visible ASCII without the separators of a media type. The range is tested first because strchr
// also finds the terminating NUL; bytes from 0x80 up fail it whether char is signed or not.
bool isTokenCharacter(char c) {
    return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Values are written between double quotes, so that quote is escaped too, while an apostrophe can
// stay.
std::string escaped(std::string const& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A name as the parser gives it: namespace, local name and prefix, each empty when absent.
struct QualifiedName {
    std::string space;
    std::string local;
    std::string prefix;

    // Without a separator there is only a local name; with one, a namespace and a local name; with
    // two, a prefix as well. The pieces "urn:x", "Default" and "ct", joined by the separator,
    // become space, local and prefix, shown as "ct:Default".
    explicit QualifiedName(char const* name) {
        std::string const text = name;
        std::size_t const first = text.find(nameSeparator);
        if (first == std::string::npos) {
            local = text;
            return;
        }
        space = text.substr(0, first);
        std::size_t const second = text.find(nameSeparator, first + 1);
        local = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos)
            prefix = text.substr(second + 1);
    }
    std::string shown() const { return prefix.empty() ? local : prefix + ":" + local; }
};

} // namespace

std::string extensionOf(std::string const& partName) {
    std::size_t const segment = partName.rfind('/');
    std::size_t const dot = partName.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and its slash at
    // 4, so no extension. "/_rels/.rels" has them at 7 and 6 and gives "rels".
    if (dot == std::string::npos || (segment != std::string::npos && dot < segment))
        return "";
    return foldCase(storedForm(partName.substr(dot + 1)));
}

// Moves one index through the text: token and space step over what they match, and token tells
// whether it matched anything. In "text/plain; charset=utf-8" the loop takes the one parameter,
// then finds the end and returns true; "text/plain;" fails because a name must follow the
// semicolon.
bool isMediaType(std::string const& text) {
    std::size_t at = 0;
    auto const token = [&] {
        std::size_t const start = at;
        while (at < text.size() && isTokenCharacter(text[at]))
            ++at;
        return at > start;
    };
    auto const space = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    if (!token() || at == text.size() || text[at++] != '/' || !token())
        return false;
    for (;;) {
        space();
        if (at == text.size())
            return true;
        if (text[at++] != ';')
            return false;
        space();
        if (!token() || at == text.size() || text[at++] != '=')
            return false;
        // A quoted value runs to the next quote and may hold what a token may not, such as a
        // space.
        if (at < text.size() && text[at] == '"') {
            std::size_t const end = text.find('"', at + 1);
            if (end == std::string::npos)
                return false;
            at = end + 1;
        } else if (!token()) {
            return false;
        }
    }
}

// The form has to be settled before parse, which steps back over white space in units of one or
// two bytes. Sizes are passed along because two of the patterns hold a NUL.
ContentTypes::ContentTypes(std::string document) : text(std::move(document)) {
    // The byte order mark, or the first "<" of the document, tells a 16-bit form apart.
    auto const startsWith = [this](char const* bytes, std::size_t size) {
        return text.size() >= size && text.compare(0, size, bytes, size) == 0;
    };
    if (startsWith("\xFF\xFE", 2) || startsWith("<\0", 2))
        form = Utf16LittleEndian;
    else if (startsWith("\xFE\xFF", 2) || startsWith("\0<", 2))
        form = Utf16BigEndian;
    parse();
}

// Pairs each character with a zero byte, behind it in little endian and before it in big endian:
// "<" becomes 3C 00 or 00 3C. This is right for ASCII only.
std::string ContentTypes::encoded(std::string const& ascii) const {
    if (form == Bytes)
        return ascii;
    std::string out;
    for (char c : ascii) {
        out += form == Utf16LittleEndian ? c : '\0';
        out += form == Utf16LittleEndian ? '\0' : c;
    }
    return out;
}

// Judges the character that ends just before the offset, so that parse can walk backwards from an
// element. In a 16-bit form the high byte must be zero, or U+0120, whose low byte is 0x20, would
// pass for a space.
bool ContentTypes::isSpaceAt(std::size_t at) const {
    std::size_t const unit = form == Bytes ? 1 : 2;
    if (at < unit)
        return false;
    std::size_t const start = at - unit;
    char const c = form == Utf16BigEndian ? text[start + 1] : text[start];
    if (form != Bytes && text[form == Utf16BigEndian ? start : start + 1] != '\0')
        return false;
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

namespace {

// What the parser's callbacks build: the elements of the Types element and where they stand.
struct Parse {
    explicit Parse(XML_Parser parser) : parser(parser) {}

    XML_Parser parser;
    std::string problem;
    int depth = 0;
    std::string rootSpace;
    std::string prefix;
    std::size_t rootEnd = 0; // where the Types start tag ends
    std::size_t contentEnd = 0;
    bool emptyTypes = false;
    struct Found {
        bool isDefault;
        std::string key;
        std::string contentType;
        std::size_t begin;
        // At first the end of the start tag; onEnd moves it behind a separate end tag.
        std::size_t end;
    };
    std::vector<Found> found;

    // Keeps the first reason given. Parsing ends for good, but control returns to the callback,
    // which has to leave by itself.
    void stop(std::string const& why) {
        if (problem.empty())
            problem = why;
        XML_StopParser(parser, XML_FALSE);
    }
    // Counted in bytes of the input, so the offsets fit text in a 16-bit form too.
    std::size_t here() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
    std::size_t length() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }
};

// The parser lists names and values in turn, ended by a null pointer. An attribute with a prefix
// arrives with its namespace in front and so does not match. The empty string after stop is no
// value: the caller must look at problem.
std::string attributeOf(Parse& parse, XML_Char const** attributes, char const* name, std::string const& element) {
    for (XML_Char const** at = attributes; *at != nullptr; at += 2)
        if (std::strcmp(*at, name) == 0)
            return at[1];
    parse.stop("a " + element + " element has no " + name);
    return "";
}

void XMLCALL onStart(void* data, XML_Char const* rawName, XML_Char const** attributes) {
    Parse& parse = *static_cast<Parse*>(data);
    // The parser may call on after it was stopped.
    if (!parse.problem.empty())
        return;
    QualifiedName const name(rawName);
    ++parse.depth;
    if (parse.depth == 1) {
        // An unprefixed Types is taken in any namespace, as it always was; a prefixed one must
        // be in the content types' own.
        if (name.local != "Types" || (!name.prefix.empty() && name.space != contentTypesNamespace))
            return parse.stop("its root is not a Types element");
        parse.rootSpace = name.space;
        parse.prefix = name.prefix.empty() ? "" : name.prefix + ":";
        parse.rootEnd = parse.here() + parse.length();
        return;
    }
    if (parse.depth > 2)
        return parse.stop("an element of the Types holds a " + name.shown() + " element");
    // Children must share the root's namespace, whichever that is.
    if ((name.local != "Default" && name.local != "Override") || name.space != parse.rootSpace)
        return parse.stop("it holds a " + name.shown() + " element");
    bool const isDefault = name.local == "Default";
    std::string const key = attributeOf(parse, attributes, isDefault ? "Extension" : "PartName", name.local);
    std::string const type = attributeOf(parse, attributes, "ContentType", name.local);
    if (!parse.problem.empty())
        return;
    // The key is folded just as extensionOf and nameKey do it for a lookup.
    parse.found.push_back({isDefault, isDefault ? foldCase(storedForm(key)) : nameKey(key), type, parse.here(),
                           parse.here() + parse.length()});
}

void XMLCALL onEnd(void* data, XML_Char const*) {
    Parse& parse = *static_cast<Parse*>(data);
    if (!parse.problem.empty())
        return;
    // An empty-element tag ends where it starts: the parser reports no bytes of its own.
    bool const empty = parse.length() == 0;
    // An element with its own end tag reaches to the end of that tag, so that an edit replaces or
    // erases both. found cannot be empty here: onStart either added this element or set problem.
    if (parse.depth == 2 && !empty)
        parse.found.back().end = parse.here() + parse.length();
    if (parse.depth == 1) {
        parse.emptyTypes = empty;
        // For an empty Types this is the end of its only tag, from which insert steps back over
        // the "/>".
        parse.contentEnd = empty ? parse.rootEnd : parse.here();
    }
    --parse.depth;
}

// White space may stand between and inside the elements. Text of a CDATA section arrives here too,
// while comments and processing instructions have no handler and are passed over.
void XMLCALL onText(void* data, XML_Char const* text, int length) {
    Parse& parse = *static_cast<Parse*>(data);
    for (int k = 0; k < length; ++k)
        if (std::strchr(" \t\r\n", text[k]) == nullptr)
            return parse.stop(parse.depth == 1 ? "the Types element holds text" : "an element of the Types holds text");
}

// No document type: it could declare entities that expand without bound or name local files.
void XMLCALL onDoctype(void* data, XML_Char const*, XML_Char const*, XML_Char const*, int) {
    static_cast<Parse*>(data)->stop("it holds a document type declaration");
}

void XMLCALL onEntity(void* data, XML_Char const*, int, XML_Char const*, int, XML_Char const*, XML_Char const*,
                      XML_Char const*, XML_Char const*) {
    static_cast<Parse*>(data)->stop("it holds a document type declaration");
}

} // namespace

void ContentTypes::parse() {
    elements.clear();
    positions.clear();
    // Owned by a unique_ptr so that the parser is freed when refuse throws below.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> const parser(
        XML_ParserCreateNS(nullptr, nameSeparator), XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    Parse state(parser.get());
    XML_SetUserData(parser.get(), &state);
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_Parse takes the length as an int, so a larger size would not survive the cast.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        refuse("it is larger than 2 GiB");
    XML_Status const status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
    // Asked before the status: a stopped parser reports an error as well, and its code would hide
    // the reason a callback gave.
    if (!state.problem.empty())
        refuse(state.problem);
    if (status != XML_STATUS_OK) {
        XML_Error const error = XML_GetErrorCode(parser.get());
        // A document that ends too early is told apart by rootEnd, which stays 0 until the start
        // tag of Types is complete.
        if (error == XML_ERROR_NO_ELEMENTS || error == XML_ERROR_UNCLOSED_TOKEN)
            refuse(state.depth == 0 && state.rootEnd == 0 ? "it holds no Types element" : "the Types element does not end");
        if (error == XML_ERROR_JUNK_AFTER_DOC_ELEMENT)
            refuse("something follows the Types element");
        // The parser counts lines from one but columns from zero, hence the added one.
        refuse(std::string("it is not well-formed XML: ") + XML_ErrorString(error) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
    }
    prefix = state.prefix;
    contentEnd = state.contentEnd;
    emptyTypes = state.emptyTypes;
    for (Parse::Found& each : state.found) {
        std::size_t spaceBefore = each.begin;
        // The walk stops at the latest at the tag before, so the ranges of neighbouring elements,
        // white space included, do not overlap.
        while (isSpaceAt(spaceBefore))
            spaceBefore -= form == Bytes ? 1 : 2;
        place({each.isDefault, std::move(each.key), std::move(each.contentType), spaceBefore, each.begin, each.end},
              elements.size());
    }
}

// What lies behind an edit moves by the same signed number of bytes. This relies on elements being
// in document order; contentEnd lies behind them all and so moves every time, even when index
// equals elements.size().
void ContentTypes::shiftFrom(std::size_t index, std::ptrdiff_t by) {
    auto const shift = [by](std::size_t& offset) { offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + by); };
    for (std::size_t k = index; k < elements.size(); ++k) {
        shift(elements[k].spaceBefore);
        shift(elements[k].begin);
        shift(elements[k].end);
    }
    shift(contentEnd);
}

// The space was copied from the document and is already in its encoding, so only the markup is
// encoded. Putting 2 bytes of space and 50 of markup at 200 moves what follows by 52 and leaves
// the element at 202 to 252. Shifting comes before place, so that the new element's final offsets
// are not moved again.
void ContentTypes::insertAt(std::size_t index, std::size_t at, std::string const& space, Element element,
                            std::string const& markup) {
    std::string const bytes = encoded(markup);
    text.insert(at, space + bytes);
    shiftFrom(index, static_cast<std::ptrdiff_t>(space.size() + bytes.size()));
    for (auto& entry : positions)
        if (entry.second >= index)
            ++entry.second;
    element.spaceBefore = at;
    element.begin = at + space.size();
    element.end = element.begin + bytes.size();
    place(std::move(element), index);
}

// The key is tested before elements changes. A document with Defaults for both "XML" and "xml" is
// refused here, as the two fold to one key.
void ContentTypes::place(Element element, std::size_t index) {
    if (!positions.emplace(std::make_pair(element.isDefault, element.key), index).second)
        refuse(std::string(element.isDefault ? "the extension " : "the part ") + element.key + " has two entries");
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
}

// The white space before the element goes with it. The reference no longer names this element once
// elements.erase has run, so the length and the key are used before that.
void ContentTypes::eraseAt(std::size_t index) {
    Element const& element = elements[index];
    std::size_t const length = element.end - element.spaceBefore;
    text.erase(element.spaceBefore, length);
    positions.erase(std::make_pair(element.isDefault, element.key));
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& entry : positions)
        if (entry.second > index)
            --entry.second;
    // The index now names the element that followed the erased one, so the shift starts there:
    // after erasing 1 of 0, 1 and 2, the old 2 stands at 1.
    shiftFrom(index, -static_cast<std::ptrdiff_t>(length));
}

// The new markup must be for the same kind and key, since positions is left as it is.
void ContentTypes::replaceAt(std::size_t index, std::string const& contentType, std::string const& markup) {
    Element& element = elements[index];
    std::string const bytes = encoded(markup);
    text.replace(element.begin, element.end - element.begin, bytes);
    // Taken before end is overwritten: 60 bytes replaced by 72 give 12. The element's own begin
    // stays, so only the elements after it are shifted.
    std::ptrdiff_t const by = static_cast<std::ptrdiff_t>(bytes.size()) - static_cast<std::ptrdiff_t>(element.end - element.begin);
    element.end = element.begin + bytes.size();
    element.contentType = contentType;
    shiftFrom(index + 1, by);
}

// The pointer leads into elements and holds only until an element is inserted or erased; the
// editing methods turn it into an index at once.
ContentTypes::Element const* ContentTypes::find(bool isDefault, std::string const& key) const {
    auto const found = positions.find(std::make_pair(isDefault, key));
    return found != positions.end() ? &elements[found->second] : nullptr;
}

std::optional<std::string> ContentTypes::typeOf(std::string const& partName) const {
    if (Element const* override = find(false, nameKey(partName)))
        return override->contentType;
    if (Element const* fallback = find(true, extensionOf(partName)))
        return fallback->contentType;
    return std::nullopt;
}

bool ContentTypes::hasOverride(std::string const& partName) const { return find(false, nameKey(partName)) != nullptr; }

void ContentTypes::insert(Element element, std::string const& markup, bool afterDefaultsOnly) {
    // elements.size() stands for no neighbour found. With two Defaults followed by one Override, a
    // new Default gets 1 and a new Override gets 2.
    std::size_t after = elements.size();
    for (std::size_t k = 0; k < elements.size(); ++k)
        if (elements[k].isDefault || !afterDefaultsOnly)
            after = k;
    auto const spaceOf = [this](Element const& each) {
        return text.substr(each.spaceBefore, each.begin - each.spaceBefore);
    };
    if (after != elements.size()) {
        insertAt(after + 1, elements[after].end, spaceOf(elements[after]), std::move(element), markup);
    } else if (!elements.empty()) {
        // Reached when a Default is added to a document of Overrides alone: it takes the first
        // one's place and a copy of its white space, and the Override keeps its own behind it.
        insertAt(0, elements.front().spaceBefore, spaceOf(elements.front()), std::move(element), markup);
    } else {
        if (emptyTypes) {
            // "/>" becomes ">", the element and the end tag.
            std::size_t const slash = contentEnd - (form == Bytes ? 2 : 4);
            text.replace(slash, contentEnd - slash, encoded(">" + markup + "</" + prefix + "Types>"));
        } else {
            text.insert(contentEnd, encoded(markup));
        }
        // There is no neighbour to take a place from, so the document is read again, which fills
        // elements and sets contentEnd and emptyTypes anew.
        parse();
    }
}

// The extension must have no Default yet, since place refuses a second one. The zero offsets are
// filled in by insertAt.
void ContentTypes::addDefault(std::string const& extension, std::string const& contentType) {
    std::string const markup = "<" + prefix + "Default Extension=\"" + escaped(extension) + "\" ContentType=\"" +
                               escaped(contentType) + "\"/>";
    insert({true, foldCase(storedForm(extension)), contentType, 0, 0, 0}, markup, true);
}

void ContentTypes::setOverride(std::string const& partName, std::string const& contentType) {
    std::string const markup = "<" + prefix + "Override PartName=\"" + escaped(storedForm(partName)) +
                               "\" ContentType=\"" + escaped(contentType) + "\"/>";
    // An Override already there is rewritten whole in its old place, with the part name as given
    // now; the white space around it stays.
    if (Element const* override = find(false, nameKey(partName))) {
        replaceAt(static_cast<std::size_t>(override - elements.data()), contentType, markup);
        return;
    }
    insert({false, nameKey(partName), contentType, 0, 0, 0}, markup, false);
}

// A Default for the extension is left alone, so typeOf may still find a type for the part
// afterwards.
bool ContentTypes::removeOverride(std::string const& partName) {
    Element const* override = find(false, nameKey(partName));
    if (override == nullptr)
        return false;
    eraseAt(static_cast<std::size_t>(override - elements.data()));
    return true;
}

} // namespace opczip
