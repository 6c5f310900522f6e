#include "settings/settings_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lhp::settings {

namespace {

const std::string fileName = std::string(programName) + ".ini";

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// $XDG_CONFIG_HOME when it names an absolute folder (a relative one is to be ignored), else
// ~/.config.
std::string configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    return homeFolder() + "/.config";
}

} // namespace

std::string executableFolder() {
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<std::size_t>(size));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string settingsPath(const std::string& executableFolder) {
    if (!executableFolder.empty()) {
        const std::string beside =
            (executableFolder.back() == '/' ? executableFolder : executableFolder + "/") + fileName;
        // Portable mode: the user put a settings file beside the program on purpose. Anything of
        // that name counts, so that a file that cannot be read is reported rather than silently
        // passed over.
        struct stat info {};
        if (::lstat(beside.c_str(), &info) == 0)
            return beside;
    }
    // The folder is created now so that the first save, which creates only the file, succeeds.
    const std::string folder = configFolder() + "/" + programName;
    makeFolders(folder);
    return folder + "/" + fileName;
}

std::string settingsPath() {
    return settingsPath(executableFolder());
}

void makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
}

} // namespace lhp::settings
