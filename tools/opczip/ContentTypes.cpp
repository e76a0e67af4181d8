/*
 * Parses the content-types document and edits it in place, so that its comments, spacing and order
 * survive. parse() records each Default and Override with its offsets in text, and positions maps
 * its kind and folded key to its index in elements. An edit splices text and then brings the
 * offsets, the indexes and contentEnd into line; these must agree after each change, since the
 * next one cuts text by them. The reader accepts the small part of XML such a document needs and
 * refuses the rest with a runtime_error.
 */
#include "ContentTypes.h"

#include "PartNameForm.h"
#include "PartNames.h"

#include <cstring>
#include <stdexcept>

namespace opczip {

namespace {

[[noreturn]] void refuse(std::string const& why) { throw std::runtime_error("the content types cannot be read: " + why); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII names are enough for the elements and attributes expected; a byte beyond ASCII ends the
// name.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '.' || c == '-';
}

bool isTokenCharacter(char c) {
    // The range test comes first: strchr would also find the terminating null for c = 0. Bytes
    // beyond ASCII fail it whether char is signed or not.
    return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

void appendUtf8(std::string& out, unsigned long code) {
    // Zero, surrogates and values past the Unicode range are refused, as XML allows none of them
    // as a character.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        refuse("a character reference names no character");
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For example 0x20AC becomes E2 82 AC: the top 4 bits go into the first byte, then 6 and 6
        // into the others.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string unescaped(std::string const& value) {
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '&') {
            out += value[at];
            continue;
        }
        std::size_t const end = value.find(';', at);
        if (end == std::string::npos)
            refuse("an \"&\" starts no entity");
        std::string const entity = value.substr(at + 1, end - at - 1);
        static char const* const named[][2] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        bool found = false;
        for (auto const& pair : named)
            if (entity == pair[0]) {
                out += pair[1];
                found = true;
            }
        if (!found) {
            bool const hex = entity.size() > 1 && entity[0] == '#' && entity[1] == 'x';
            std::string const digits = entity.substr(hex ? 2 : 1);
            // At most 8 digits keep the value within 32 bits, so stoul cannot overflow; appendUtf8
            // checks the range. "&#xE9;" is read as hexadecimal E9, while a capital X counts as a
            // bad digit.
            if (entity.empty() || entity[0] != '#' || digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                refuse("an unknown entity &" + entity + ";");
            appendUtf8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
        }
        // The loop's ++at then steps over the ";". What was decoded is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        at = end;
    }
    return out;
}

// The apostrophe stays as it is, because the elements written here put their values in double
// quotes.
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

// A cursor over the document, for the reader below.
struct Reader {
    // Refers to the document without copying it, so text must not change while a Reader is in use.
    std::string const& text;
    std::size_t at = 0;

    // at may equal the size, where nothing matches, but must not exceed it, or compare throws.
    bool startsWith(char const* word) const { return text.compare(at, std::strlen(word), word) == 0; }
    bool atEnd() const { return at >= text.size(); }
    void skipSpace() {
        while (!atEnd() && isSpace(text[at]))
            ++at;
    }
    void skipPast(char const* end, char const* what) {
        std::size_t const found = text.find(end, at);
        if (found == std::string::npos)
            refuse(std::string(what) + " does not end");
        at = found + std::strlen(end);
    }
    // Comments and processing instructions, which may stand between elements; false at anything else.
    bool skipMisc() {
        if (startsWith("<!--")) {
            skipPast("-->", "a comment");
            return true;
        }
        if (startsWith("<?")) {
            skipPast("?>", "a processing instruction");
            return true;
        }
        // With no document type declaration, no entities can be declared, so the five predefined
        // ones and character references are all that unescaped has to know.
        if (startsWith("<!"))
            refuse("it holds a document type declaration");
        return false;
    }
    std::string name() {
        std::size_t const start = at;
        while (!atEnd() && isNameCharacter(text[at]))
            ++at;
        if (start == at)
            refuse("a name is missing after \"<\"");
        return text.substr(start, at - start);
    }
    // The attributes up to ">" or "/>"; true for "/>".
    bool attributes(std::vector<std::pair<std::string, std::string>>& found) {
        for (;;) {
            // Noted before the space is skipped: an attribute must be set off by white space, so
            // a="1"b="2" is refused, while ">" or "/>" may follow directly.
            bool const spaced = !atEnd() && isSpace(text[at]);
            skipSpace();
            if (startsWith("/>") || startsWith(">")) {
                bool const empty = text[at] == '/';
                at += empty ? 2 : 1;
                return empty;
            }
            if (atEnd() || !spaced)
                refuse("an element's start tag is malformed");
            std::string const attribute = name();
            skipSpace();
            if (atEnd() || text[at] != '=')
                refuse("the attribute " + attribute + " has no value");
            ++at;
            skipSpace();
            if (atEnd() || (text[at] != '"' && text[at] != '\''))
                refuse("the value of " + attribute + " is not quoted");
            // The value runs to the next quote of the same kind, so the other kind may stand
            // inside it.
            char const quote = text[at++];
            std::size_t const end = text.find(quote, at);
            if (end == std::string::npos)
                refuse("the value of " + attribute + " does not end");
            std::string const value = text.substr(at, end - at);
            // Tested on the raw value, so an escaped "&lt;" is still allowed.
            if (value.find('<') != std::string::npos)
                refuse("the value of " + attribute + " holds \"<\"");
            found.emplace_back(attribute, unescaped(value));
            at = end + 1;
        }
    }
    void endTag(std::string const& element) {
        // A longer name such as "</TypesX>" passes this prefix test, but then fails the one for
        // ">" below.
        if (!startsWith(("</" + element).c_str()))
            refuse("<" + element + "> holds something other than white space");
        at += element.size() + 2;
        skipSpace();
        if (atEnd() || text[at] != '>')
            refuse("the end tag of " + element + " is malformed");
        ++at;
    }
};

std::string attributeOf(std::vector<std::pair<std::string, std::string>> const& attributes, std::string const& name,
                        std::string const& element) {
    for (auto const& [key, value] : attributes)
        if (key == name)
            return value;
    // refuse does not return, so the function needs no value here.
    refuse("a " + element + " element has no " + name);
}

} // namespace

std::string extensionOf(std::string const& partName) {
    std::size_t const segment = partName.rfind('/');
    std::size_t const dot = partName.rfind('.');
    // A dot in an earlier segment does not count: "/a.b/c" has no extension, while "/_rels/.rels"
    // has "rels".
    if (dot == std::string::npos || (segment != std::string::npos && dot < segment))
        return "";
    return foldCase(storedForm(partName.substr(dot + 1)));
}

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
    // The type, a slash and the subtype. Each token() moves at past what it matched, so the order
    // of these tests is the grammar.
    if (!token() || at == text.size() || text[at++] != '/' || !token())
        return false;
    // One parameter a round. In "text/xml; charset=utf-8" the first round takes the parameter and
    // the second finds the end. A trailing ";" is refused, since a name must follow it, while
    // trailing blanks are accepted.
    for (;;) {
        space();
        if (at == text.size())
            return true;
        if (text[at++] != ';')
            return false;
        space();
        if (!token() || at == text.size() || text[at++] != '=')
            return false;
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

ContentTypes::ContentTypes(std::string document) : text(std::move(document)) { parse(); }

// Builds everything but text afresh, so it can be run again after an edit that changed the form of
// the Types element.
void ContentTypes::parse() {
    elements.clear();
    positions.clear();
    Reader reader{text};
    // The byte order mark is stepped over but stays in text, so offsets count it and it is written
    // back.
    if (reader.startsWith("\xEF\xBB\xBF"))
        reader.at = 3;
    for (;;) {
        reader.skipSpace();
        if (!reader.skipMisc())
            break;
    }
    if (!reader.startsWith("<"))
        refuse("it holds no Types element");
    ++reader.at;
    if (reader.name() != "Types")
        refuse("its root is not a Types element");
    // The attributes of Types, its namespace among them, are read for their syntax and not checked
    // further.
    std::vector<std::pair<std::string, std::string>> ignored;
    emptyTypes = reader.attributes(ignored);
    if (emptyTypes)
        contentEnd = reader.at - 2;
    while (!emptyTypes) {
        // Taken anew in each round, so after a comment it lies behind the comment. Removing an
        // element thus takes the white space before it along but leaves the comment.
        std::size_t const spaceBefore = reader.at;
        reader.skipSpace();
        if (reader.skipMisc())
            continue;
        if (reader.startsWith("</")) {
            contentEnd = reader.at;
            reader.endTag("Types");
            break;
        }
        if (!reader.startsWith("<"))
            refuse(reader.atEnd() ? "the Types element does not end" : "the Types element holds text");
        Element element = elementAt(spaceBefore, reader.at);
        // elementAt reads with a cursor of its own, so this one has to be moved past the element.
        // The move in the next line comes after end is read.
        reader.at = element.end;
        place(std::move(element), elements.size());
    }
    for (;;) {
        reader.skipSpace();
        if (!reader.skipMisc())
            break;
    }
    if (!reader.atEnd())
        refuse("something follows the Types element");
}

// Reads the element whose "<" is at begin, from the present text, and records its offsets. Both
// the "/>" form and a start and end tag with white space between them are accepted.
ContentTypes::Element ContentTypes::elementAt(std::size_t spaceBefore, std::size_t begin) const {
    Reader reader{text, begin + 1};
    std::string const name = reader.name();
    if (name != "Default" && name != "Override")
        refuse("it holds a " + name + " element");
    std::vector<std::pair<std::string, std::string>> attributes;
    if (!reader.attributes(attributes)) {
        reader.skipSpace();
        reader.endTag(name);
    }
    // Keys are folded, so "XML" and "xml" are one extension and part names that differ in case are
    // one part.
    bool const isDefault = name == "Default";
    std::string key = isDefault ? foldCase(storedForm(attributeOf(attributes, "Extension", name)))
                                : nameKey(attributeOf(attributes, "PartName", name));
    return {isDefault, std::move(key), attributeOf(attributes, "ContentType", name), spaceBefore, begin, reader.at};
}

// Moves the offsets of the elements from index on, and contentEnd with them, after text grew or
// shrank by that many characters. The sums are done signed because by is negative for a removal.
void ContentTypes::shiftFrom(std::size_t index, std::ptrdiff_t by) {
    auto const shift = [by](std::size_t& offset) { offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + by); };
    for (std::size_t k = index; k < elements.size(); ++k) {
        shift(elements[k].spaceBefore);
        shift(elements[k].begin);
        shift(elements[k].end);
    }
    shift(contentEnd);
}

void ContentTypes::insertAt(std::size_t index, std::size_t at, std::string const& space, std::string const& markup) {
    // text changes first, then the offsets and indexes behind the new element, so that elementAt
    // reads the new markup and place finds its index free. Inserting 40 characters at index 2
    // moves the old element 2 by 40 and makes it element 3.
    text.insert(at, space + markup);
    shiftFrom(index, static_cast<std::ptrdiff_t>(space.size() + markup.size()));
    for (auto& entry : positions)
        if (entry.second >= index)
            ++entry.second;
    place(elementAt(at, at + space.size()), index);
}

void ContentTypes::place(Element element, std::size_t index) {
    // The kind is part of the key, so a Default and an Override cannot collide. Two entries of one
    // kind with the same key are refused, as it would be unclear which one holds. Renumbering
    // later entries is left to insertAt; parse() appends and needs none.
    if (!positions.emplace(std::make_pair(element.isDefault, element.key), index).second)
        refuse(std::string(element.isDefault ? "the extension " : "the part ") + element.key + " has two entries");
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
}

void ContentTypes::eraseAt(std::size_t index) {
    Element const& element = elements[index];
    // element refers into the vector, so the length, the cut in text and the key are all dealt
    // with before the vector's erase.
    std::size_t const length = element.end - element.spaceBefore;
    text.erase(element.spaceBefore, length);
    positions.erase(std::make_pair(element.isDefault, element.key));
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& entry : positions)
        if (entry.second > index)
            --entry.second;
    // After the erase, index is the element that followed, the first one whose offsets have to
    // move back.
    shiftFrom(index, -static_cast<std::ptrdiff_t>(length));
}

void ContentTypes::replaceAt(std::size_t index, std::string const& markup) {
    Element& element = elements[index];
    text.replace(element.begin, element.end - element.begin, markup);
    // Computed before element is overwritten, because it needs the old end. The new markup must
    // have the same kind and key, as positions is left alone; setOverride ensures this by looking
    // the element up by that key.
    std::ptrdiff_t const by = static_cast<std::ptrdiff_t>(markup.size()) - static_cast<std::ptrdiff_t>(element.end - element.begin);
    element = elementAt(element.spaceBefore, element.begin);
    // Starts behind the replaced element, whose offsets elementAt has just set.
    shiftFrom(index + 1, by);
}

// The pointer leads into elements and holds until the next edit.
ContentTypes::Element const* ContentTypes::find(bool isDefault, std::string const& key) const {
    auto const found = positions.find(std::make_pair(isDefault, key));
    return found != positions.end() ? &elements[found->second] : nullptr;
}

std::optional<std::string> ContentTypes::typeOf(std::string const& partName) const {
    // An Override for the part itself wins over the Default for its extension.
    if (Element const* override = find(false, nameKey(partName)))
        return override->contentType;
    if (Element const* fallback = find(true, extensionOf(partName)))
        return fallback->contentType;
    return std::nullopt;
}

// Puts a Default after the last Default and an Override after the last element. With two Defaults
// and one Override, a new Default becomes element 2 and a new Override element 3. The white space
// before the neighbour is copied, so the new element is indented like it.
void ContentTypes::insert(std::string const& element, bool afterDefaultsOnly) {
    std::size_t after = elements.size();
    for (std::size_t k = 0; k < elements.size(); ++k)
        if (elements[k].isDefault || !afterDefaultsOnly)
            after = k;
    auto const spaceOf = [this](Element const& each) {
        return text.substr(each.spaceBefore, each.begin - each.spaceBefore);
    };
    if (after != elements.size()) {
        insertAt(after + 1, elements[after].end, spaceOf(elements[after]), element);
    } else if (!elements.empty()) {
        // A Default is being added and there are just Overrides, so it goes in front of them.
        insertAt(0, elements.front().spaceBefore, spaceOf(elements.front()), element);
    } else {
        // No neighbour to go by: "<Types .../>" is opened up into a start and an end tag around
        // the element. That changes emptyTypes and contentEnd, so the document is parsed again.
        if (emptyTypes)
            text.replace(contentEnd, 2, ">" + element + "</Types>");
        else
            text.insert(contentEnd, element);
        parse();
    }
}

// For an extension that has no Default yet; place() refuses a second one, so the caller asks
// typeOf first.
void ContentTypes::addDefault(std::string const& extension, std::string const& contentType) {
    insert("<Default Extension=\"" + escaped(extension) + "\" ContentType=\"" + escaped(contentType) + "\"/>", true);
}

void ContentTypes::setOverride(std::string const& partName, std::string const& contentType) {
    std::string const element =
        "<Override PartName=\"" + escaped(storedForm(partName)) + "\" ContentType=\"" + escaped(contentType) + "\"/>";
    if (Element const* override = find(false, nameKey(partName))) {
        // The pointer's distance from the start of the vector is the element's index.
        replaceAt(static_cast<std::size_t>(override - elements.data()), element);
        return;
    }
    insert(element, false);
}

bool ContentTypes::removeOverride(std::string const& partName) {
    Element const* override = find(false, nameKey(partName));
    if (override == nullptr)
        return false;
    // The Override goes together with the white space before it, so no blank line is left.
    eraseAt(static_cast<std::size_t>(override - elements.data()));
    return true;
}

} // namespace opczip
