// lirn-header-project [FILE]: the desktop program. The three windows are created in order, each
// complete before the next; the main window opens FILE when it is first shown.

#include "ui/LirnHeaderUnit1.h"
#include "ui/LirnHeaderUnit3.h"

#include <QApplication>
#include <QIcon>

#include <optional>
#include <string>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv); // takes Qt's own options out of argv
    // Ties the windows to the installed desktop entry (and its icon) on Wayland and in docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("lirn-header-project"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lirn-header-project-32.png")));
    std::optional<std::string> file;
    if (argc > 1) {
        file = argv[1]; // bytes as given: the path is opened and shown unchanged
    }
    const lhp::ui::Platform platform = lhp::ui::realPlatform();
    lhp::ui::TForm1 form1(platform, file);
    // The scratch lines need no window: the exports compose and write in memory.
    lhp::ui::TForm3 form3(platform);
    form1.setUserSettingsWindow(&form3);
    form1.show();
    return app.exec();
}
