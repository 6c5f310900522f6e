#pragma once
// Where the settings file lives: beside the desktop program's executable, named after it with
// ".ini" ("lirn-header-project.ini"). Both programs are built into one folder and share it.
// When that folder cannot be written (an install under /usr) and no writable file is there
// already, the file lives in the user's configuration folder instead:
// $XDG_CONFIG_HOME (or ~/.config) + "/lirn-header-project/lirn-header-project.ini".

#include <string>

namespace lhp::settings {

inline constexpr const char* programName = "lirn-header-project";

// The folder of the running executable (from /proc/self/exe), without a trailing '/'; empty
// when it cannot be found out.
std::string executableFolder();

// The settings file path for an executable folder; worked out again at every call. The file
// goes beside the executable when the user may write that folder, or a file of that name there;
// otherwise (and for an empty folder) into the configuration folder, which is created here
// (mode 0700, like mkdir -p) so that the first save needs to create the file only.
std::string settingsPath(const std::string& executableFolder);

// settingsPath(executableFolder()).
std::string settingsPath();

} // namespace lhp::settings
