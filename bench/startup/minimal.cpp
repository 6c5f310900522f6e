// The yardstick for the desktop program's start-up: the least a Qt Widgets program does before
// its main window shows, a QMainWindow holding one label. It is started and timed from outside
// exactly as lirn-header-project is (run.sh, window_timer), so it does nothing of its own to
// end or to report.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Startup Minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
    window.resize(696, 299);
    window.show();
    return QApplication::exec();
}
