/*
 * Rewrites names byte by byte, in one pass each, for storing, comparing and showing. storedForm
 * and decodedForm share isEscape, so they agree on which "%" starts an escape. The line and JSON
 * forms instead go by UTF-8 sequences: a well-formed one is copied whole, while a byte that
 * belongs to none is escaped alone and the scan resumes at the next byte.
 */
#include "names/PartNameForm.h"

#include "system/Utf8.h"

#include <cstdio>
#include <cstring>

namespace opczip {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length test comes before the digits are read, so a "%" within the last two bytes of a name
// is no escape.
bool isEscape(std::string const& name, std::size_t at) {
    return name[at] == '%' && at + 2 < name.size() && hexValue(name[at + 1]) >= 0 && hexValue(name[at + 2]) >= 0;
}

// Whether c is one of the characters (strchr alone would find the terminating zero byte too).
bool isOneOf(unsigned char c, char const* characters) { return c != 0 && std::strchr(characters, c) != nullptr; }

// What a part name holds literally: a segment's characters and "/"; "%" and "\" stay too, for
// the rules to judge.
bool isKeptLiterally(unsigned char c) { return isSegmentCharacter(c) || isOneOf(c, "/%\\"); }

std::string hexByte(unsigned char c) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", c);
    return text;
}

} // namespace

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || isOneOf(c, "-._~");
}

bool isSegmentCharacter(unsigned char c) { return isUnreserved(c) || isOneOf(c, "!$&'()*+,;=:@"); }

// For example "/a b%c3%a4" becomes "/a%20b%C3%A4": the space is encoded and the escapes only
// change case. A stored name passes through unchanged, so applying this twice does no harm.
std::string storedForm(std::string const& name) {
    std::string stored;
    for (std::size_t at = 0; at < name.size(); ++at) {
        auto const c = static_cast<unsigned char>(name[at]);
        if (isEscape(name, at)) {
            stored += hexByte(static_cast<unsigned char>(hexValue(name[at + 1]) * 16 + hexValue(name[at + 2])));
            at += 2;
        } else if (isKeptLiterally(c)) {
            stored += static_cast<char>(c);
        } else {
            stored += hexByte(c);
        }
    }
    return stored;
}

// Decoded bytes are not looked at again: "%2541" gives "%41", not "A". The result can hold any
// byte, a zero or malformed UTF-8 included.
std::string decodedForm(std::string const& name) {
    std::string decoded;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (isEscape(name, at)) {
            decoded += static_cast<char>(hexValue(name[at + 1]) * 16 + hexValue(name[at + 2]));
            at += 2;
        } else {
            decoded += name[at];
        }
    }
    return decoded;
}

void appendEscapedForLine(std::string& line, std::string const& name) {
    for (std::size_t at = 0; at < name.size();) {
        auto const c = static_cast<unsigned char>(name[at]);
        // A run of printable ASCII but the backslash, most names whole, goes as it is.
        std::size_t plain = at;
        // Bytes from 0x80 up end the run whether char is signed or not: they are either negative
        // or above 0x7E.
        while (plain < name.size() && name[plain] >= 0x20 && name[plain] < 0x7F && name[plain] != '\\')
            ++plain;
        if (plain != at) {
            line.append(name, at, plain - at);
            at = plain;
            continue;
        }
        std::size_t const length = utf8SequenceLength(name, at);
        // C1 controls (U+0080..U+009F) are control characters too.
        bool const control = c < 0x20 || c == 0x7F || (length == 2 && c == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0);
        if (c == '\\') {
            line += "\\\\";
        } else if (length != 0 && !control) {
            line.append(name, at, length);
            at += length;
            continue;
        } else if (char const* named = c != 0 && c < 0x20 ? std::strchr("\aa\bb\tt\nn\vv\ff\rr", c) : nullptr) {
            // The table pairs each control character with its letter, so the letter follows the
            // match: a tab gives "\t". Zero is kept out because strchr would find the table's end.
            line += '\\';
            line += named[1];
        } else {
            char octal[5];
            // Three digits always, so that a digit following in the name is not taken for part of
            // the escape. Byte 0x1B gives "\033". Of a C1 control only the first byte is consumed
            // here; the second is then malformed by itself and escaped in turn, so U+0085 gives
            // "\302\205".
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            line += octal;
        }
        ++at;
    }
}

std::string escapedForLine(std::string const& name) {
    std::string line;
    appendEscapedForLine(line, name);
    return line;
}

std::string jsonString(std::string const& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        auto const c = static_cast<unsigned char>(text[at]);
        std::size_t const length = utf8SequenceLength(text, at);
        char escape[8];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (char const* named = c != 0 && c < 0x20 ? std::strchr("\bb\tt\nn\ff\rr", c) : nullptr) {
            json += '\\';
            json += named[1];
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00 + c);
            json += escape;
        } else {
            json.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return json + "\"";
}

} // namespace opczip
