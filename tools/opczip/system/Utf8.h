#pragma once
// The tool's conversion between its UTF-8 text and the UTF-16 names and paths of the package
// interface. Lossless for every byte string: a byte that is not part of valid UTF-8 becomes the
// code unit U+DC80..U+DCFF and comes back as the same byte, as the library maps entry names, so
// a part name the tool prints or takes is the entry's name byte for byte. Free functions, safe
// on any thread.
#include <cstddef>
#include <string>

namespace opczip {

// UTF-8 to UTF-16, each byte outside a valid sequence escaped as U+DC00 + byte.
std::u16string utf16Of(std::string const& text);
// UTF-16 to UTF-8: the escapes U+DC80..U+DCFF standing alone become their bytes again; any other
// lone surrogate is written in the three-byte form.
std::string utf8Of(std::u16string const& text);
// The same, appended to out.
void appendUtf8Of(std::string& out, std::u16string const& text);
// The length of the valid UTF-8 sequence that starts at text[at]; 0 when none starts there (a
// byte that starts no sequence, a sequence cut off or overlong, a surrogate, a code point beyond
// U+10FFFF).
std::size_t utf8SequenceLength(std::string const& text, std::size_t at);
// Whether the whole text is valid UTF-8 by the same test.
bool isValidUtf8(std::string const& text);

} // namespace opczip
