// Where the settings file lives: beside the executable when that can be written, else in the
// user's configuration folder.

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

TEST(SettingsPath, WritableExecutableFolderHoldsTheFile) {
    TempFolder folder;
    Environment environment;
    environment.set("XDG_CONFIG_HOME", (folder / "config").c_str());
    const std::string beside = folder / iniName;
    EXPECT_EQ(settingsPath(folder.path()), beside);
    EXPECT_EQ(settingsPath(folder.path() + "/"), beside);
    EXPECT_FALSE(testing::exists(folder / "config"));
}

struct ReadOnlyCase {
    const char* name;
    int existingMode; // mode of a file already beside the executable, -1 for none
    bool beside;      // expected: beside the executable, else in the configuration folder
};

const ReadOnlyCase readOnlyCases[] = {
    {"nothing there yet", -1, false},
    {"a writable file is already there", 0666, true},
    {"a read-only file is there", 0444, false},
};

TEST(SettingsPath, ReadOnlyExecutableFolder) {
    for (const ReadOnlyCase& c : readOnlyCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string install = folder / "bin";
        const std::string config = folder / "config";
        ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(config.c_str(), 0777), 0);
        ::chmod(config.c_str(), 0777);
        if (c.existingMode >= 0)
            testing::writeBytes(install + "/" + iniName, "", static_cast<mode_t>(c.existingMode));
        ::chmod(install.c_str(), 0555);
        Environment environment;
        environment.set("XDG_CONFIG_HOME", config.c_str());

        const auto chosen = testing::runUnprivileged([&] { return settingsPath(install); });
        ASSERT_TRUE(chosen.has_value());
        const std::string inConfig = config + "/lirn-header-project/" + iniName;
        EXPECT_EQ(*chosen, c.beside ? install + "/" + iniName : inConfig);
        // The configuration folder is made when it is chosen, so the first save only creates
        // the file.
        struct stat info {};
        EXPECT_EQ(::stat((config + "/lirn-header-project").c_str(), &info) == 0 &&
                      S_ISDIR(info.st_mode),
                  !c.beside);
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
