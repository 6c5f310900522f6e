// The user profile and the window geometry over the settings copy.

#include "settings/profile.h"

#include <gtest/gtest.h>

namespace lhp::settings {
namespace {

// On an empty copy every read returns its default: the profile's placeholder texts and the window
// size and position 299, 696, 135 and 193.
TEST(Profile, MissingKeysGiveTheDefaults) {
    const IniStore empty;
    const Profile profile = readProfile(empty);
    EXPECT_EQ(profile.name, "Name");
    EXPECT_EQ(profile.homepage, "http://");
    EXPECT_EQ(profile.mail, "@");
    EXPECT_EQ(profile.generator, "");
    EXPECT_FALSE(profile.fullPath);

    const Geometry geometry = readGeometry(empty);
    EXPECT_EQ(geometry.height, 299);
    EXPECT_EQ(geometry.width, 696);
    EXPECT_EQ(geometry.top, 135);
    EXPECT_EQ(geometry.left, 193);
}

// On a first run the profile write creates UserInfo with its keys in this order, and the geometry
// write then adds a window section after it. Each section ends with an empty line.
TEST(Profile, FirstRunSavingTheProfileBeforeClosingWritesUserInfoThenWindow) {
    IniStore store;
    // 既定 in code page 932 as the device name
    ASSERT_TRUE(
        writeProfile(store, {"Taro", "http://x.jp/", "t@x.jp", "\x8a\xf9\x92\xe8", true}).ok());
    writeGeometry(store, {300, 800, 20, 10});
    EXPECT_EQ(store.render(), "[UserInfo]\r\n"
                              "Name=Taro\r\n"
                              "Homepage=http://x.jp/\r\n"
                              "mail=t@x.jp\r\n"
                              "generator=\x8a\xf9\x92\xe8\r\n"
                              "path=1\r\n"
                              "\r\n"
                              "[window]\r\n"
                              "Height=300\r\n"
                              "Width=800\r\n"
                              "Top=20\r\n"
                              "Left=10\r\n"
                              "\r\n");
}

// The lower-case keys are replaced in place by the capitalised spellings, so their order in the
// file is kept, not the order in which the geometry writes them.
TEST(Profile, GeometryReplacesTheLowerCaseKeysInPlace) {
    IniStore store = IniStore::parse("[window]\r\nleft=1\r\ntop=2\r\nwidth=3\r\nheight=4\r\n");
    writeGeometry(store, {40, 30, 20, 10});
    EXPECT_EQ(store.render(), "[window]\r\nLeft=10\r\nTop=20\r\nWidth=30\r\nHeight=40\r\n\r\n");
}

// Each window value is read on its own: the non-number Width takes its default 696, while the
// negative Top and the '$' hexadecimal Left ($10, giving 16) are still read.
TEST(Profile, WindowValueThatIsNotANumberFallsBackAlone) {
    const IniStore store =
        IniStore::parse("[window]\r\nHeight=400\r\nWidth=abc\r\nTop=-20\r\nLeft=$10\r\n");
    const Geometry geometry = readGeometry(store);
    EXPECT_EQ(geometry.height, 400);
    EXPECT_EQ(geometry.width, 696);
    EXPECT_EQ(geometry.top, -20);
    EXPECT_EQ(geometry.left, 16);
}

// Empty texts are stored as "Key=" lines, and after reload they read as empty rather than as the
// defaults a missing key would give.
TEST(Profile, EmptyValuesAreStoredAndReadAsEmptyNotAsDefaults) {
    IniStore store;
    ASSERT_TRUE(writeProfile(store, {"", "", "", "", false}).ok());
    const Profile profile = readProfile(IniStore::parse(store.render()));
    EXPECT_EQ(profile.name, "");
    EXPECT_EQ(profile.homepage, "");
    EXPECT_EQ(profile.mail, "");
    EXPECT_EQ(profile.generator, "");
    EXPECT_FALSE(profile.fullPath);
}

// The line break in mail makes that write fail. The error names "mail", and none of the profile is
// written, not even Name and Homepage, which come before it.
TEST(Profile, RefusedValueLeavesTheWholeProfileUnwritten) {
    IniStore store = IniStore::parse("[UserInfo]\r\nName=Old\r\nmail=old@x\r\npath=0\r\n");
    const std::string before = store.render();
    const auto written = writeProfile(store, {"New", "http://new/", "new@x\nBcc: y", "", true});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().key, "mail");
    EXPECT_EQ(store.render(), before);
}

} // namespace
} // namespace lhp::settings
