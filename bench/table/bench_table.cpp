// bench_table FOLDER [SEARCH]: opens FOLDER in the table window (offscreen) and prints, in
// milliseconds from the call that opens it: the first rows shown and every row shown; then the
// time of sorting by the Title column, of a search over every column and of "only files with
// findings"; then the process's peak memory (VmHWM, KiB) before opening and at the end.

#include "header/field_table.h"
#include "table/header_table_model.h"
#include "table/row_filter.h"
#include "table/table_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTextStream>

#include <cstdio>
#include <string>

namespace {

long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_table FOLDER [SEARCH]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const QString search = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("Composer 5");

    lhp::table::TablePlatform platform = lhp::table::realTablePlatform();
    // The benchmark's settings stay out of the shared file.
    const std::string settings = folder + ".bench.ini";
    platform.settingsPath = [settings] { return settings; };
    lhp::table::TableWindow window(platform);
    window.show();
    QCoreApplication::processEvents();
    const long before = peakKiB();

    QElapsedTimer clock;
    qint64 firstRows = -1;
    QObject::connect(&window.model(), &QAbstractItemModel::rowsInserted, &window, [&] {
        if (firstRows < 0) {
            QCoreApplication::processEvents(); // painted
            firstRows = clock.elapsed();
        }
    });
    bool done = false;
    QObject::connect(&window, &lhp::table::TableWindow::loadFinished, &window,
                     [&] { done = true; });
    clock.start();
    window.openPaths({folder});
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    const qint64 allRows = clock.elapsed();

    clock.restart();
    window.view().sortByColumn(lhp::table::columnOfField(lhp::header::Field::Title),
                               Qt::DescendingOrder);
    QCoreApplication::processEvents();
    const qint64 sorted = clock.elapsed();

    clock.restart();
    window.filter().setSearch(search, -1);
    QCoreApplication::processEvents();
    const qint64 filtered = clock.elapsed();
    const int matches = window.filter().rowCount();
    window.filter().setSearch({}, -1);

    clock.restart();
    window.filter().setFindingsOnly(true);
    QCoreApplication::processEvents();
    const qint64 findingsOnly = clock.elapsed();

    QTextStream out(stdout);
    out << "rows                 " << window.model().rowCount() << "\n"
        << "first rows shown     " << firstRows << " ms\n"
        << "all rows shown       " << allRows << " ms\n"
        << "sort by Title        " << sorted << " ms\n"
        << "search (" << matches << " rows)   " << filtered << " ms\n"
        << "findings only        " << findingsOnly << " ms\n"
        << "peak before opening  " << before << " KiB\n"
        << "peak at the end      " << peakKiB() << " KiB\n";
    out.flush();
    window.model().clear();
    QFile::remove(QString::fromStdString(settings));
    return 0;
}
