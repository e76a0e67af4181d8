/*
 * Converts text between byte strings and UTF-16, and builds native file paths from UTF-16.
 * Decoding checks each sequence with validSequenceLength, and a byte that starts no valid sequence
 * becomes a lone low surrogate instead of an error. toASCIIString turns such units back into the
 * same bytes, so text decoded as UTF-8 returns byte for byte even where it was malformed. Text
 * decoded with utf8 false does not: its bytes from 0x80 up come back as two-byte UTF-8.
 */
#include <opc/platform/Text.h>

namespace opc {
namespace {

// Added to a byte of 0x80 to 0xFF it gives a unit from 0xDC80 to 0xDCFF: 0xE9 becomes 0xDCE9. No
// valid sequence decodes to such a unit alone, because surrogates are rejected.
constexpr char16_t escapedByteBase = 0xDC00;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start one.
std::size_t validSequenceLength(std::string_view text, std::size_t i, char32_t& codePoint) {
    auto const at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    // Read before any length check, so i must be below text.size().
    unsigned char const lead = at(0);
    std::size_t const left = text.size() - i;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Keeps the loop below from reading past the end when the text stops inside a sequence.
    if (left < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(at(k)))
            return 0;
        codePoint = (codePoint << 6) | (at(k) & 0x3F);
    }
    // Refuses overlong forms by the minimum for the length: C0 AF would decode to 0x2F, below
    // 0x80. codePoint is already overwritten by then, so it means something only when the result
    // is not 0.
    bool const surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// Does not validate: a lone surrogate passes through the three-byte branch. U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

namespace detail {

Utf8Class classifyUtf8(std::string const& text) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        std::size_t const length = validSequenceLength(text, i, codePoint);
        if (length == 0)
            return Utf8Class::Invalid;
        // The scan goes on after the first longer sequence, since a later bad byte still makes the
        // whole text Invalid.
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    return beyondAscii ? Utf8Class::BeyondAscii : Utf8Class::Ascii;
}

std::size_t utf8SequenceLength(std::string const& text, std::size_t at) {
    char32_t codePoint = 0;
    return validSequenceLength(text, at, codePoint);
}

} // namespace detail

void appendString(std::u16string& out, std::string_view text, bool utf8) {
    // No byte string takes more code units than it has bytes: the text is written in place
    // into room for that many, and the string cut to what it took.
    std::size_t const start = out.size();
    out.resize(start + text.size());
    char16_t* const first = &out[start];
    char16_t* to = first;
    if (!utf8) {
        for (char c : text)
            *to++ = static_cast<unsigned char>(c);
        // One unit was written per byte, so there is nothing to cut.
        return;
    }
    for (std::size_t i = 0; i < text.size();) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            *to++ = byte;
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        std::size_t const length = validSequenceLength(text, i, codePoint);
        if (length == 0) {
            *to++ = static_cast<char16_t>(escapedByteBase + byte);
            // Only one byte is skipped, so a valid sequence right after it is still recognised.
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            codePoint -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(codePoint);
        }
        i += length;
    }
    out.resize(start + static_cast<std::size_t>(to - first));
}

std::u16string toString(std::string const& text, bool utf8) {
    std::u16string result;
    appendString(result, text, utf8);
    return result;
}

std::string toASCIIString(std::u16string_view text) {
    // The ASCII start of the text, mostly all of it, is copied unit for unit into place.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80)
        ++ascii;
    std::string result;
    result.reserve(text.size());
    result.resize(ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        result[i] = static_cast<char>(text[i]);
    for (std::size_t i = ascii; i < text.size(); ++i) {
        char16_t const unit = text[i];
        bool const high = unit >= 0xD800 && unit <= 0xDBFF;
        // Tested before the escaped bytes, because the low half of a real pair may also lie in
        // 0xDC80 to 0xDCFF.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            char32_t const low = text[++i];
            appendUtf8(result, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            result.push_back(static_cast<char>(unit - escapedByteBase));
        } else {
            // Any other lone surrogate is written in the generalised three-byte form.
            appendUtf8(result, unit);
        }
    }
    return result;
}

detail::NativePath detail::makeNativePath(std::u16string const& path) {
#ifdef _WIN32
    return std::wstring(path.begin(), path.end());
#else
    // An escaped byte in the path becomes the original byte again, so a file name that is not
    // valid UTF-8 can still be opened.
    return toASCIIString(path);
#endif
}

} // namespace opc
