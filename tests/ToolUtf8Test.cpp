// The tool's own UTF-8 conversion maps every name as the library does, so that a part name the
// tool takes or prints is the entry's name byte for byte.
#include "system/Utf8.h"

#include <opc/platform/Text.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// Byte strings where a conversion can go wrong: every kind of invalid sequence, the edges of
// each sequence length, and escapes beside valid text.
std::string const byteCases[] = {
    "",
    "/word/document.xml",
    "caf\xC3\xA9",
    "\xE6\x96\x87\xE6\xA1\xA3",
    "\xF0\x9F\x93\x84",
    "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", // edges of each length
    "\xFF",                            // never valid
    "\x80",                            // continuation without a lead
    "a\xC3",                           // cut off
    "\xE6\x96",                        // cut off after two of three
    "\xC0\xAF",                        // overlong "/"
    "\xE0\x80\xAF",                    // overlong in three bytes
    "\xED\xA0\x80",                    // encoded high surrogate
    "\xED\xB2\x80",                    // encoded escape code unit U+DC80
    "\xF4\x90\x80\x80",                // beyond U+10FFFF
    "\xF8\x88\x80\x80\x80",            // five-byte form
    "\xE9t\xE9",                       // Latin-1 written as bytes
    "\xC3\xA9\xFF\xC3\xA9",            // an escape between valid characters
};

// UTF-16 text with lone surrogates and escapes, as a caller may hand to the library.
std::u16string const textCases[] = {
    u"",
    u"/x/\u00E9\u6587\U0001F4C4[Content_Types].xml",
    u"\xDC80\xDCFF",   // escapes of the bytes 0x80 and 0xFF
    u"\xDC7F",         // a lone low surrogate below the escapes
    u"\xDD00",         // and above them
    u"\xD800",         // a lone high surrogate
    u"a\xD83D" u"b",   // a high surrogate followed by no low one
    u"\xDC80\xD83D\xDCC4", // an escape before a pair
};

TEST(ToolUtf8, DecodesEveryByteStringAsTheLibrary) {
    for (std::string const& bytes : byteCases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        EXPECT_EQ(opczip::utf16Of(bytes), opc::toString(bytes, true));
        EXPECT_EQ(opczip::utf8Of(opczip::utf16Of(bytes)), bytes);
        EXPECT_EQ(opczip::isValidUtf8(bytes), opc::detail::classifyUtf8(bytes) != opc::detail::Utf8Class::Invalid);
        for (std::size_t at = 0; at < bytes.size(); ++at)
            EXPECT_EQ(opczip::utf8SequenceLength(bytes, at), opc::detail::utf8SequenceLength(bytes, at)) << at;
    }
}

TEST(ToolUtf8, EncodesEveryTextAsTheLibrary) {
    for (std::u16string const& text : textCases)
        EXPECT_EQ(opczip::utf8Of(text), opc::toASCIIString(text)) << ::testing::PrintToString(text);
}

TEST(ToolUtf8, RandomBytesAndCodeUnitsConvertAsTheLibrary) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 256);
        ASSERT_EQ(opczip::utf16Of(bytes), opc::toString(bytes, true)) << ::testing::PrintToString(bytes);
        ASSERT_EQ(opczip::isValidUtf8(bytes), opc::detail::classifyUtf8(bytes) != opc::detail::Utf8Class::Invalid);
        std::u16string text(random() % 6, u'\0');
        // Mostly surrogates and escapes, where the two directions differ.
        for (char16_t& unit : text)
            unit = static_cast<char16_t>(random() % 2 ? 0xD800 + random() % 0x800 : random() % 0x10000);
        ASSERT_EQ(opczip::utf8Of(text), opc::toASCIIString(text)) << ::testing::PrintToString(text);
    }
}

} // namespace
