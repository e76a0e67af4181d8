/*
 * Checks the conversions between byte strings and UTF-16. With true, toString decodes UTF-8 and
 * turns invalid bytes into lone low surrogates, which toASCIIString turns back, so arbitrary bytes
 * survive the round trip; with false it reads Latin-1.
 */
#include <opc/platform/Text.h>

#include <gtest/gtest.h>

#include <random>

using opc::toASCIIString;
using opc::toString;

TEST(Text, Utf8DecodesToUtf16) {
    EXPECT_EQ(toString("word/document.xml", true), u"word/document.xml");
    EXPECT_EQ(toString("caf\xC3\xA9", true), u"caf\u00E9");
    EXPECT_EQ(toString("\xE6\x96\x87\xE6\xA1\xA3", true), u"\u6587\u6863");
    EXPECT_EQ(toString("\xF0\x9F\x93\x84", true), u"\U0001F4C4");
}

TEST(Text, InvalidBytesBecomeEscapesAndComeBack) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // An invalid byte b becomes 0xDC00 + b, so 0xE9 gives 0xDCE9, while the valid "t" beside it
    // stays as it is.
    Case const cases[] = {
        {"\xFF", u"\xDCFF"},                            // never valid
        {"a\xC3", u"a\xDCC3"},                          // truncated sequence
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                  // overlong slash
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},        // encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // beyond U+10FFFF
        {"\xE9t\xE9", u"\xDCE9t\xDCE9"},                // Latin-1 written as bytes
    };
    for (Case const& c : cases) {
        EXPECT_EQ(toString(c.bytes, true), c.text);
        EXPECT_EQ(toASCIIString(c.text), c.bytes);
    }
}

TEST(Text, EveryByteStringRoundTrips) {
    // The fixed seed repeats the same strings on each run; lengths go from 0 to 11, so the empty
    // string is covered.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 256);
        ASSERT_EQ(toASCIIString(toString(bytes, true)), bytes);
    }
    for (int byte = 0; byte < 256; ++byte) {
        std::string const single(1, static_cast<char>(byte));
        EXPECT_EQ(toASCIIString(toString(single, true)), single);
    }
}

TEST(Text, ValidUtf16RoundTrips) {
    // U+1F4C4 is the pair D83D DCC4, whose second half equals the escape for byte C4; after a high
    // surrogate it must be read as part of the pair.
    std::u16string const text = u"/x/\u00E9\u6587\U0001F4C4[Content_Types].xml";
    EXPECT_EQ(toString(toASCIIString(text), true), text);
}

TEST(Text, Latin1WhenNotUtf8) { EXPECT_EQ(toString("caf\xE9", false), u"caf\u00E9"); }

#ifdef _WIN32
TEST(Text, NativePathIsUtf16) { EXPECT_EQ(opc::detail::makeNativePath(u"C:\\t\u00E9.zip"), L"C:\\t\u00E9.zip"); }
#else
TEST(Text, NativePathIsUtf8) { EXPECT_EQ(opc::detail::makeNativePath(u"/tmp/\u00E9.zip"), "/tmp/\xC3\xA9.zip"); }
#endif
