#pragma once
// The form in which the tool stores a part name, and the forms in which it shows one. A stored
// name is ASCII: every byte beyond printable ASCII, and every character a part name may not hold
// literally, is written as "%XX" of its UTF-8 bytes (upper-case hex; escapes given are kept).
// Names are compared in that form, so "/ä.png" and "/%C3%A4.png" are one part.
#include <string>

namespace opczip {

// The unreserved characters of a part name: letters, digits, "-", ".", "_" and "~".
bool isUnreserved(unsigned char c);
// The characters a segment of a part name holds literally: unreserved ones, sub-delims, ":" and
// "@" ("%" only to start an escape).
bool isSegmentCharacter(unsigned char c);
// The stored form of a name as given on the command line or read from an archive. A "%" that
// starts no escape, and a backslash, are left for the part-name rules to refuse.
std::string storedForm(std::string const& name);
// The name with every "%XX" escape replaced by its byte.
std::string decodedForm(std::string const& name);
// The name for a line of a listing, escaped as "ls -b" does: control characters, bytes that are
// not UTF-8 and the backslash as C escapes, so that every line is one name.
std::string escapedForLine(std::string const& name);
// The same, appended to line.
void appendEscapedForLine(std::string& line, std::string const& name);
// The name as a JSON string, quotes included; a byte that is not UTF-8 becomes the code point
// U+DC80..U+DCFF, as Python's "surrogateescape" reads it back.
std::string jsonString(std::string const& text);

} // namespace opczip
