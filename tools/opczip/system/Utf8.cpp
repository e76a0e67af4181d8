/*
 * Converts between UTF-8 and UTF-16 without losing bytes that are not valid UTF-8. decodeAt does
 * the checking for utf16Of, utf8SequenceLength and isValidUtf8, and append does the encoding for
 * appendUtf8Of. A byte that starts no valid sequence travels as a lone unit from 0xDC80 to 0xDCFF,
 * which the way back turns into that byte again, so any text survives the trip to UTF-16 and back.
 */
#include "system/Utf8.h"

namespace opczip {
namespace {

constexpr char16_t escapeBase = 0xDC00;

// The length of the valid sequence at text[at] and the code point it spells; 0 when none.
std::size_t decodeAt(std::string const& text, std::size_t at, char32_t& codePoint) {
    auto const byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    unsigned char const lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // smallest is the lowest code point that needs this length. It rejects longer spellings, such
    // as C0 80 for 0.
    std::size_t length = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, smallest = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, smallest = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, smallest = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9. After a
    // failure codePoint may hold a partial value.
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    bool const surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < smallest || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

void append(std::string& out, char32_t codePoint) {
    auto const put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::u16string utf16Of(std::string const& text) {
    std::u16string result;
    // No sequence makes more units than it has bytes, so this room is enough.
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        std::size_t const length = decodeAt(text, at, codePoint);
        if (length == 0) {
            // ASCII always decodes, so the byte is 0x80 or more: FF becomes 0xDCFF. Only this one
            // byte is passed, and decoding starts again at the next.
            result.push_back(static_cast<char16_t>(escapeBase + static_cast<unsigned char>(text[at])));
            ++at;
        } else if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
            codePoint -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
            at += length;
        } else {
            result.push_back(static_cast<char16_t>(codePoint));
            at += length;
        }
    }
    return result;
}

void appendUtf8Of(std::string& out, std::u16string const& text) {
    // The ASCII start of the text, mostly all of it, is copied unit for unit into place.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80)
        ++ascii;
    std::size_t const start = out.size();
    // Each unit yields at least one byte on average, so this is the least room needed.
    out.reserve(start + text.size());
    out.resize(start + ascii);
    for (std::size_t at = 0; at < ascii; ++at)
        out[start + at] = static_cast<char>(text[at]);
    for (std::size_t at = ascii; at < text.size(); ++at) {
        char16_t const unit = text[at];
        bool const high = unit >= 0xD800 && unit <= 0xDBFF;
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            // Taking the low half here moves the loop past it, so it is not read again alone.
            char32_t const low = text[++at];
            append(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out.push_back(static_cast<char>(unit - escapeBase));
        } else {
            // A surrogate that is neither paired nor an escaped byte also gets here: 0xD800
            // becomes ED A0 80, which isValidUtf8 refuses.
            append(out, unit);
        }
    }
}

std::string utf8Of(std::u16string const& text) {
    std::string result;
    appendUtf8Of(result, text);
    return result;
}

// at must lie inside the text; at its end the string's closing null would count as a character of
// length 1.
std::size_t utf8SequenceLength(std::string const& text, std::size_t at) {
    char32_t codePoint = 0;
    return decodeAt(text, at, codePoint);
}

// Empty text is valid.
bool isValidUtf8(std::string const& text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t const length = utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace opczip
