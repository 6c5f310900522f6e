// lirn-header-table [FOLDER|FILE...]: a folder's headers in one editable grid. The folders and
// files named are opened when the window is shown.

#include "table/failure_text.h"
#include "table/table_window.h"
#include "ui/program_start.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "Usage: lirn-header-table [FOLDER|FILE...]\n"
    "Edit the headers of many Lirn music data files (.lir or .txt, code page 932 text) in one\n"
    "table: one row per file, one column per header field.\n"
    "\n"
    "The folders and files named are opened as the window appears; folders and files can also\n"
    "be opened with the menu \"ファイル\" or dropped on the window. Edits stay pending, can be\n"
    "undone, and are written by \"保存\" after a preview of the changes.\n"
    "\n"
    "Options:\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         take the following arguments as folders and files even when they start\n"
    "                 with '-'\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are accepted too.\n";

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status =
            lhp::ui::answerInformationOption(argc, argv, "lirn-header-table", usage)) {
        return *status;
    }
    QApplication app(argc, argv); // takes Qt's own options out of argv
    // Japanese throughout, whatever the user's locale: Qt's own dialogs, buttons and context
    // menus, and the messages of the libraries the table shows.
    lhp::ui::installQtJapanese(app);
    lhp::table::useJapaneseMessages();
    QGuiApplication::setDesktopFileName(QStringLiteral("lirn-header-table"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lirn-header-table-32.png")));
    const int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    std::vector<std::string> paths(argv + first, argv + argc); // bytes as given
    lhp::table::TableWindow window(lhp::table::realTablePlatform());
    window.show();
    if (!paths.empty()) {
        QTimer::singleShot(0, &window, [&window, &paths] { window.openPaths(std::move(paths)); });
    }
    return app.exec();
}
