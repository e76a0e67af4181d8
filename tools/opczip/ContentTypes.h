#pragma once
// The content-types document of a package ("/[Content_Types].xml") as the tool reads and edits
// it: a strict reader of that one document's shape (a Types element holding Default and Override
// elements, comments and processing instructions, attributes in either quote and entities).
// An edit changes only the elements it is about; every other byte of the document stays.
// A document of another shape is refused with a runtime_error that says what is wrong.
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
    // The Default or Override element that starts at begin, after white space from spaceBefore.
    Element elementAt(std::size_t spaceBefore, std::size_t begin) const;
    Element const* find(bool isDefault, std::string const& key) const;
    // Edits of one element, each keeping the other elements' places and keys in step with the
    // text, so that an edit costs no reading of the whole document.
    void shiftFrom(std::size_t index, std::ptrdiff_t by);
    void insertAt(std::size_t index, std::size_t at, std::string const& space, std::string const& markup);
    void eraseAt(std::size_t index);
    void replaceAt(std::size_t index, std::string const& markup);
    // Puts the element at index in elements and its key in positions; a key already there is
    // refused.
    void place(Element element, std::size_t index);
    // Inserts the element after the last Default (or the last element, when not only after the
    // Defaults), with the same white space before it; else before the first element; else as
    // the only one.
    void insert(std::string const& element, bool afterDefaultsOnly);

    std::string text;
    std::vector<Element> elements;
    // Where each element stands in elements, by kind and key.
    std::map<std::pair<bool, std::string>, std::size_t> positions;
    std::size_t contentEnd = 0; // where "</Types>" starts, or the "/>" of an empty Types
    bool emptyTypes = false;    // <Types .../>
};

// The extension of a part name as extensions compare: after the last "." of its last segment,
// in lower case; empty when it has none.
std::string extensionOf(std::string const& partName);
// Whether the text is a media type, "type/subtype" with optional "; name=value" parameters.
bool isMediaType(std::string const& text);

} // namespace opczip
