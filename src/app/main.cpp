// lirn-header-project [FILE]: the desktop program. The three windows are created in order, each
// complete before the next; the main window opens FILE when it is first shown.

#include "ui/LirnHeaderUnit1.h"
#include "ui/LirnHeaderUnit3.h"
#include "ui/program_start.h"

#include <QApplication>
#include <QIcon>

#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* usage =
    "Usage: lirn-header-project [FILE]\n"
    "Edit the header of a Lirn music data file (.lir or .txt, code page 932 text) in a window.\n"
    "\n"
    "FILE, when given, is opened as the window appears. Files can also be opened with the menu\n"
    "\"ファイル\" > \"開く\" or dropped on the window. The header is copied to the clipboard or\n"
    "written on top of the file from the same menu.\n"
    "\n"
    "Options:\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         take the next argument as FILE even when it starts with '-'\n"
    "                 (or name such a file as ./--help)\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are accepted too.\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/lirn-header-project/lirn-header-project.ini\n"
    "(~/.config/lirn-header-project/lirn-header-project.ini when XDG_CONFIG_HOME is not set).\n"
    "A file lirn-header-project.ini beside the program, when there is one, is used instead\n"
    "(portable mode).\n";

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status =
            lhp::ui::answerInformationOption(argc, argv, "lirn-header-project", usage)) {
        return *status;
    }
    QApplication app(argc, argv); // takes Qt's own options out of argv
    // The window is Japanese throughout, whatever the user's locale: so are Qt's own dialogs,
    // buttons and context menus.
    lhp::ui::installQtJapanese(app);
    // Ties the windows to the installed desktop entry (and its icon) on Wayland and in docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("lirn-header-project"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lirn-header-project-32.png")));
    std::optional<std::string> file;
    const int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    if (argc > first) {
        file = argv[first]; // bytes as given: the path is opened and shown unchanged
    }
    const lhp::ui::Platform platform = lhp::ui::realPlatform();
    lhp::ui::TForm1 form1(platform, file);
    // The scratch lines need no window: the exports compose and write in memory.
    lhp::ui::TForm3 form3(platform);
    form1.setUserSettingsWindow(&form3);
    form1.show();
    return app.exec();
}
