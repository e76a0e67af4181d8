// The catalogue's order of part names: the order of std::less<std::u16string> in every case,
// since lookups, the listing and the commit's order all follow it.
#include <opc/zippackage/PartNameOrder.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using opc::zippackage::PartNameOrder;

namespace {

void expectSameOrder(std::u16string const& a, std::u16string const& b) {
    PartNameOrder const order;
    EXPECT_EQ(order(a, b), a < b) << "a " << a.size() << " units, b " << b.size();
    EXPECT_EQ(order(b, a), b < a) << "b " << b.size() << " units, a " << a.size();
}

} // namespace

TEST(PartNameOrder, AgreesWithTheStringOrder) {
    struct Case {
        std::u16string a;
        std::u16string b;
    };
    Case const cases[] = {
        {u"", u""},
        {u"", u"/"},
        {u"/word/p1.xml", u"/word/p1.xml"},
        {u"/word/p1.xml", u"/word/p10.xml"},    // a prefix
        {u"/word/p2.xml", u"/word/p10.xml"},    // the difference in the second group of four
        {u"/abc", u"/abd"},                      // in the last unit of a group
        {u"/ab", u"/ac"},                        // in the short rest
        {u"/word/document.xml", u"/Word/document.xml"},
        {u"/a\u00E9", u"/a\u0100"},              // one byte of a unit smaller, the other larger
        {u"/a\u01FF", u"/a\u0200"},
        {u"/x\uFFFF", u"/x\U00010000"},          // a surrogate below U+FFFF's unit
        {u"/x\xDCE9", u"/x\uE000"},              // an escaped byte against a private-use character
        {u"/abcdefg\u0100", u"/abcdefg\u00FF"},
    };
    for (Case const& c : cases)
        expectSameOrder(c.a, c.b);
}

TEST(PartNameOrder, AgreesOnRandomNamesThatShareBeginnings) {
    std::mt19937 random(27);
    std::u16string const alphabet = u"/ab\u00E9\u0100\u01FF\xD83D\xDE00\xDCE9\uFFFF";
    std::vector<std::u16string> names;
    for (int i = 0; i < 300; ++i) {
        std::u16string name = u"/word/";
        std::size_t const length = random() % 14;
        for (std::size_t k = 0; k < length; ++k)
            name += alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    for (std::u16string const& a : names)
        for (std::u16string const& b : names)
            ASSERT_EQ(PartNameOrder()(a, b), a < b);
}
