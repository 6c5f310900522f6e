// lirn-header-table [FOLDER|FILE...]: a folder's headers in one editable grid. The folders and
// files named are opened when the window is shown.

#include "table/table_window.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv); // takes Qt's own options out of argv
    QGuiApplication::setDesktopFileName(QStringLiteral("lirn-header-table"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lirn-header-project-32.png")));
    std::vector<std::string> paths(argv + 1, argv + argc); // bytes as given
    lhp::table::TableWindow window(lhp::table::realTablePlatform());
    window.show();
    if (!paths.empty()) {
        QTimer::singleShot(0, &window, [&window, &paths] { window.openPaths(std::move(paths)); });
    }
    return app.exec();
}
