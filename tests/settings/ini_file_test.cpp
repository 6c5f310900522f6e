// The settings copy against real files: open, save, and their failures.

#include "settings/ini_store.h"
#include "settings/profile.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace lhp::settings {
namespace {

using testing::TempFolder;

// A file that does not exist is not a failure: open succeeds with an empty copy, so render gives
// nothing and every read falls back to the default it is passed, here "Name".
TEST(IniFile, MissingFileIsAnEmptyCopyAndNoError) {
    TempFolder folder;
    const auto store = IniStore::open(folder / "absent.ini");
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->render(), "");
    EXPECT_EQ(store->readText("UserInfo", "Name", "Name"), "Name");
}

// The profile holds a double-byte name, a URL with '=' and '?', an empty generator and a set flag,
// while the geometry holds -1, the largest and smallest 32-bit integers and zero, so both the text
// and the number paths must survive a save and a fresh open.
TEST(IniFile, SaveThenOpenGivesTheSameReads) {
    TempFolder folder;
    const std::string path = folder / "lirn-header-project.ini";
    IniStore store;
    // タロウ
    ASSERT_TRUE(
        writeProfile(store, {"\x83\x5e\x83\x8d\x83\x45", "http://x.jp/?a=b", "t@x", "", true})
            .ok());
    writeGeometry(store, {-1, 2147483647, -2147483647 - 1, 0});
    ASSERT_TRUE(store.save(path).ok());
    // The bytes on disk equal render(), so save writes the rendered text exactly as it stands,
    // including its CR LF endings.
    EXPECT_EQ(testing::readBytes(path), store.render());

    const auto loaded = IniStore::open(path);
    ASSERT_TRUE(loaded.ok());
    // Opening the saved file and rendering it again gives the same text, which shows that a load
    // of rendered output adds or drops nothing.
    EXPECT_EQ(loaded->render(), store.render());
    const Profile profile = readProfile(*loaded);
    EXPECT_EQ(profile.name, "\x83\x5e\x83\x8d\x83\x45");
    EXPECT_EQ(profile.homepage, "http://x.jp/?a=b");
    EXPECT_EQ(profile.mail, "t@x");
    EXPECT_EQ(profile.generator, "");
    EXPECT_TRUE(profile.fullPath);
    const Geometry geometry = readGeometry(*loaded);
    EXPECT_EQ(geometry.height, -1);
    EXPECT_EQ(geometry.width, 2147483647);
    EXPECT_EQ(geometry.top, -2147483647 - 1);
    EXPECT_EQ(geometry.left, 0);
}

// The starting file uses LF endings, blanks around '=', a value that is not a number, a comment
// and a line without '='; each writer opens, writes and saves in turn, as two separate windows
// would.
TEST(IniFile, EachWriterLeavesTheOtherSectionUntouched) {
    TempFolder folder;
    const std::string path = folder / "lirn-header-project.ini";
    testing::writeBytes(path, "[window]\nheight = 400\nwidth=abc\n; mine\n"
                              "[UserInfo]\nName=Taro\npath=1\nextra line\n");

    // The user settings window's OK.
    {
        auto store = IniStore::open(path);
        ASSERT_TRUE(store.ok());
        ASSERT_TRUE(writeProfile(*store, {"Hanako", "http://h/", "h@x", "SC-88", false}).ok());
        ASSERT_TRUE(store->save(path).ok());
    }
    // After the profile write, Name and path are replaced where they stood, the free line stays,
    // and the three new keys follow it at the end of UserInfo; the window section is only
    // re-rendered, so its comment is gone and "abc" is kept.
    EXPECT_EQ(testing::readBytes(path),
              "[window]\r\nheight=400\r\nwidth=abc\r\n\r\n"
              "[UserInfo]\r\nName=Hanako\r\npath=0\r\nextra line\r\n"
              "Homepage=http://h/\r\nmail=h@x\r\ngenerator=SC-88\r\n\r\n");

    // The main window's close.
    {
        auto store = IniStore::open(path);
        ASSERT_TRUE(store.ok());
        writeGeometry(*store, {300, 800, 20, 10});
        ASSERT_TRUE(store->save(path).ok());
    }
    // The geometry write replaces the lower-case height and width lines with the writer's
    // capitalised spelling and appends Top and Left, while UserInfo comes back byte for byte as
    // the first save left it.
    EXPECT_EQ(testing::readBytes(path),
              "[window]\r\nHeight=300\r\nWidth=800\r\nTop=20\r\nLeft=10\r\n\r\n"
              "[UserInfo]\r\nName=Hanako\r\npath=0\r\nextra line\r\n"
              "Homepage=http://h/\r\nmail=h@x\r\ngenerator=SC-88\r\n\r\n");
}

// A folder at the path cannot be read as a file, so open fails with CannotOpen and carries the
// path it tried.
TEST(IniFile, OpeningAFolderIsCannotOpen) {
    TempFolder folder;
    const std::string path = folder / "a-folder.ini";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const auto store = IniStore::open(path);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().failure, files::Failure::CannotOpen);
    EXPECT_EQ(store.error().path, path);
}

TEST(IniFile, UnreadableFileIsCannotOpen) {
    TempFolder folder;
    const std::string path = folder / "secret.ini";
    // Mode 0000 leaves no read permission; the open runs unprivileged because a privileged process
    // may still read the file.
    testing::writeBytes(path, "[UserInfo]\r\nName=x\r\n", 0000);
    const auto answer = testing::runUnprivileged([&] {
        const auto store = IniStore::open(path);
        if (store.ok())
            return std::string("opened");
        return std::string(store.error().failure == files::Failure::CannotOpen ? "CannotOpen"
                                                                               : "CannotCreate") +
               " " + store.error().path;
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "CannotOpen " + path);
}

// The parent folder does not exist, so save fails with CannotCreate, and the check below shows
// that save does not make the folder.
TEST(IniFile, SaveIntoAMissingFolderIsCannotCreateAndCreatesNothing) {
    TempFolder folder;
    const std::string path = folder / "missing/lirn-header-project.ini";
    IniStore store;
    ASSERT_TRUE(store.writeText("UserInfo", "Name", "x").ok());
    const auto saved = store.save(path);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().failure, files::Failure::CannotCreate);
    EXPECT_EQ(saved.error().path, path);
    EXPECT_FALSE(testing::exists(folder / "missing"));
}

// The file is read-only, but the folder is opened to everyone, so only the file's own mode stands
// in the way of the save. The former text keeps a comment that a load would drop, so an intact
// file shows that nothing was rewritten.
TEST(IniFile, FailedSaveLeavesTheFileAsItWas) {
    TempFolder folder;
    const std::string path = folder / "read-only.ini";
    const std::string former = "[UserInfo]\r\n; kept\r\nName=Old\r\n";
    testing::writeBytes(path, former, 0444);
    ::chmod(folder.path().c_str(), 0777);
    const auto answer = testing::runUnprivileged([&] {
        auto store = IniStore::open(path);
        if (!store.ok())
            return std::string("not opened");
        if (!store->writeText("UserInfo", "Name", "New").ok())
            return std::string("not written");
        const auto saved = store->save(path);
        if (saved.ok())
            return std::string("saved");
        return std::string(saved.error().failure == files::Failure::CannotCreate ? "CannotCreate"
                                                                                 : "CannotOpen");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "CannotCreate");
    EXPECT_EQ(testing::readBytes(path), former);
}

} // namespace
} // namespace lhp::settings
