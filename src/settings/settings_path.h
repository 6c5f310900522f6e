#pragma once
// Where the settings file lives: in the user's configuration folder,
// $XDG_CONFIG_HOME (or ~/.config) + "/lirn-header-project/lirn-header-project.ini", shared by
// both programs. A file of that name beside the executable, when it is already there, is used
// instead (portable mode: the program and its settings copied together); the program never
// creates one there, so an install under ~/.local or /usr never writes into its bin/ folder.

#include <string>

namespace lhp::settings {

inline constexpr const char* programName = "lirn-header-project";

// The folder of the running executable (from /proc/self/exe), without a trailing '/'; empty
// when it cannot be found out.
std::string executableFolder();

// The settings file path for an executable folder; worked out again at every call. The file
// beside the executable when anything of that name is there (a symbolic link too, even a
// broken one); otherwise (and for an empty folder) the one in the configuration folder, which
// is created here (mode 0700, like mkdir -p) so that the first save needs to create the file
// only.
std::string settingsPath(const std::string& executableFolder);

// settingsPath(executableFolder()).
std::string settingsPath();

// Creates `folder` and the folders above it that are missing (mode 0700, like mkdir -p).
// Failures are left for the first write into it to report, with the file's path.
void makeFolders(const std::string& folder);

} // namespace lhp::settings
