#pragma once
// The content-types document of a package ("/[Content_Types].xml") as the tool reads and edits
// it: a Types element of Default and Override elements, read by an XML parser (UTF-8 or UTF-16,
// namespace prefixes, comments, CDATA, processing instructions, entities of XML itself) that
// refuses a document type declaration, so that no entity is ever declared or expanded.
// An edit splices its markup, in the document's own encoding and prefix, into the bytes it
// read: every other byte of the document stays. A document of another shape is refused with a
// runtime_error that says what is wrong, never quoting the document. One thread.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace opczip {

class ContentTypes {
public:
    explicit ContentTypes(std::string document);

    // The part's content type: its Override, else the Default of its extension.
    std::optional<std::string> typeOf(std::string const& partName) const;
    bool hasOverride(std::string const& partName) const;
    void addDefault(std::string const& extension, std::string const& contentType);
    // Gives the part an Override of that type, in place of one it has.
    void setOverride(std::string const& partName, std::string const& contentType);
    // Removes the part's Override; false when it has none.
    bool removeOverride(std::string const& partName);
    std::string const& document() const { return text; }

private:
    struct Element {
        bool isDefault;
        std::string key; // the extension or the part name, as they compare
        std::string contentType;
        std::size_t spaceBefore; // where the white space before the element starts
        std::size_t begin;
        std::size_t end;
    };
    void parse();
    // The markup in the document's encoding; whether a white-space character ends at the byte.
    std::string encoded(std::string const& ascii) const;
    bool isSpaceAt(std::size_t at) const;
    Element const* find(bool isDefault, std::string const& key) const;
    // Edits of one element, each keeping the other elements' places and keys in step with the
    // text, so that an edit costs no reading of the whole document.
    void shiftFrom(std::size_t index, std::ptrdiff_t by);
    void insertAt(std::size_t index, std::size_t at, std::string const& space, Element element,
                  std::string const& markup);
    void eraseAt(std::size_t index);
    void replaceAt(std::size_t index, std::string const& contentType, std::string const& markup);
    // Puts the element at index in elements and its key in positions; a key already there is
    // refused.
    void place(Element element, std::size_t index);
    // Inserts the element after the last Default (or the last element, when not only after the
    // Defaults), with the same white space before it; else before the first element; else as
    // the only one.
    void insert(Element element, std::string const& markup, bool afterDefaultsOnly);

    std::string text;
    enum { Bytes, Utf16LittleEndian, Utf16BigEndian } form = Bytes;
    std::string prefix; // of the Types element's name, with its ":"
    std::vector<Element> elements;
    // Where each element stands in elements, by kind and key.
    std::map<std::pair<bool, std::string>, std::size_t> positions;
    std::size_t contentEnd = 0; // where the end tag of Types starts, or the end of an empty Types
    bool emptyTypes = false;    // <Types .../>
};

// The extension of a part name as extensions compare: after the last "." of its last segment,
// in lower case; empty when it has none.
std::string extensionOf(std::string const& partName);
// Whether the text is a media type, "type/subtype" with optional "; name=value" parameters.
bool isMediaType(std::string const& text);

} // namespace opczip
