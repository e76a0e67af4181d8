/*
 * Checks the translation between a part's public compression type and the zip settings kept behind
 * it, in both directions. The tests build a ZipPartInfo, fetch its settings through the key
 * zipinfo and compare single fields; for the way back they build settings first and hand them to
 * ZipPartInfo. The two directions are not inverse, since several levels come back as Normal.
 * Copies of an info share one settings object.
 */
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <gtest/gtest.h>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPartInfoImpl;

namespace {

// Reaches the constructor from settings, which the library keeps for the package.
struct InfoFromSettings : ZipPartInfo {
    explicit InfoFromSettings(ZipPartInfoImpl& settings) : ZipPartInfo(settings) {}
};

// The cast is right for this key, whose pointer leads to a ZipPartInfoImpl. The reference belongs
// to the info, which must outlive its use.
ZipPartInfoImpl const& settingsOf(ZipPartInfo const& info) {
    return *static_cast<ZipPartInfoImpl*>(info.getExtraInfo(u"zipinfo"));
}

ZipPartInfoImpl makeSettings(int method, int level, std::uint64_t size = 0, bool zip64 = false) {
    return ZipPartInfoImpl(method, level, ZipPartInfoImpl::standardEntryDate(), 0, 0, false, 0, size, zip64, false,
                           u"", u"");
}

} // namespace

TEST(ZipPartInfo, DefaultSettings) {
    ZipPartInfo const info;
    EXPECT_EQ(info.getCompressionType(), Normal);
    EXPECT_EQ(info.getGrowthHint(), 0u);
    ZipPartInfoImpl const& settings = settingsOf(info);
    EXPECT_EQ(settings.getMethod(), 8);
    // Method 8 is deflate, and level -1 leaves the choice of level to zlib.
    EXPECT_EQ(settings.getLevel(), -1);
    EXPECT_FALSE(settings.isRaw());
    EXPECT_EQ(settings.getCrc(), 0u);
    EXPECT_EQ(settings.getUncompressedSize(), 0u);
    EXPECT_FALSE(settings.isZip64());
    EXPECT_EQ(settings.getInternalAttributes(), 0u);
    EXPECT_EQ(settings.getExternalAttributes(), 0u);
    zippackage::EntryDate const date = settings.getDate();
    EXPECT_EQ(date.year, 1980u);
    // Months count from 0, so 0 is January, while days count from 1.
    EXPECT_EQ(date.month, 0u);
    EXPECT_EQ(date.day, 1u);
    EXPECT_EQ(date.hour + date.minute + date.second, 0u);
}

TEST(ZipPartInfo, CompressionTypeToSettings) {
    struct Case {
        int type, method, level;
    };
    // A type other than None and Fast, such as 5, gets the settings of Normal, but
    // getCompressionType returns it as given.
    Case const cases[] = {{None, 0, -1}, {Normal, 8, -1}, {Fast, 8, 1}, {5, 8, -1}};
    for (Case const& c : cases) {
        ZipPartInfo const info(static_cast<CompressionType>(c.type));
        EXPECT_EQ(info.getCompressionType(), c.type);
        EXPECT_EQ(settingsOf(info).getMethod(), c.method) << c.type;
        EXPECT_EQ(settingsOf(info).getLevel(), c.level) << c.type;
    }
}

TEST(ZipPartInfo, SettingsToCompressionType) {
    struct Case {
        int method, level;
        CompressionType type;
    };
    // Method 0 means None at both levels tried, and so does deflate at level 0, which does not
    // compress. Level 1 is Fast, and the others tried, up to 9, fall back to Normal.
    Case const cases[] = {{0, 1, None}, {0, -1, None}, {8, 0, None}, {8, 1, Fast},
                          {8, -1, Normal}, {8, 2, Normal}, {8, 6, Normal}, {8, 9, Normal}};
    for (Case const& c : cases) {
        ZipPartInfoImpl settings = makeSettings(c.method, c.level);
        EXPECT_EQ(InfoFromSettings(settings).getCompressionType(), c.type) << c.method << "/" << c.level;
    }
}

TEST(ZipPartInfo, PublicConstructorKeepsAttributesAndReservedFields) {
    ZipPartInfo const info(Fast, 3, 0x81A40000ul, true, true, u"one", u"two");
    ZipPartInfoImpl const& settings = settingsOf(info);
    EXPECT_EQ(settings.getInternalAttributes(), 3u);
    EXPECT_EQ(settings.getExternalAttributes(), 0x81A40000u);
    EXPECT_TRUE(settings.isZip64());
    EXPECT_TRUE(settings.getReservedFlag());
    EXPECT_EQ(settings.getReservedText1(), u"one");
    EXPECT_EQ(settings.getReservedText2(), u"two");
}

TEST(ZipPartInfo, ExtraInfoKeyIsComparedExactly) {
    ZipPartInfo const info;
    EXPECT_NE(info.getExtraInfo(u"zipinfo"), nullptr);
    for (std::u16string const key : {u"ZIPINFO", u"zipinfo ", u"", u"zipInfo"})
        EXPECT_EQ(info.getExtraInfo(key), nullptr);
}

TEST(ZipPartInfo, Zip64FromFourGibibytesMinusOne) {
    // Zip size fields have 32 bits and 4294967295 marks a size held in the zip64 field, so
    // 4294967294 is the largest that fits without it. A flag set explicitly stays on for smaller
    // sizes.
    EXPECT_TRUE(makeSettings(8, -1, 4294967295u).isZip64());
    EXPECT_TRUE(makeSettings(8, -1, 5000000000u).isZip64());
    EXPECT_FALSE(makeSettings(8, -1, 4294967294u).isZip64());
    EXPECT_TRUE(makeSettings(8, -1, 4294967294u, true).isZip64());
}

TEST(ZipPartInfo, CopiesShareSettingsAndSettingsConstructorCopiesThem) {
    ZipPartInfo const original(None, 0, 7);
    ZipPartInfo const copy(original);
    EXPECT_EQ(copy.getExtraInfo(u"zipinfo"), original.getExtraInfo(u"zipinfo"));
    ZipPartInfo assigned(Fast);
    assigned = original;
    EXPECT_EQ(assigned.getExtraInfo(u"zipinfo"), original.getExtraInfo(u"zipinfo"));
    EXPECT_EQ(assigned.getCompressionType(), None);

    ZipPartInfoImpl& shared = *static_cast<ZipPartInfoImpl*>(original.getExtraInfo(u"zipinfo"));
    // Settings passed in are copied, so a later change through shared would not reach independent,
    // but would reach original, copy and assigned.
    InfoFromSettings const independent(shared);
    EXPECT_NE(independent.getExtraInfo(u"zipinfo"), original.getExtraInfo(u"zipinfo"));
    EXPECT_EQ(settingsOf(independent).getExternalAttributes(), 7u);
    EXPECT_EQ(settingsOf(independent).getMethod(), 0);
}
