// The table window: loading in the background, search and filters, typing into selected cells,
// undo by keyboard, what it remembers, closing with unsaved edits, drops, and opening a file
// in the desktop program.

#include "table/project_launcher.h"
#include "table/row_filter.h"
#include "table/table_window.h"
#include "table_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QUndoStack>
#include <QUrl>

#include <filesystem>

#include <sys/stat.h>

using namespace lhp::table;
using namespace lhp::table::test;
using lhp::header::Field;

// Registers std::vector<std::string> as a meta-type so QTest::addColumn and QFETCH in filters_data
// and filters can carry the expected names of each row.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Opens `paths` and waits until every row is in.
bool openAndWait(TableWindow& window, std::vector<std::string> paths) {
    // The spy is made before openPaths so that a loadFinished emitted during or right after that
    // call is still counted and not missed by a later wait.
    QSignalSpy finished(&window, &TableWindow::loadFinished);
    // A false return ends here at once, with no ten-second wait; the unsaved-edits test relies on
    // this when the window declines to open.
    if (!window.openPaths(std::move(paths))) {
        return false;
    }
    // wait runs the event loop for up to 10000 ms and is true only if loadFinished arrives within
    // that time.
    return finished.wait(10000);
}

// The file names of the rows the view shows, in view order.
std::vector<std::string> shownNames(const TableWindow& window) {
    std::vector<std::string> names;
    // Reads through the view's model rather than the window's source model, so rows hidden by
    // search or filters are skipped and the order is the view's current sort.
    const QAbstractItemModel* shown = window.view().model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        // The file column's display text stands for the row; toStdString gives it as UTF-8.
        names.push_back(shown->index(row, fileColumn).data().toString().toStdString());
    }
    return names;
}

// The view's index of a field cell of the file called `name`.
QModelIndex viewCell(const TableWindow& window, const std::string& name, Field field) {
    // rowOf finds the source row by file name; the cell is mapped through the window's filter
    // because selection, editing and display in the view use view indexes.
    const QModelIndex source =
        window.model().index(rowOf(window.model(), name), columnOfField(field));
    return window.filter().mapFromSource(source);
}

} // namespace

// Each private slot is one test; for a slot with a _data companion, Qt Test runs the slot once per
// row that companion adds.
class TestTableWindow : public QObject {
    Q_OBJECT
private slots:
    void loadsInTheBackground_data();
    void loadsInTheBackground();
    void filters_data();
    void filters();
    void typingSetsSelectedCellsOfAColumn();
    void dropDownListsOfferDevicesAndValuesSeen();
    void remembersColumnsAndChoices();
    void closingWithUnsavedEditsAsks_data();
    void closingWithUnsavedEditsAsks();
    void restoresBackups();
    void dropOpensFoldersAndFiles();
    void doubleClickOpensFileInProject();
    void launcherPassesPathBytes();
};

// Five rows come from the fixture folder alone; with sub-folders read as well, one more file is
// found, giving six.
void TestTableWindow::loadsInTheBackground_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<int>("rows");
    QTest::newRow("folder") << false << 5;
    QTest::newRow("sub-folders too") << true << 6;
}

void TestTableWindow::loadsInTheBackground() {
    QFETCH(bool, recursive);
    QFETCH(int, rows);
    Harness harness;
    TableWindow window(harness.platform());
    window.show();
    // Set before openPaths, so the load it starts decides whether sub-folders are read and hence
    // which row count is expected.
    window.findChild<QCheckBox*>(QStringLiteral("recursive"))->setChecked(recursive);
    QSignalSpy finished(&window, &TableWindow::loadFinished);
    QVERIFY(window.openPaths({harness.fixture.folder()}));
    // openPaths returns before the rows are read; they arrive through the event loop.
    QVERIFY(window.isLoading() || finished.count() == 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.model().rowCount(), rows);
    QVERIFY(!window.isLoading());
    // Once loading ends the progress bar must be hidden again.
    QVERIFY(window.findChild<QProgressBar*>(QStringLiteral("progress"))->isHidden());
    QVERIFY(harness.errors->messages.isEmpty());

    // A path that is not there is reported; the rows of the others still come.
    QVERIFY(openAndWait(window, {harness.fixture.path("missing"), harness.fixture.path("a.lir")}));
    // The missing path and a.lir were opened together; a single row shows that the earlier rows
    // were replaced, not added to, and the missing path yields exactly one error message.
    QCOMPARE(window.model().rowCount(), 1);
    QCOMPARE(harness.errors->messages.size(), 1);
    // QVERIFY2 prints the actual message when the expected text is not found in it.
    QVERIFY2(harness.errors->messages.front().contains(
                 qs("missing は開けません. (そのようなファイルやフォルダはありません)")),
             qPrintable(harness.errors->messages.front()));
}

// Each row gives the search text, the search column (-1 for the all-columns entry), the
// findings-only flag and the expected names in view order.
void TestTableWindow::filters_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("findingsOnly");
    QTest::addColumn<std::vector<std::string>>("names");
    // Column numbers come from columnOfField, matching the numbers the search-column combo box
    // holds as item data.
    const int title = columnOfField(Field::Title);
    const int composer = columnOfField(Field::Composer);
    // Sorted by file name, letter case ignored.
    QTest::newRow("everything") << QString() << -1 << false
                                << std::vector<std::string>{"a.lir", "b.txt", "bom.txt", "C.LIR",
                                                            "dup.lir"};
    QTest::newRow("Japanese, any column")
        << qs("月光") << -1 << false << std::vector<std::string>{"a.lir"};
    QTest::newRow("letter case ignored")
        << qs("yamada") << -1 << false << std::vector<std::string>{"a.lir"};
    // The search text's letter case differs from the previous row's, and it is limited to the
    // composer column, where a.lir still matches.
    QTest::newRow("in its column")
        << qs("Yamada") << composer << false << std::vector<std::string>{"a.lir"};
    // Limited to the title column, the same text matches nothing, so the chosen column really
    // narrows the search.
    QTest::newRow("not in another column")
        << qs("Yamada") << title << false << std::vector<std::string>{};
    // Matched against file names only and case-insensitively, ".LIR" finds the three .lir and .LIR
    // files, in name order.
    QTest::newRow("file names") << qs(".LIR") << fileColumn << false
                                << std::vector<std::string>{"a.lir", "C.LIR", "dup.lir"};
    // bom.txt: the checker reports its byte-order mark.
    QTest::newRow("only files with findings")
        << QString() << -1 << true << std::vector<std::string>{"bom.txt", "dup.lir"};
}

void TestTableWindow::filters() {
    QFETCH(QString, search);
    QFETCH(int, column);
    QFETCH(bool, findingsOnly);
    QFETCH(std::vector<std::string>, names);
    Harness harness;
    TableWindow window(harness.platform());
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    auto* columnBox = window.findChild<QComboBox*>(QStringLiteral("searchColumn"));
    // findData finds the combo entry whose item data is the column number, so -1 picks the
    // all-columns entry.
    columnBox->setCurrentIndex(columnBox->findData(column));
    window.findChild<QLineEdit*>(QStringLiteral("search"))->setText(search);
    window.findChild<QCheckBox*>(QStringLiteral("findingsOnly"))->setChecked(findingsOnly);
    // No waiting after the three changes: the check expects each change of search, column or
    // checkbox to refilter at once.
    QCOMPARE(shownNames(window), names);

    // Sorting by a column orders the rows shown by it (empty titles first).
    if (names.size() == 5) {
        // Only the "everything" row shows all five files, so the sort check runs once; sorting
        // descending by title puts bom.txt first and C.LIR last.
        window.view().sortByColumn(columnOfField(Field::Title), Qt::DescendingOrder);
        QCOMPARE(shownNames(window).front(), std::string("bom.txt"));
        QCOMPARE(shownNames(window).back(), std::string("C.LIR"));
    }
}

// Typing into one of three selected cells of a column sets all three, as one undo step.
void TestTableWindow::typingSetsSelectedCellsOfAColumn() {
    Harness harness;
    TableWindow window(harness.platform());
    window.show();
    // The window must be exposed so that focus and key events reach real widgets; the editor is
    // found below through QApplication::focusWidget.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    QTableView& view = window.view();
    QItemSelection selection;
    // Selects the Artist cells of three rows; dup.lir stays out, so that its cell can be checked
    // later as untouched.
    for (const char* name : {"a.lir", "b.txt", "C.LIR"}) {
        const QModelIndex index = viewCell(window, name, Field::Artist);
        selection.select(index, index);
    }
    view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell to b.txt without changing the selection, so the editor opens
    // on one cell while all three stay selected.
    view.selectionModel()->setCurrentIndex(viewCell(window, "b.txt", Field::Artist),
                                           QItemSelectionModel::NoUpdate);
    view.setFocus();
    // A printable key on the current cell opens the editor with that character already in it,
    // which is why typing "and" gives "Band".
    QTest::keyClick(&view, 'B', Qt::ShiftModifier); // opens the editor with it
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("and"));
    QCOMPARE(editor->text(), qs("Band"));
    // Return commits the editor; the model is then polled until it reports unsaved changes.
    QTest::keyClick(editor, Qt::Key_Return);
    HeaderTableModel& model = window.model();
    QTRY_VERIFY(model.hasUnsavedChanges()); // the editor hands its text over in a queued call
    for (const char* name : {"a.lir", "b.txt", "C.LIR"}) {
        QCOMPARE(viewCell(window, name, Field::Artist).data().toString(), qs("Band"));
    }
    QCOMPARE(viewCell(window, "dup.lir", Field::Artist).data().toString(), QString());
    // All three cells changed through one undo command, so the stack counts 1, not 3.
    QCOMPARE(model.undoStack()->count(), 1);

    // Ctrl+Z on the view undoes the whole three-cell change in one step: nothing is unsaved and
    // a.lir's artist is empty again.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!model.hasUnsavedChanges());
    QCOMPARE(viewCell(window, "a.lir", Field::Artist).data().toString(), QString());
    // Ctrl+Y redoes it, and the window's modified flag follows the model's unsaved state.
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(viewCell(window, "C.LIR", Field::Artist).data().toString(), qs("Band"));
    QVERIFY(window.isWindowModified());
}

void TestTableWindow::dropDownListsOfferDevicesAndValuesSeen() {
    Harness harness;
    // A project profile in the fixture folder names a device under [UserInfo]; that device is
    // expected first in the MIDI device list.
    harness.fixture.write("lirn-header-project.ini", "[UserInfo]\r\ngenerator=SC-88\r\n");
    TableWindow window(harness.platform());
    window.show();
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    // Builds the delegate's editor for a.lir's cell directly and collects each combo entry's item
    // data as raw bytes; an editor that is not a combo box gives an empty list, and unique_ptr
    // deletes it.
    const auto entries = [&](Field field) {
        const QModelIndex index = viewCell(window, "a.lir", field);
        std::unique_ptr<QWidget> editor(window.view().itemDelegate()->createEditor(
            window.view().viewport(), QStyleOptionViewItem(), index));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        QList<QByteArray> list;
        for (int i = 0; combo && i < combo->count(); ++i) {
            list << combo->itemData(i).toByteArray();
        }
        return list;
    };
    // The main window's twelve genres (ポピュラー ... その他), then those the files hold
    // (ポップス).
    const QList<QByteArray> genres = entries(Field::Genre);
    // The twelve fixed genres plus the one genre found in the files make thirteen entries.
    QCOMPARE(genres.size(), 13);
    // Compared as bytes: index 0 and index 11 are the first and last fixed genres, and the last
    // entry is the genre from the files.
    QCOMPARE(genres.front(), QByteArray("\x83\x7c\x83\x73\x83\x85\x83\x89\x81\x5b"));
    QCOMPARE(genres[11], QByteArray("\x82\xbb\x82\xcc\x91\xbc"));
    QCOMPARE(genres.back(), QByteArray("\x83\x7c\x83\x62\x83\x76\x83\x58"));
    // The profile's device, the system's, then those the files hold.
    HeaderTableModel& model = window.model();
    // Setting "GM" on b.txt's source cell adds a value held by the files, so it is expected after
    // the profile's and the system's devices.
    QVERIFY(model.setData(model.index(rowOf(model, "b.txt"), columnOfField(Field::MidiDevice)),
                          qs("GM")));
    QCOMPARE(entries(Field::MidiDevice), (QList<QByteArray>{"SC-88", "Midi Through Port-0", "GM"}));
}

void TestTableWindow::remembersColumnsAndChoices() {
    Harness harness;
    const int comment = columnOfField(Field::Comment);
    const int genre = columnOfField(Field::Genre);
    {
        // The first window lives only inside this block; closing it writes the settings that the
        // file check and the second window below rely on.
        TableWindow window(harness.platform());
        window.findChild<QCheckBox*>(QStringLiteral("recursive"))->setChecked(true);
        window.findChild<QCheckBox*>(QStringLiteral("backup"))->setChecked(true);
        window.view().setColumnHidden(comment, true);
        QHeaderView* header = window.view().horizontalHeader();
        // Moves the genre column to visual position 1, which the second window must restore.
        header->moveSection(header->visualIndex(genre), 1);
        // The restored width may differ from 333 by up to 2 pixels, as checked below.
        window.view().setColumnWidth(fileColumn, 333);
        QVERIFY(window.close());
    }
    // Reads the settings file itself: it must have a [table] group, and its hidden list must name
    // the comment column by number.
    const std::string settings = Fixture::read(harness.settingsFile);
    QVERIFY2(settings.find("[table]") != std::string::npos, settings.c_str());
    QVERIFY(settings.find("hidden=" + std::to_string(comment)) != std::string::npos);

    // A new window on the same harness picks up the saved settings in its constructor, without
    // show or openPaths.
    TableWindow again(harness.platform());
    QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("recursive"))->isChecked());
    QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("backup"))->isChecked());
    QVERIFY(again.view().isColumnHidden(comment));
    QVERIFY(!again.view().isColumnHidden(genre));
    QCOMPARE(again.view().horizontalHeader()->visualIndex(genre), 1);
    QVERIFY(std::abs(again.view().columnWidth(fileColumn) - 333) <= 2);
    // Shown again, the hidden column has a usable width.
    again.view().setColumnHidden(comment, false);
    // Once unhidden, the comment column must be at least 40 pixels wide.
    QVERIFY(again.view().columnWidth(comment) >= 40);
}

// Each row gives the answer the fake dialog returns, whether close succeeds, and whether C.LIR is
// written.
void TestTableWindow::closingWithUnsavedEditsAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");
    QTest::newRow("cancel") << int(UnsavedAnswer::Cancel) << false << false;
    QTest::newRow("discard") << int(UnsavedAnswer::Discard) << true << false;
    QTest::newRow("save") << int(UnsavedAnswer::Save) << true << true;
}

void TestTableWindow::closingWithUnsavedEditsAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    Harness harness;
    // The harness dialogs give this answer to the unsaved-edits question and count how often it is
    // asked.
    harness.dialogs->unsavedAnswer = static_cast<UnsavedAnswer>(answer);
    TableWindow window(harness.platform());
    window.show();
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    // With nothing edited, closing must not ask at all, so the count stays 0.
    QVERIFY(window.close()); // nothing unsaved: no question
    QCOMPARE(harness.dialogs->unsavedQuestions, 0);

    // After the first close the window still holds its five rows, so C.LIR can be edited.
    window.show();
    QVERIFY(window.model().setData(
        window.model().index(rowOf(window.model(), "C.LIR"), columnOfField(Field::Title)),
        qs("T")));
    // Cancel keeps the window open, while discard and save close it; each asks exactly once.
    QCOMPARE(window.close(), closes);
    QCOMPARE(harness.dialogs->unsavedQuestions, 1);
    // Save puts a title line before C.LIR's fixture bytes; cancel and discard leave the file as
    // the fixture wrote it.
    QCOMPARE(Fixture::read(harness.fixture.path("C.LIR")),
             written ? ";*Title\"T\"\r\n" + cLir : cLir);
    // Opening something else asks the same way.
    if (!closes) {
        // Only after cancel does the edit stay pending; openPaths then asks again, returns false
        // and keeps the five rows.
        QVERIFY(!window.openPaths({harness.fixture.path("a.lir")}));
        QCOMPARE(harness.dialogs->unsavedQuestions, 2);
        QCOMPARE(window.model().rowCount(), 5);
    }
}

// Saved with backups, then put back: the files hold their former bytes, the backups are gone;
// a file without a backup, or with unsaved edits, is reported and left alone.
void TestTableWindow::restoresBackups() {
    Harness harness;
    TableWindow window(harness.platform());
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    // A snapshot of every fixture file before any edit, compared at the end to show that
    // everything was put back.
    const auto before = harness.fixture.snapshot();
    HeaderTableModel& model = window.model();
    const auto sourceCell = [&](const char* name, Field field) {
        return model.index(rowOf(model, name), columnOfField(field));
    };
    QVERIFY(model.setData(sourceCell("a.lir", Field::Title), qs("Changed")));
    QVERIFY(model.setData(sourceCell("b.txt", Field::Title), qs("Changed too")));
    // Backup is turned on before saving, so the save leaves a.lir.bak and b.txt.bak beside the
    // files.
    window.findChild<QCheckBox*>(QStringLiteral("backup"))->setChecked(true);
    QVERIFY(window.save());
    // A further edit to b.txt, left unsaved, is what keeps the first restore away from it.
    QVERIFY(model.setData(sourceCell("b.txt", Field::Comment), qs("unsaved")));

    QItemSelection selection;
    // dup.lir was never saved, so it has no backup and must be reported.
    for (const char* name : {"a.lir", "b.txt", "dup.lir"}) {
        const QModelIndex index = viewCell(window, name, Field::Title);
        selection.select(index, index);
    }
    window.view().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // restoreSelection acts on the rows of the selected cells.
    window.restoreSelection();

    // a.lir is back to its fixture bytes, its backup is deleted, and the model shows its old title
    // again.
    QCOMPARE(Fixture::read(harness.fixture.path("a.lir")), aLir);
    QVERIFY(!std::filesystem::exists(harness.fixture.path("a.lir.bak")));
    QCOMPARE(viewCell(window, "a.lir", Field::Title).data().toString(), qs("月光"));
    QVERIFY(std::filesystem::exists(harness.fixture.path("b.txt.bak"))); // edits pending: left
    QVERIFY(model.rowChanged(rowOf(model, "b.txt")));
    // Both problems, b.txt's pending edits and dup.lir's missing backup, come in one error
    // message.
    QCOMPARE(harness.errors->messages.size(), 1);
    QVERIFY(harness.errors->messages.front().contains(qs("b.txt: 保存していない変更")));
    QVERIFY(harness.errors->messages.front().contains(qs("dup.lir.bak")));

    // With the comment edit undone, b.txt has no pending edits, so the second restore puts it back
    // and deletes its backup, and every file matches the snapshot.
    model.undoStack()->undo(); // the unsaved comment
    window.restoreSelection();
    QCOMPARE(harness.fixture.snapshot(), before);
}

void TestTableWindow::dropOpensFoldersAndFiles() {
    Harness harness;
    TableWindow window(harness.platform());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A name in code page 932 (タ: 83 5E) reaches the store as its bytes.
    const std::string japanese = harness.fixture.write("\x83\x5e.lir", ";*Title\"J\"\r\n");
    QMimeData data;
    // Three URLs: the sub folder as a local file, the new file as a hand-built file URL of its
    // percent-encoded bytes with slashes kept, and an https URL that is no local file.
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(harness.fixture.path("sub"))),
         QUrl(QStringLiteral("file://") +
              QString::fromLatin1(QByteArray::fromStdString(japanese).toPercentEncoding("/"))),
         QUrl(QStringLiteral("https://example.org/x.lir"))});
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // The window must accept the drag enter for a drop to follow.
    QVERIFY(enter.isAccepted());
    QSignalSpy finished(&window, &TableWindow::loadFinished);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QVERIFY(finished.wait(10000));
    // Two rows: d.lir from the sub folder and the file with the non-ASCII name; the https URL adds
    // none.
    QCOMPARE(window.model().rowCount(), 2);
    // values[0] holds the title here, as the written ";*Title" line shows for the second file.
    QCOMPARE(window.model().row(rowOf(window.model(), "d.lir")).values[0], std::string("Deep"));
    const int row = rowOf(window.model(), "\x83\x5e.lir");
    QVERIFY(row >= 0);
    // The stored path must equal the bytes written, not a re-encoded form of the name.
    QCOMPARE(window.model().row(row).path, japanese);
    QCOMPARE(window.model().row(row).values[0], std::string("J"));
}

void TestTableWindow::doubleClickOpensFileInProject() {
    Harness harness;
    TableWindow window(harness.platform());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openAndWait(window, {harness.fixture.folder()}));
    QTableView& view = window.view();
    const QModelIndex name = window.filter().mapFromSource(
        window.model().index(rowOf(window.model(), "b.txt"), fileColumn));
    // A single click comes before the double click, as from a user; the double click on the
    // file-name cell asks the platform to open the file.
    view.setCurrentIndex(name);
    const QPoint at = view.visualRect(name).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // harness.opened records each open request; exactly one is expected, with b.txt's full path.
    QCOMPARE(harness.opened, std::vector<std::string>{harness.fixture.path("b.txt")});
    QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget())); // the name is no editable cell
}

// The desktop program gets the path's bytes unchanged, and keeps running on its own.
void TestTableWindow::launcherPassesPathBytes() {
    Fixture fixture;
    // The fake program writes its first argument, byte for byte, into a file named after itself
    // with ".arg" added.
    const std::string program =
        fixture.write("fake-project", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\n");
    QCOMPARE(::chmod(program.c_str(), 0755), 0);
    // The name holds bytes that are not valid UTF-8, so the check below compares exact bytes.
    const std::string path = fixture.path("\x83\x5e\x80 name.lir"); // not UTF-8
    QVERIFY(startDetached(program, path));
    // startDetached returns before the program has run, so the argument file is polled for up to
    // 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(Fixture::read(program + ".arg") == path, 10000);

    // errno is cleared first so the ENOENT check reflects only the failed start below.
    errno = 0;
    QVERIFY(!startDetached(fixture.path("no-such-program"), path));
    QCOMPARE(errno, ENOENT);

    // The desktop program beside this one is preferred to one on PATH.
    const std::string beside = fixture.write("lirn-header-project", "#!/bin/sh\n");
    // A file named lirn-header-project beside the given folder's program is chosen only once it
    // can be executed.
    QVERIFY(findProjectProgram(fixture.folder()) != beside); // not executable yet
    QCOMPARE(::chmod(beside.c_str(), 0755), 0);
    QCOMPARE(findProjectProgram(fixture.folder()), beside);
}

QTEST_MAIN(TestTableWindow)
#include "test_table_window.moc"
