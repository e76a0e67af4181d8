#pragma once
// Text conversion between the library's UTF-16 strings and 8-bit names and paths. UTF-8 both
// ways and lossless for every byte string: a byte that is not part of valid UTF-8 decodes to
// U+DC80..U+DCFF and encodes back to the same byte, so an entry name of any archive is written
// back byte for byte. Thread-safe.
#include <opc/opczip_export.h>

#include <string>

namespace opc {

// 8-bit text to UTF-16: UTF-8 when utf8 is true, Latin-1 otherwise.
OPCZIP_EXPORT std::u16string toString(std::string const& text, bool utf8);
// UTF-16 to UTF-8; the code units U+DC80..U+DCFF standing alone become the bytes 0x80..0xFF.
OPCZIP_EXPORT std::string toASCIIString(std::u16string const& text);

namespace detail {
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
// The path in the form the operating system's file functions take.
OPCZIP_EXPORT NativePath makeNativePath(std::u16string const& path);
} // namespace detail

} // namespace opc
