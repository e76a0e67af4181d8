/*
 * Judges a single name by its spelling, then compares it with the names already held.
 * partNameProblem splits the name at "/" and reports the first rule a segment breaks. PartNames
 * keeps each name beside its key, so comparisons use the key and messages show the name as it was
 * added.
 */
#include "names/PartNames.h"

#include "names/PartNameForm.h"
#include "system/Utf8.h"

#include <cctype>

namespace opczip {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string segmentProblem(std::string const& segment) {
    if (segment.empty())
        return "a segment is empty";
    if (segment == "." || segment == "..")
        return "a segment is \"" + segment + "\"";
    if (segment.back() == '.')
        return "a segment ends with \".\"";
    for (std::size_t at = 0; at < segment.size();) {
        auto const c = static_cast<unsigned char>(segment[at]);
        if (c >= 0x80) {
            std::size_t const length = utf8SequenceLength(segment, at);
            if (length == 0)
                return "it is not valid UTF-8";
            at += length;
            continue;
        }
        if (c == '\\')
            return "it holds a backslash";
        if (c == '%') {
            // This check must precede the conversion below, as stoi throws when it finds no
            // digits.
            if (at + 2 >= segment.size() || !isHex(segment[at + 1]) || !isHex(segment[at + 2]))
                return "\"%\" is not followed by two hexadecimal digits";
            auto const encoded = static_cast<unsigned char>(std::stoi(segment.substr(at + 1, 2), nullptr, 16));
            if (encoded == '/' || encoded == '\\')
                return "it holds a percent-encoded \"/\" or \"\\\"";
            // An escape such as "%41" would be a second spelling of "A", and since storedForm
            // keeps escapes, the two would not compare equal.
            if (isUnreserved(encoded))
                return "it holds a percent-encoded unreserved character";
            at += 3;
            continue;
        }
        if (!isSegmentCharacter(c))
            return c < 0x20 || c == 0x7F ? std::string("it holds a control character")
                                         : "it holds the character \"" + std::string(1, static_cast<char>(c)) + "\"";
        ++at;
    }
    // Escaped bytes beyond ASCII spell characters in UTF-8 as well.
    if (!isValidUtf8(decodedForm(segment)))
        return "it is not valid UTF-8";
    return "";
}

} // namespace

std::string partNameProblem(std::string const& name) {
    if (name.empty() || name[0] != '/')
        return "a part name starts with \"/\"";
    if (name.size() > 1 && name.back() == '/')
        return "a part name does not end with \"/\"";
    // The start passes the end of the name only after the last segment. The name "/" therefore
    // still gets one round, with an empty segment, and is refused.
    for (std::size_t start = 1; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string const problem = segmentProblem(name.substr(start, end - start));
        if (!problem.empty())
            return problem;
        start = end + 1;
    }
    return "";
}

// Folding comes last, so it lowers the hex digits of escapes too, alike for all keys. Letters
// beyond ASCII are escapes by then and keep their case: "/Ä" gives "/%c3%84" and "/ä" gives
// "/%c3%a4", two different names.
std::string nameKey(std::string const& name) { return foldCase(storedForm(name)); }

std::string foldCase(std::string const& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

PartNames::PartNames(std::vector<std::string> const& held) {
    for (std::string const& name : held)
        add(name);
}

// Returns the name in the spelling it was added with, which may differ from the one asked for;
// among equal names the first added wins.
std::string PartNames::find(std::string const& name) const {
    std::string const key = nameKey(name);
    for (std::size_t i = 0; i < folded.size(); ++i)
        if (folded[i] == key)
            return names[i];
    return "";
}

// The character after the shared beginning must be "/": "/a/b" clashes with "/a", but "/ab" does
// not. An equal name is no clash here; find tells of it.
std::string PartNames::clash(std::string const& name) const {
    std::string const key = nameKey(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        std::string const& other = folded[i];
        if (key.size() > other.size() && key.compare(0, other.size(), other) == 0 && key[other.size()] == '/')
            return "it would lie under the part " + names[i];
        if (other.size() > key.size() && other.compare(0, key.size(), key) == 0 && other[key.size()] == '/')
            return "the part " + names[i] + " would lie under it";
    }
    return "";
}

// Both lists grow together, as find and clash use one index for the two. Duplicates are not
// refused.
void PartNames::add(std::string const& name) {
    names.push_back(name);
    folded.push_back(nameKey(name));
}

} // namespace opczip
