#pragma once
// What both desktop programs do first in main(): answer --help and --version before Qt starts
// (they need no display), then make Qt's own dialogs, buttons and context menus Japanese.

#include <optional>

class QCoreApplication;

namespace lhp::ui {

// argv[1] is -h or --help (prints `usage`) or --version (prints "`program` VERSION"): the exit
// status, 0 unless standard output fails. Nothing for any other command line.
std::optional<int> answerInformationOption(int argc, char* argv[], const char* program,
                                           const char* usage);

// Installs Qt's own Japanese texts (qtbase_ja) into `app`, whatever the user's locale, when
// they are installed; the translator lives as long as `app`.
void installQtJapanese(QCoreApplication& app);

} // namespace lhp::ui
