// bench_table FOLDER [SEARCH]: opens FOLDER in the table window (offscreen) and prints, in
// milliseconds from the call that opens it: the first rows shown and every row shown; then the
// time of sorting by the Title column, of a search over every column and of "only files with
// findings"; then the process's peak memory (VmHWM, KiB) before opening and at the end.
//
// bench_table --save FOLDER VALUE: opens FOLDER, sets the Comment of every row to VALUE (one
// edit, as typing into a selected column does) and prints the time of "保存" (the preview
// confirmed at once): every changed file written, and its row read again.

#include "header/field_table.h"
#include "table/header_table_model.h"
#include "table/row_filter.h"
#include "table/table_seams.h"
#include "table/table_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The real dialogs, except that the preview before saving is confirmed at once.
class ConfirmingDialogs : public lhp::table::TableDialogs {
public:
    explicit ConfirmingDialogs(std::shared_ptr<lhp::table::TableDialogs> real)
        : m_real(std::move(real)) {}
    std::optional<std::string> chooseFolder(QWidget* parent) override {
        return m_real->chooseFolder(parent);
    }
    std::vector<std::string> chooseFiles(QWidget* parent) override {
        return m_real->chooseFiles(parent);
    }
    bool confirmSave(QWidget*, const std::vector<lhp::table::PreviewLine>&) override {
        return true;
    }
    std::optional<lhp::table::CatalogueChoice> chooseExport(QWidget* parent) override {
        return m_real->chooseExport(parent);
    }
    std::optional<lhp::table::CatalogueChoice> chooseImport(QWidget* parent) override {
        return m_real->chooseImport(parent);
    }
    lhp::table::UnsavedAnswer askUnsaved(QWidget*) override {
        return lhp::table::UnsavedAnswer::Discard;
    }

private:
    std::shared_ptr<lhp::table::TableDialogs> m_real;
};

lhp::table::TablePlatform benchPlatform(const std::string& folder) {
    lhp::table::TablePlatform platform = lhp::table::realTablePlatform();
    // The benchmark's settings stay out of the shared file.
    const std::string settings = folder + ".bench.ini";
    platform.settingsPath = [settings] { return settings; };
    platform.dialogs = std::make_shared<ConfirmingDialogs>(platform.dialogs);
    return platform;
}

void openAndWait(lhp::table::TableWindow& window, const std::string& folder) {
    bool done = false;
    const auto connection = QObject::connect(&window, &lhp::table::TableWindow::loadFinished,
                                             &window, [&] { done = true; });
    window.openPaths({folder});
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QObject::disconnect(connection);
    QCoreApplication::processEvents();
}

int benchSave(const std::string& folder, const QString& value) {
    lhp::table::TableWindow window(benchPlatform(folder));
    window.show();
    openAndWait(window, folder);
    lhp::table::HeaderTableModel& model = window.model();
    QModelIndexList column;
    const int comment = lhp::table::columnOfField(lhp::header::Field::Comment);
    for (int row = 0; row < model.rowCount(); ++row) {
        column.append(model.index(row, comment));
    }
    model.setCells(column, value);
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    const bool saved = window.save();
    const qint64 elapsed = clock.elapsed();
    QTextStream(stdout) << "table save (" << model.rowCount() << " files)  " << elapsed << " ms"
                        << (saved ? "" : " (not every file saved)") << "\n";
    QFile::remove(QString::fromStdString(folder + ".bench.ini"));
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0) {
        return benchSave(argv[2], QString::fromUtf8(argv[3]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_table FOLDER [SEARCH] | --save FOLDER VALUE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const QString search = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("Composer 5");

    const std::string settings = folder + ".bench.ini";
    lhp::table::TableWindow window(benchPlatform(folder));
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
