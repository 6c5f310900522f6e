/*
 * Builds and runs the table window, in which the data-file headers of every opened file are edited
 * as one grid. A RowLoader fills a HeaderTableModel, and a RowFilter sits between that model and
 * the QTableView, so view indexes are proxy indexes and are mapped to model rows before any edit,
 * save or restore. Edits become pending changes with undo. Saving hands the changed, unblocked
 * rows to the platform's store and marks each row saved or failed from its result. Column layout
 * and the two check boxes are read from the shared settings file at construction and written back
 * on close; all dialogs and error reports go through m_platform.
 */
#include "table/table_window.h"

#include "batch/apply_plan.h"
#include "batch/catalogue.h"
#include "batch/text_forms.h"
#include "files/safe_writer.h"
#include "header/field_rules.h"
#include "settings/profile.h"
#include "table/catalogue_transfer.h"
#include "table/cell_delegate.h"
#include "table/failure_text.h"
#include "table/header_table_model.h"
#include "table/row_filter.h"
#include "table/row_loader.h"
#include "ui/form_style.h"
#include "ui/text_bridge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace lhp::table {

using header::Field;

namespace {

// The bare caption; once a load starts, " - " and the first opened path are appended, and "[*]" is
// the place for the modified marker.
const QString windowTitleText = QStringLiteral("Lirn Header Table");

// The window's own section of the shared settings file, and its keys.
constexpr const char* tableSection = "table";
constexpr const char* columnOrderKey = "columns"; // logical columns in visual order
constexpr const char* columnWidthsKey = "widths"; // widths in logical order, design pixels
constexpr const char* hiddenColumnsKey = "hidden";
constexpr const char* recursiveKey = "recursive";
constexpr const char* backupKey = "backup";

// How much of a value the preview shows.
constexpr qsizetype previewLength = 200;

// Parses a comma list such as " 3, 0,,12" into {3, 0, 12}: empty parts are skipped and spaces
// trimmed, but one part that is not an integer, as in "3,x", makes the whole result empty, so a
// damaged setting reads as absent.
std::vector<int> parseNumbers(const std::string& text) {
    std::vector<int> numbers;
    const QStringList parts = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (!ok) {
            return {};
        }
        numbers.push_back(number);
    }
    return numbers;
}

// The inverse of parseNumbers: {2, 0, 1} becomes "2,0,1", and an empty vector becomes "".
std::string joinNumbers(const std::vector<int>& numbers) {
    std::string text;
    for (const int number : numbers) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(number);
    }
    return text;
}

// Caps a preview value at previewLength characters: a 250-character value becomes its first 200
// plus "…", 201 in all; shorter values come back unchanged.
QString shortened(QString text) {
    if (text.size() > previewLength) {
        text.truncate(previewLength);
        text += QStringLiteral("…");
    }
    return text;
}

// A dropped local file's path as its bytes: the URL's percent-encoding carries any bytes, where
// toLocalFile() would decode a name that is not UTF-8 into U+FFFD.
std::optional<std::string> localPathBytes(const QUrl& url) {
    // Non-local URLs give nothing, so dropEvent skips them and dragEnterEvent does not count them.
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    // The fully encoded path is ASCII, so toLatin1 loses nothing; each escape such as "%41" then
    // becomes its single byte again.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

// Walks the pending changes in the model's order. When the row differs from the previous change's
// row, the row's block reason is checked; a blocked row gets one line holding only the reason, and
// its further changes are dropped. For example, changes (row 3 Title), (row 3 Genre), (row 5
// Title) with row 5 blocked give two field lines for file 3 and one reason line for file 5.
std::vector<PreviewLine> previewLines(const HeaderTableModel& model) {
    std::vector<PreviewLine> lines;
    int lastRow = -1;
    for (const PendingChange& change : model.pendingChanges()) {
        const QString file = ui::displayText(model.row(change.row).path);
        if (change.row != lastRow) {
            lastRow = change.row;
            const QString blocked = model.rowBlocked(change.row);
            if (!blocked.isEmpty()) {
                lines.push_back(PreviewLine{file, {}, {}, {}, blocked});
            }
        }
        // Matching on the shown file text as well as the blocked flag keeps one blocked file from
        // swallowing the next file's changes.
        if (!lines.empty() && lines.back().file == file && !lines.back().blocked.isEmpty()) {
            continue; // a blocked file is one line
        }
        // The after value shows the encoded bytes when encoding succeeded, otherwise the text that
        // could not be encoded.
        lines.push_back(
            PreviewLine{file,
                        ui::fromUtf8(header::info(change.field).caption),
                        shortened(ui::displayText(change.before)),
                        shortened(change.after.encoded ? ui::displayText(change.after.bytes)
                                                       : change.after.unencodable),
                        {}});
    }
    return lines;
}

// Members are built in declaration order; the loader takes the store and the model, so both exist
// before it. The system's MIDI devices are read before readSettings puts the profile's device in
// front of them, and readSettings runs last because it sets the widgets and column actions the two
// build steps create.
TableWindow::TableWindow(TablePlatform platform, QWidget* parent)
    : QMainWindow(parent), m_platform(std::move(platform)), m_model(new HeaderTableModel(this)),
      m_filter(new RowFilter(this)), m_loader(new RowLoader(m_platform.store, *m_model, this)) {
    m_midiDevices = m_platform.midiDevices->outputDevices();
    buildWindow();
    buildMenus();
    readSettings();
}

TableWindow::~TableWindow() {
    // The load is stopped first, while every widget still exists, as closeEvent also does.
    m_loader->stop();
    // The children go after this: the model's undo stack reports its clearing then, and the
    // filter its reset, to a window whose widgets are gone.
    m_model->undoStack()->disconnect(this);
    m_filter->disconnect(this);
    m_model->disconnect(this);
}

// save, restoreSelection, exportCatalogue and importCatalogue check this and do nothing while it
// is true.
bool TableWindow::isLoading() const {
    return m_loader->isLoading();
}

void TableWindow::buildWindow() {
    setObjectName(QStringLiteral("TableWindow"));
    // "[*]" is where Qt shows the mark that setWindowModified switches on.
    setWindowTitle(windowTitleText + QStringLiteral("[*]"));
    setFont(ui::formFont());
    const ui::DesignScale scale(*this);
    resize(scale(QSize(1000, 600)));
    // Needed for dragEnterEvent and dropEvent to be called at all.
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("検索"), central));
    m_search = new QLineEdit(central);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setClearButtonEnabled(true);
    bar->addWidget(m_search, 1);
    m_searchColumn = new QComboBox(central);
    m_searchColumn->setObjectName(QStringLiteral("searchColumn"));
    // Item data is the logical column, with -1 for all columns; updateSearch passes this data
    // straight to the filter.
    m_searchColumn->addItem(QStringLiteral("すべての列"), -1);
    for (int column = 0; column < tableColumnCount; ++column) {
        m_searchColumn->addItem(m_model->headerData(column, Qt::Horizontal).toString(), column);
    }
    bar->addWidget(m_searchColumn);
    m_findingsOnly = new QCheckBox(QStringLiteral("指摘のあるファイルだけ"), central);
    m_findingsOnly->setObjectName(QStringLiteral("findingsOnly"));
    bar->addWidget(m_findingsOnly);
    bar->addStretch();
    m_recursive = new QCheckBox(QStringLiteral("サブフォルダも開く"), central);
    m_recursive->setObjectName(QStringLiteral("recursive"));
    bar->addWidget(m_recursive);
    m_backup = new QCheckBox(QStringLiteral("保存時にバックアップ (.bak) を作る"), central);
    m_backup->setObjectName(QStringLiteral("backup"));
    bar->addWidget(m_backup);
    layout->addLayout(bar);

    // The view shows the filter, not the model: every index the view gives must be mapped with
    // mapToSource before it reaches the model.
    m_filter->setSourceModel(m_model);
    m_view = new QTableView(central);
    m_view->setObjectName(QStringLiteral("table"));
    m_view->setModel(m_filter);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Selection is by cell, so whole-row actions derive their rows through selectedRows.
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->setDefaultSectionSize(scale(20));
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_view->horizontalHeader()->setDefaultSectionSize(scale(120));
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(fileColumn, Qt::AscendingOrder);
    // The delegate gets its choice list from listFor and hands each finished edit to commitCell,
    // where it can spread over a selected column.
    m_view->setItemDelegate(new CellDelegate(
        [this](Field field) { return listFor(field); },
        [this](const QModelIndex& index, const QString& text,
               const std::optional<std::string>& picked) { commitCell(index, text, picked); },
        m_view));
    // Double-clicking the file column opens that file; on other columns the DoubleClicked trigger
    // starts editing.
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == fileColumn) {
            openCurrentInProject();
        }
    });
    layout->addWidget(m_view, 1);
    setCentralWidget(central);
    m_view->setFocus();

    m_counts = new QLabel(this);
    statusBar()->addWidget(m_counts, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setMaximumWidth(scale(240));
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);

    // Shows model rows against rows passing the filter, e.g. "120 ファイル (表示 8)", and refreshes the
    // modified mark.
    const auto updateCounts = [this] {
        m_counts->setText(QStringLiteral("%1 ファイル (表示 %2)")
                              .arg(m_model->rowCount())
                              .arg(m_filter->rowCount()));
        setWindowModified(m_model->hasUnsavedChanges());
    };
    // Loading, filtering, sorting and undo or redo can each change the counts or the unsaved
    // state, so each of these signals refreshes them.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, updateCounts);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, updateCounts);
    connect(m_filter, &QAbstractItemModel::modelReset, this, updateCounts);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, updateCounts);
    connect(m_model->undoStack(), &QUndoStack::indexChanged, this, updateCounts);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this] { setWindowModified(m_model->hasUnsavedChanges()); });

    connect(m_search, &QLineEdit::textChanged, this, &TableWindow::updateSearch);
    connect(m_searchColumn, &QComboBox::currentIndexChanged, this, &TableWindow::updateSearch);
    connect(m_findingsOnly, &QCheckBox::toggled, m_filter, &RowFilter::setFindingsOnly);

    // A listing of 0 files would give the range 0..0, which Qt draws as a busy bar; max(total, 1)
    // keeps it a plain bar.
    connect(m_loader, &RowLoader::listed, this, [this](int total) {
        m_progress->setRange(0, std::max(total, 1));
        m_progress->setValue(0);
    });
    connect(m_loader, &RowLoader::progress, this, [this](int read) { m_progress->setValue(read); });
    // Ends what openPaths began: the "(読み込み中)" caption is dropped, save is enabled again, and load
    // failures are shown in one report before loadFinished.
    connect(m_loader, &RowLoader::finished, this, [this](const QStringList& failures) {
        m_progress->hide();
        setWindowTitle(QStringLiteral("%1 - %2[*]").arg(windowTitleText, m_shownPath));
        // Typing goes into the first row's title at once.
        if (!m_view->currentIndex().isValid() && m_filter->rowCount() > 0) {
            m_view->setCurrentIndex(m_filter->index(0, columnOfField(Field::Title)));
        }
        m_saveAction->setEnabled(true);
        if (!failures.isEmpty()) {
            m_platform.errors->showError(this, failures.join(QLatin1Char('\n')));
        }
        emit loadFinished();
    });
}

// An empty shortcut leaves the action without one; the handler runs on every trigger.
QAction* TableWindow::addAction(QMenu* menu, const QString& text, const QKeySequence& shortcut,
                                void (TableWindow::*handler)()) {
    QAction* action = menu->addAction(text);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void TableWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    addAction(file, QStringLiteral("フォルダを開く..."), QKeySequence::Open,
              &TableWindow::chooseFolder);
    addAction(file, QStringLiteral("ファイルを開く..."), {}, &TableWindow::chooseFiles);
    file->addSeparator();
    // Kept as a member because openPaths disables it during a load and the finished handler
    // enables it again; the lambda drops save's result.
    m_saveAction = file->addAction(QStringLiteral("保存"));
    m_saveAction->setObjectName(QStringLiteral("save"));
    m_saveAction->setShortcut(QKeySequence::Save);
    connect(m_saveAction, &QAction::triggered, this, [this] { save(); });
    addAction(file, QStringLiteral("選んだファイルをバックアップから戻す"), {},
              &TableWindow::restoreSelection);
    file->addSeparator();
    addAction(file, QStringLiteral("カタログを書き出す (保存済みの値)..."), {},
              &TableWindow::exportCatalogue);
    addAction(file, QStringLiteral("カタログを読み込む (変更として)..."), {},
              &TableWindow::importCatalogue);
    file->addSeparator();
    addAction(file, QStringLiteral("lirn-header-project で開く"),
              QKeySequence(Qt::CTRL | Qt::Key_E), &TableWindow::openCurrentInProject);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("閉じる"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集"));
    // The undo and redo actions come from the model's undo stack, so their text and enabled state
    // follow that stack.
    QAction* undo = m_model->undoStack()->createUndoAction(this, QStringLiteral("元に戻す"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addAction(undo);
    QAction* redo = m_model->undoStack()->createRedoAction(this, QStringLiteral("やり直し"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addAction(redo);
    edit->addSeparator();
    addAction(edit, QStringLiteral("下へコピー"), QKeySequence(Qt::CTRL | Qt::Key_D),
              &TableWindow::fillDownSelection);
    addAction(edit, QStringLiteral("消去"), QKeySequence::Delete, &TableWindow::clearSelection);
    addAction(edit, QStringLiteral("ユーザ設定値を入力"), {}, &TableWindow::enterUserDefaults);

    QMenu* columns = menuBar()->addMenu(QStringLiteral("表示"));
    // Action i belongs to logical column i; readSettings unchecks them by that index, and each
    // toggle hides or shows the column.
    for (int column = 0; column < tableColumnCount; ++column) {
        QAction* action =
            columns->addAction(m_model->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::toggled, this,
                [this, column](bool shown) { m_view->setColumnHidden(column, !shown); });
        m_columnActions.push_back(action);
    }
    // Right-clicking the header pops up the same 表示 menu.
    m_view->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this, columns](const QPoint& at) {
                columns->popup(m_view->horizontalHeader()->mapToGlobal(at));
            });
}

// A combo data of -1 means search every column.
void TableWindow::updateSearch() {
    m_filter->setSearch(m_search->text(), m_searchColumn->currentData().toInt());
}

bool TableWindow::openPaths(std::vector<std::string> paths) {
    // An empty list returns false without asking; otherwise the unsaved edits are settled first,
    // and cancelling there keeps the current table.
    if (paths.empty() || !settleUnsaved()) {
        return false;
    }
    m_loader->stop(); // a load still running ends here, not after the new one started
    m_shownPath = ui::displayText(paths.front());
    setWindowTitle(QStringLiteral("%1 - %2 (読み込み中)[*]").arg(windowTitleText, m_shownPath));
    // Saving is off until the loader's finished signal, so a half-loaded table cannot be written.
    m_saveAction->setEnabled(false);
    // Range 0..0 shows a busy bar until the loader's listed signal gives the file count.
    m_progress->setRange(0, 0);
    m_progress->show();
    // The recursive check box is read once per load; changing it later affects only the next load.
    m_loader->load(std::move(paths), m_recursive->isChecked());
    return true;
}

void TableWindow::chooseFolder() {
    if (auto folder = m_platform.dialogs->chooseFolder(this)) {
        openPaths({std::move(*folder)});
    }
}

void TableWindow::chooseFiles() {
    // A cancelled dialog gives an empty list, which openPaths turns down at once.
    openPaths(m_platform.dialogs->chooseFiles(this));
}

// Order follows the selection model; model indexes stay valid whatever the sort or filter.
QModelIndexList TableWindow::selectedCells() const {
    QModelIndexList cells;
    for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes()) {
        cells.append(m_filter->mapToSource(index));
    }
    return cells;
}

// The std::set removes duplicates and sorts: cells on model rows 7, 2 and 7 give {2, 7}.
std::vector<int> TableWindow::selectedRows() const {
    std::set<int> rows;
    for (const QModelIndex& cell : selectedCells()) {
        rows.insert(cell.row());
    }
    return {rows.begin(), rows.end()};
}

void TableWindow::commitCell(const QModelIndex& proxyIndex, const QString& text,
                             const std::optional<std::string>& picked) {
    // Typing into one of many selected cells of a column sets them all, in one command.
    QModelIndexList targets;
    // Spreading happens only when the edited cell is itself selected: with B2:B5 and C3 selected,
    // typing into B3 sets B2 to B5 but not C3.
    if (m_view->selectionModel()->isSelected(proxyIndex)) {
        for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes()) {
            if (index.column() == proxyIndex.column()) {
                targets.append(m_filter->mapToSource(index));
            }
        }
    }
    // An edit outside the selection, or a selection with no cell in its column, changes only the
    // edited cell.
    if (targets.isEmpty()) {
        targets.append(m_filter->mapToSource(proxyIndex));
    }
    m_model->setCells(targets, text, picked);
}

void TableWindow::setSelectedCells(const QString& text) {
    m_model->setCells(selectedCells(), text);
}

void TableWindow::fillDownSelection() {
    m_model->fillDown(selectedCells());
}

void TableWindow::clearSelection() {
    m_model->clearCells(selectedCells());
}

// The settings file is read again on each use, so a profile changed since the window opened is the
// one entered; if it cannot be opened, no cell changes.
void TableWindow::enterUserDefaults() {
    // The profile as the settings file holds it now, as the main window's button reads it.
    const auto store = ui::openSettings(m_platform.settingsPath(), *m_platform.errors, this);
    if (!store) {
        return;
    }
    m_model->enterProfile(selectedRows(), settings::readProfile(*store));
}

// addToListIfAbsent keeps each value's first place: for Genre, a file value equal to a designed
// genre stays where the designed list puts it, and empty device names never enter the list.
std::vector<std::string> TableWindow::listFor(Field field) const {
    // The main window's list first, then the values the files hold that it lacks.
    std::vector<std::string> list;
    if (field == Field::Genre) {
        for (std::string_view genre : header::designedGenres) {
            header::addToListIfAbsent(list, ui::encodeText(QString::fromUtf8(genre)).value());
        }
    }
    if (field == Field::MidiDevice) {
        for (const std::string& device : m_midiDevices) {
            if (!device.empty()) {
                header::addToListIfAbsent(list, device);
            }
        }
    }
    for (const std::string& value : m_model->valuesSeen(field)) {
        header::addToListIfAbsent(list, value);
    }
    return list;
}

bool TableWindow::save() {
    // Returning false here also stops settleUnsaved, so neither closing nor a new load goes on
    // while a load runs.
    if (isLoading()) {
        statusBar()->showMessage(QStringLiteral("読み込みが終わってから保存してください。"));
        return false;
    }
    // A cell still being edited counts as typed.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->parentWidget() == m_view->viewport()) {
            emit m_view->itemDelegate()->commitData(widget);
            emit m_view->itemDelegate()->closeEditor(widget);
            break;
        }
    }
    // Nothing to write counts as success, so closing or opening goes on.
    if (!m_model->hasUnsavedChanges()) {
        statusBar()->showMessage(QStringLiteral("保存する変更はありません。"));
        return true;
    }
    if (!m_platform.dialogs->confirmSave(this, previewLines(*m_model))) {
        return false;
    }
    std::vector<int> rows;
    QStringList failures;
    // Blocked rows are not written; their reasons join the failures shown after saving, and their
    // edits stay pending.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->rowChanged(row)) {
            continue;
        }
        const QString blocked = m_model->rowBlocked(row);
        if (blocked.isEmpty()) {
            rows.push_back(row);
        } else {
            failures << QStringLiteral("%1: %2").arg(ui::displayText(m_model->row(row).path),
                                                     blocked);
        }
    }
    // edits[i] is the edit of rows[i], which is how the callback's index finds its row.
    std::vector<RowEdit> edits;
    edits.reserve(rows.size());
    for (const int row : rows) {
        edits.push_back(m_model->editOf(row));
    }
    m_progress->setRange(0, std::max<int>(static_cast<int>(edits.size()), 1));
    m_progress->setValue(0);
    m_progress->show();
    int done = 0;
    // The callback captures locals by reference and the bar is hidden right after the call, so
    // every callback runs inside it. A written file is read back so the row shows what is on disk;
    // a failed one keeps its edits and gets the store's message.
    m_platform.store->save(
        edits, SaveOptions{m_backup->isChecked()}, [&](std::size_t i, const SaveResult& result) {
            if (result.ok) {
                m_model->markSaved(rows[i], m_platform.store->readRow(m_model->row(rows[i]).path));
            } else {
                const QString message = ui::fromUtf8(result.message);
                m_model->markSaveFailed(rows[i], message);
                failures << message;
            }
            m_progress->setValue(++done);
            // Paints now, as the event loop does not run until the store's save returns.
            m_progress->repaint();
        });
    m_progress->hide();
    setWindowModified(m_model->hasUnsavedChanges());
    if (!failures.isEmpty()) {
        m_platform.errors->showError(
            this, QStringLiteral("次のファイルは保存できませんでした。変更は残っています。\n") +
                      failures.join(QLatin1Char('\n')));
    }
    // Files written are the edits less the rows still changed afterwards: 5 edits with 1 failure
    // give "4 ファイルを保存しました".
    statusBar()->showMessage(QStringLiteral("%1 ファイルを保存しました。")
                                 .arg(static_cast<qsizetype>(edits.size()) -
                                      std::count_if(rows.begin(), rows.end(), [this](int row) {
                                          return m_model->rowChanged(row);
                                      })));
    // Blocked or failed rows keep this false, so settleUnsaved does not let a close or reload drop
    // them.
    return !m_model->hasUnsavedChanges();
}

void TableWindow::restoreSelection() {
    if (isLoading()) {
        return;
    }
    QStringList failures;
    for (const int row : selectedRows()) {
        const std::string path = m_model->row(row).path;
        // Restoring would overwrite pending edits, so such rows are reported and skipped.
        if (m_model->rowChanged(row)) {
            failures << QStringLiteral("%1: 保存していない変更があるので戻しません。")
                            .arg(ui::displayText(path));
            continue;
        }
        const SaveResult result = m_platform.store->restore(path);
        if (result.ok) {
            // The restored file is read again and marked saved, so the row shows the backup's
            // values.
            m_model->markSaved(row, m_platform.store->readRow(path));
        } else {
            failures << ui::fromUtf8(result.message);
        }
    }
    if (!failures.isEmpty()) {
        m_platform.errors->showError(this, failures.join(QLatin1Char('\n')));
    }
}

void TableWindow::exportCatalogue() {
    if (isLoading()) {
        statusBar()->showMessage(QStringLiteral("読み込みが終わってから書き出してください。"));
        return;
    }
    const auto choice = m_platform.dialogs->chooseExport(this);
    if (!choice) {
        return;
    }
    // The menu entry writes saved values, not pending ones; with no encoding chosen, UTF-8 is
    // used.
    const std::string bytes = table::exportCatalogue(
        *m_model, choice->json, choice->encoding.value_or(batch::CatalogueEncoding::Utf8));
    const auto written =
        files::writeFile(choice->path, [&bytes](const files::Former&, files::Sink& out) {
            out.write(bytes);
            return files::Status{};
        });
    if (!written) {
        m_platform.errors->showError(this, ui::fromUtf8(fileErrorText(written.error())));
    }
}

void TableWindow::importCatalogue() {
    if (isLoading()) {
        statusBar()->showMessage(QStringLiteral("読み込みが終わってから読み込んでください。"));
        return;
    }
    const auto choice = m_platform.dialogs->chooseImport(this);
    if (!choice) {
        return;
    }
    const auto bytes = batch::readCatalogueFile(choice->path);
    if (!bytes) {
        m_platform.errors->showError(this, ui::fromUtf8(bytes.error()));
        return;
    }
    const std::string name = batch::shownPath(choice->path);
    const auto planned =
        planImport(*m_model, *bytes, name, batch::catalogueFolder(choice->path), choice->encoding);
    if (!planned) {
        m_platform.errors->showError(this, ui::fromUtf8(planned.error()));
        return;
    }
    // Every planned cell goes in under one undo label, so one undo takes the whole import back.
    m_model->setCellBytes(QStringLiteral("カタログを読み込む"), planned->cells);
    // Rows the plan refused are reported, but the cells it accepted stay applied.
    if (!planned->problems.empty()) {
        QStringList lines;
        for (const std::string& problem : planned->problems) {
            lines << ui::fromUtf8(problem);
        }
        m_platform.errors->showError(this,
                                     QStringLiteral("カタログの次の行は読み込みませんでした:\n") +
                                         lines.join(QLatin1Char('\n')));
    }
}

void TableWindow::openCurrentInProject() {
    // Uses the current cell, not the selection, and maps it to its model row first.
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const int row = m_filter->mapToSource(current).row();
    m_platform.openInProject(this, m_model->row(row).path);
}

bool TableWindow::settleUnsaved() {
    if (!m_model->hasUnsavedChanges()) {
        return true;
    }
    // Save passes on save's own result, so a cancelled preview or a file left unsaved also stops
    // the caller.
    switch (m_platform.dialogs->askUnsaved(this)) {
    case UnsavedAnswer::Save:
        return save();
    case UnsavedAnswer::Discard:
        return true;
    case UnsavedAnswer::Cancel:
        break;
    }
    return false;
}

void TableWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open with its edits.
    if (!settleUnsaved()) {
        event->ignore();
        return;
    }
    // Settings are written only when the close goes ahead.
    m_loader->stop();
    writeSettings();
    event->accept();
}

void TableWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file among the URLs is enough to accept; dropEvent later keeps only the local
    // ones.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        event->acceptProposedAction();
    }
}

void TableWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (auto path = localPathBytes(url)) {
            paths.push_back(std::move(*path));
        }
    }
    // A drop with no local file is not accepted; an accepted one can still be cancelled by
    // openPaths' unsaved question.
    if (!paths.empty()) {
        event->acceptProposedAction();
        openPaths(std::move(paths));
    }
}

void TableWindow::readSettings() {
    const auto store = ui::openSettings(m_platform.settingsPath(), *m_platform.errors, this);
    if (!store) {
        return;
    }
    // As in the main window, the profile's sound device heads the MidiDevice list.
    m_midiDevices.insert(m_midiDevices.begin(), settings::readProfile(*store).generator);
    m_recursive->setChecked(store->readFlag(tableSection, recursiveKey, false));
    m_backup->setChecked(store->readFlag(tableSection, backupKey, false));
    const ui::DesignScale scale(*this);
    const std::vector<int> widths =
        parseNumbers(store->readText(tableSection, columnWidthsKey, ""));
    if (widths.size() == static_cast<std::size_t>(tableColumnCount)) {
        for (int column = 0; column < tableColumnCount; ++column) {
            if (widths[static_cast<std::size_t>(column)] > 0) {
                m_view->setColumnWidth(column, scale(widths[static_cast<std::size_t>(column)]));
            }
        }
    }
    std::vector<int> order = parseNumbers(store->readText(tableSection, columnOrderKey, ""));
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Only a permutation of all columns is taken; anything else keeps the designed order.
    bool permutation = sorted.size() == static_cast<std::size_t>(tableColumnCount);
    for (std::size_t i = 0; permutation && i < sorted.size(); ++i) {
        permutation = sorted[i] == static_cast<int>(i);
    }
    if (permutation) {
        QHeaderView* header = m_view->horizontalHeader();
        // Moving the section of logical column order[v] to position v leaves positions before v as
        // they are, so afterwards position v shows order[v].
        for (int visual = 0; visual < tableColumnCount; ++visual) {
            header->moveSection(header->visualIndex(order[static_cast<std::size_t>(visual)]),
                                visual);
        }
    }
    // Unchecking the column's action hides the column through its toggled handler; numbers out of
    // range are ignored.
    for (const int column : parseNumbers(store->readText(tableSection, hiddenColumnsKey, ""))) {
        if (column >= 0 && column < tableColumnCount) {
            m_columnActions[static_cast<std::size_t>(column)]->setChecked(false);
        }
    }
}

void TableWindow::writeSettings() {
    const std::string path = m_platform.settingsPath();
    auto store = ui::openSettings(path, *m_platform.errors, this);
    if (!store) {
        return;
    }
    const ui::DesignScale scale(*this);
    QHeaderView* header = m_view->horizontalHeader();
    std::vector<int> order;
    std::vector<int> widths;
    std::vector<int> hidden;
    for (int column = 0; column < tableColumnCount; ++column) {
        // The loop index is a visual position here, giving the logical column at each position,
        // the order readSettings restores.
        order.push_back(header->logicalIndex(column));
        // A hidden column has no width to keep (0): it comes back at the default one.
        const int width = header->sectionSize(column);
        // Converts screen pixels back to design pixels: if scale(96) is 144, a 180-pixel column is
        // stored as 120. max(1, …) keeps a very narrow visible column from being stored as 0,
        // which reads back as the default width.
        widths.push_back(width > 0 ? std::max(1, width * 96 / std::max(1, scale(96))) : 0);
        if (m_view->isColumnHidden(column)) {
            hidden.push_back(column);
        }
    }
    // The keys and numbers are plain ASCII: they cannot be refused.
    store->writeText(tableSection, columnOrderKey, joinNumbers(order));
    store->writeText(tableSection, columnWidthsKey, joinNumbers(widths));
    store->writeText(tableSection, hiddenColumnsKey, joinNumbers(hidden));
    store->writeFlag(tableSection, recursiveKey, m_recursive->isChecked());
    store->writeFlag(tableSection, backupKey, m_backup->isChecked());
    // Nothing reaches the settings file until this call.
    ui::saveSettings(*store, path, *m_platform.errors, this);
}

} // namespace lhp::table
