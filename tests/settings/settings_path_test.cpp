// Where the settings file lives: in the user's configuration folder, or beside the executable
// when a file is already there.

#include "settings/settings_path.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace lhp::settings {
namespace {

using testing::TempFolder;

// Sets environment variables for one test and puts the former values back.
class Environment {
public:
    void set(const char* name, const char* value) {
        if (!m_saved.count(name)) {
            const char* former = std::getenv(name);
            m_saved[name] = former ? std::optional<std::string>(former) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

constexpr const char* iniName = "lirn-header-project.ini";

enum class Beside { Nothing, File, ReadOnlyFile, BrokenLink };

struct PlaceCase {
    const char* name;
    bool folderWritable; // the executable's folder, for a user without privileges
    Beside beside;       // what lies beside the executable under the settings file's name
    bool portable;       // expected: the file beside the executable, else the configuration one
};

const PlaceCase placeCases[] = {
    // A build folder or ~/.local/bin: writable, yet nothing is created there.
    {"writable folder, nothing there", true, Beside::Nothing, false},
    {"read-only folder (/usr/bin), nothing there", false, Beside::Nothing, false},
    {"a file copied beside the program", true, Beside::File, true},
    // Still the portable file: a save then reports that it cannot be written instead of
    // quietly keeping the settings somewhere else.
    {"a read-only file in a read-only folder", false, Beside::ReadOnlyFile, true},
    {"a symbolic link to nowhere", true, Beside::BrokenLink, true},
};

TEST(SettingsPath, PortableFileOnlyWhenItIsThere) {
    for (const PlaceCase& c : placeCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string install = folder / "bin";
        const std::string config = folder / "config";
        const std::string besideFile = install + "/" + iniName;
        ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(config.c_str(), 0777), 0);
        ::chmod(config.c_str(), 0777);
        switch (c.beside) {
        case Beside::Nothing:
            break;
        case Beside::File:
            testing::writeBytes(besideFile, "[UserInfo]\r\n", 0666);
            break;
        case Beside::ReadOnlyFile:
            testing::writeBytes(besideFile, "", 0444);
            break;
        case Beside::BrokenLink:
            ASSERT_EQ(::symlink("missing.ini", besideFile.c_str()), 0);
            break;
        }
        ::chmod(install.c_str(), c.folderWritable ? 0777 : 0555);
        Environment environment;
        environment.set("XDG_CONFIG_HOME", config.c_str());

        const auto chosen = testing::runUnprivileged([&] { return settingsPath(install); });
        ASSERT_TRUE(chosen.has_value());
        const std::string inConfig = config + "/lirn-header-project/" + iniName;
        EXPECT_EQ(*chosen, c.portable ? besideFile : inConfig);
        EXPECT_EQ(settingsPath(install + "/"), *chosen) << "a trailing slash changes nothing";
        // Choosing the configuration folder makes it, so the first save only creates the file;
        // the executable's folder never gets a file of its own.
        struct stat info {};
        EXPECT_EQ(::stat((config + "/lirn-header-project").c_str(), &info) == 0 &&
                      S_ISDIR(info.st_mode),
                  !c.portable);
        EXPECT_EQ(testing::exists(besideFile), c.beside != Beside::Nothing);
    }
}

TEST(SettingsPath, WithoutUsableXdgConfigHomeTheFolderIsUnderHome) {
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(xdg ? std::string("XDG_CONFIG_HOME=\"") + xdg + "\"" : "unset");
        TempFolder folder;
        Environment environment;
        environment.set("HOME", (folder / "home").c_str());
        environment.set("XDG_CONFIG_HOME", xdg);
        // An empty folder stands for an executable whose folder is unknown.
        const std::string chosen = settingsPath(std::string());
        EXPECT_EQ(chosen, folder / "home/.config/lirn-header-project/" + iniName);
        EXPECT_TRUE(testing::exists(folder / "home/.config/lirn-header-project"));
    }
}

TEST(SettingsPath, ExecutableFolderIsTheFolderOfThisTest) {
    const std::string folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    struct stat self {};
    struct stat found {};
    ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
    ASSERT_EQ(::stat((folder + "/test_settings").c_str(), &found), 0);
    EXPECT_EQ(self.st_ino, found.st_ino);
    EXPECT_EQ(self.st_dev, found.st_dev);
}

} // namespace
} // namespace lhp::settings
