#pragma once
// Text conversion between the library's UTF-16 strings and 8-bit names and paths. UTF-8 both
// ways and lossless for every byte string: a byte that is not part of valid UTF-8 decodes to
// U+DC80..U+DCFF and encodes back to the same byte, so an entry name of any archive is written
// back byte for byte. Thread-safe.

#include <string>
#include <string_view>

namespace opc {

// 8-bit text to UTF-16: UTF-8 when utf8 is true, Latin-1 otherwise.
std::u16string toString(std::string const& text, bool utf8);
// toString's conversion of text, appended to out.
void appendString(std::u16string& out, std::string_view text, bool utf8);
// UTF-16 to UTF-8; the code units U+DC80..U+DCFF standing alone become the bytes 0x80..0xFF.
std::string toASCIIString(std::u16string_view text);

namespace detail {
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
enum class Utf8Class {
    Ascii,
    // Valid UTF-8 with at least one character beyond ASCII.
    BeyondAscii,
    // Not valid UTF-8: a byte that starts no sequence, a sequence cut off or overlong, a
    // surrogate, a code point beyond U+10FFFF.
    Invalid,
};
// The one UTF-8 test of the library: toString decodes by it, and the archive writer sets an
// entry name's UTF-8 flag by it.
Utf8Class classifyUtf8(std::string const& text);
// The length of the valid UTF-8 sequence that starts at text[at], by the same test; 0 when none
// starts there.
std::size_t utf8SequenceLength(std::string const& text, std::size_t at);

// The path in the form the operating system's file functions take.
NativePath makeNativePath(std::u16string const& path);
} // namespace detail

} // namespace opc
