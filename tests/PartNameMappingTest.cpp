/*
 * Pins how a part name and a ZIP entry name turn into each other: one character comes off the
 * front in one direction, a slash goes on in the other, with UTF-16 text turned into UTF-8 bytes
 * and back.
 */
#include <opc/zippackage/PartNameMapping.h>

#include <gtest/gtest.h>

#include <stdexcept>

using opc::zippackage::toPartName;
using opc::zippackage::toZipEntryName;

TEST(PartNameMapping, BothDirections) {
    struct Case {
        std::u16string part;
        std::string entry;
    };
    // Byte 0xE9 alone is not valid UTF-8; it maps to the lone surrogate 0xDC00 + 0xE9 = 0xDCE9, so
    // the name survives both directions.
    Case const cases[] = {
        {u"/word/document.xml", "word/document.xml"},
        {u"/[Content_Types].xml", "[Content_Types].xml"},
        {u"/", ""},
        {u"/caf\u00E9.xml", "caf\xC3\xA9.xml"},
        {u"/raw\xDCE9.xml", "raw\xE9.xml"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(toZipEntryName(c.part), c.entry);
        EXPECT_EQ(toPartName(c.entry), c.part);
    }
}

TEST(PartNameMapping, FirstCharacterIsDroppedUnseen) { EXPECT_EQ(toZipEntryName(u"word/a.xml"), "ord/a.xml"); }

TEST(PartNameMapping, EmptyPartNameIsOutOfRange) { EXPECT_THROW(toZipEntryName(u""), std::out_of_range); }

TEST(PartNameMapping, EntryNameEndsAtItsFirstZeroByte) {
    // The length 10 counts "a.xml", the zero and "junk"; without it the string would already end
    // at the zero.
    EXPECT_EQ(toPartName(std::string("a.xml\0junk", 10)), u"/a.xml");
}
