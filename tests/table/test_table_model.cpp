// The table's model over a small fixture folder: what the rows show, edits and their undo, the
// marking of values that cannot be written, the preview, and what saving writes.

#include "table/catalogue_transfer.h"
#include "table/failure_text.h"
#include "table/table_window.h"
#include "table_test_support.h"

#include <QCheckBox>
#include <QProcess>
#include <QRegularExpression>
#include <QUndoStack>

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace lhp::table;
using namespace lhp::table::test;
using lhp::header::Field;

// Registers std::string with Qt's meta-type system so that QTest data columns and QFETCH can carry
// it; the vector of names needs its own registration on the next line.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The model index of one file's field cell. The row comes from rowOf, which gives -1 for a name
// that is not in the table.
QModelIndex cell(const HeaderTableModel& model, const std::string& file, Field field) {
    return model.index(rowOf(model, file), columnOfField(field));
}

// Reads BytesRole, which holds the raw bytes of the cell rather than the decoded text it shows, so
// escaped bytes such as 0x80 can be compared exactly.
std::string bytesOf(const HeaderTableModel& model, const std::string& file, Field field) {
    return cell(model, file, field).data(HeaderTableModel::BytesRole).toByteArray().toStdString();
}

} // namespace

// QTest runs each private slot as a test, and runs each slot with a `_data` partner once per row
// that the partner adds; initTestCase runs once before all of them.
class TestTableModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listsDataFiles_data();
    void listsDataFiles();
    void listingFailuresInJapanese();
    void showsCells_data();
    void showsCells();
    void editsAndUndo_data();
    void editsAndUndo();
    void keepsBytesNobodyEdited();
    void marksUnwritableValues_data();
    void marksUnwritableValues();
    void readOnlyFiles_data();
    void readOnlyFiles();
    void statusSpeaksJapanese_data();
    void statusSpeaksJapanese();
    void previewListsChanges();
    void saveWritesExactlyTheChangedFiles();
    void saveFailureKeepsRowUnsaved_data();
    void saveFailureKeepsRowUnsaved();
    void exportMatchesCatalog_data();
    void exportMatchesCatalog();
    void importIsOneUndoableEdit();
    void importRefusesAndReportsRows_data();
    void importRefusesAndReportsRows();
    void importFailureShownInJapanese_data();
    void importFailureShownInJapanese();
};

// As the program does at start: the batch library's messages come out in Japanese.
void TestTableModel::initTestCase() {
    // Every test that looks for Japanese text in failures, tooltips or errors depends on this
    // having run first.
    useJapaneseMessages();
}

// Each row gives a recursion flag and the paths expected relative to the fixture folder, in the
// order the model lists them.
void TestTableModel::listsDataFiles_data() {
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<std::vector<std::string>>("names");
    // Sorted by path bytes; .lir and .txt in any letter case; notes.md never.
    QTest::newRow("folder") << false
                            << std::vector<std::string>{"C.LIR", "a.lir", "b.txt", "bom.txt",
                                                        "dup.lir"};
    // The only extra file is sub/d.lir; it comes last because "sub/" sorts after every name at the
    // top of the folder.
    QTest::newRow("with sub-folders")
        << true
        << std::vector<std::string>{"C.LIR", "a.lir", "b.txt", "bom.txt", "dup.lir", "sub/d.lir"};
}

// Fills a fresh model from the fixture and checks the listed files, the column count and two
// Japanese column titles.
void TestTableModel::listsDataFiles() {
    QFETCH(bool, recursive);
    QFETCH(std::vector<std::string>, names);
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder(), recursive);
    std::vector<std::string> shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Drops the folder and its slash so that the comparison uses names relative to the
        // fixture.
        shown.push_back(model.row(row).path.substr(fixture.folder().size() + 1));
    }
    QCOMPARE(shown, names);
    // The column count is pinned here, so adding or removing a field column means changing this
    // number.
    QCOMPARE(model.columnCount(), 18);
    QCOMPARE(model.headerData(columnOfField(Field::Title), Qt::Horizontal).toString(),
             qs("タイトル"));
    QCOMPARE(model.headerData(columnOfField(Field::MidiDevice), Qt::Horizontal).toString(),
             qs("使用音源"));
}

// A folder that cannot be walked is reported in Japanese; the rest is still listed.
void TestTableModel::listingFailuresInJapanese() {
    Fixture fixture;
    // sub/loop points back at the fixture folder, so a recursive walk that followed it would come
    // back to where it started; the store must report it instead.
    QCOMPARE(::symlink("..", fixture.path("sub/loop").c_str()), 0);
    CoreTableStore store;
    std::vector<std::string> failures;
    // The missing folder is listed first, so its failure comes first; the real folder is walked
    // all the same.
    const auto files =
        store.listDataFiles({fixture.path("none"), fixture.folder()}, true, failures);
    // Six files: C.LIR, a.lir, b.txt, bom.txt, dup.lir and sub/d.lir. notes.md is not a data file
    // and the loop adds nothing.
    QCOMPARE(files.size(), std::size_t{6});
    // One failure for the missing folder and one for the link that loops.
    QCOMPARE(failures.size(), std::size_t{2});
    QVERIFY2(QString::fromStdString(failures[0])
                 .contains(qs("none は開けません. (そのようなファイルやフォルダはありません)")),
             failures[0].c_str());
    QVERIFY2(QString::fromStdString(failures[1])
                 .contains(
                     qs("sub/loop は開けません. (リンクがたどっている途中のフォルダに戻っている)")),
             failures[1].c_str());
}

// Each row names a file, a column, the text expected in that cell and whether the cell may be
// edited.
void TestTableModel::showsCells_data() {
    QTest::addColumn<std::string>("file");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("editable");
    const int title = columnOfField(Field::Title);
    QTest::newRow("Japanese") << std::string("a.lir") << title << qs("月光") << true;
    QTest::newRow("invalid byte") << std::string("b.txt") << title << qs("A\uFFFDZ") << true;
    QTest::newRow("Japanese genre")
        << std::string("b.txt") << columnOfField(Field::Genre) << qs("ポップス") << true;
    // A file with no header shows an empty title, yet that title may be edited, so a header can be
    // added.
    QTest::newRow("no header") << std::string("C.LIR") << title << QString() << true;
    QTest::newRow("file name") << std::string("a.lir") << fileColumn << qs("a.lir") << false;
    // bom.txt is read-only, so the status column says so and none of its cells is editable.
    QTest::newRow("not code page 932")
        << std::string("bom.txt") << statusColumn << qs("読み取り専用") << false;
    // The UTF-8 title is still decoded as code page 932, so it shows as other characters ending in
    // U+FFFD.
    QTest::newRow("not code page 932, field")
        << std::string("bom.txt") << title << qs("譛\uFFFD") << false;
    // The repeated Title in dup.lir counts as one finding.
    QTest::newRow("findings") << std::string("dup.lir") << statusColumn << qs("指摘 1 件") << false;
}

void TestTableModel::showsCells() {
    QFETCH(std::string, file);
    QFETCH(int, column);
    QFETCH(QString, shown);
    QFETCH(bool, editable);
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder());
    // An unknown file would give an invalid index; the check on the next line catches that before
    // the data is read.
    const QModelIndex index = model.index(rowOf(model, file), column);
    QVERIFY(index.isValid());
    QCOMPARE(index.data().toString(), shown);
    QCOMPARE(model.flags(index).testFlag(Qt::ItemIsEditable), editable);
}

// Each edit is one command; undo gives back the values read, redo the edit.
void TestTableModel::editsAndUndo_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("changedCells");
    QTest::newRow("one cell") << qs("one") << 1;
    QTest::newRow("a column over three rows") << qs("column") << 3;
    QTest::newRow("fill down") << qs("fill") << 2;
    QTest::newRow("clear") << qs("clear") << 3;
    QTest::newRow("user defaults") << qs("profile") << 8;
}

// Makes one kind of edit, then checks that there is exactly one undo command, counts the changed
// cells, and checks that undo and redo restore each state exactly.
void TestTableModel::editsAndUndo() {
    QFETCH(QString, operation);
    QFETCH(int, changedCells);
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder());
    // Every cell's bytes, and its text as shown (which the model keeps decoded).
    const auto titles = [&] {
        std::vector<std::pair<std::string, QString>> values;
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = firstFieldColumn; column < statusColumn; ++column) {
                const QModelIndex index = model.index(row, column);
                values.emplace_back(
                    index.data(HeaderTableModel::BytesRole).toByteArray().toStdString(),
                    index.data().toString());
            }
        }
        return values;
    };
    const auto before = titles();
    const QModelIndex aTitle = cell(model, "a.lir", Field::Title);
    const QModelIndex bTitle = cell(model, "b.txt", Field::Title);
    const QModelIndex cTitle = cell(model, "C.LIR", Field::Title);
    // Only a.lir and b.txt can take these values, so the expected 8 changed cells all come from
    // those two rows.
    lhp::settings::Profile profile{"Me", "http://me.example/", "me@example.org", "SC-88", false};
    bool pushed = false;
    if (operation == qs("one")) {
        pushed = model.setData(cTitle, qs("曲"));
        // The typed 曲 is stored as code page 932 bytes, while the cell still shows the character.
        QCOMPARE(bytesOf(model, "C.LIR", Field::Title), std::string("\x8b\xc8"));
        QCOMPARE(cTitle.data().toString(), qs("曲"));
    } else if (operation == qs("column")) {
        // All three titles differ from "Same", so three cells change.
        pushed = model.setCells({aTitle, bTitle, cTitle}, qs("Same"));
        QCOMPARE(bytesOf(model, "b.txt", Field::Title), std::string("Same"));
    } else if (operation == qs("fill")) {
        // a.lir is the topmost of the three rows.
        pushed = model.fillDown({cell(model, "dup.lir", Field::Title), bTitle, aTitle});
        QCOMPARE(bytesOf(model, "dup.lir", Field::Title), std::string("\x8c\x8e\x8c\xf5"));
        QCOMPARE(bytesOf(model, "b.txt", Field::Title), std::string("\x8c\x8e\x8c\xf5"));
        QCOMPARE(bTitle.data().toString(), qs("月光"));
    } else if (operation == qs("clear")) {
        // C.LIR's title is already empty, so clearing it changes nothing. That leaves 3 changes:
        // the titles of a.lir and b.txt and the composer of a.lir.
        pushed = model.clearCells({aTitle, bTitle, cTitle, cell(model, "a.lir", Field::Composer)});
        QCOMPARE(bytesOf(model, "a.lir", Field::Composer), std::string());
    } else if (operation == qs("profile")) {
        // bom.txt is read-only and takes nothing.
        pushed = model.enterProfile(
            {rowOf(model, "a.lir"), rowOf(model, "b.txt"), rowOf(model, "bom.txt")}, profile);
        QCOMPARE(bytesOf(model, "b.txt", Field::MidiDevice), std::string("SC-88"));
        QCOMPARE(bytesOf(model, "a.lir", Field::EMail), std::string("me@example.org"));
    }
    QVERIFY(pushed);
    // However many cells an operation touches, it is pushed as a single command.
    QCOMPARE(model.undoStack()->count(), 1);
    int changed = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = firstFieldColumn; column < statusColumn; ++column) {
            // ChangedRole marks a cell whose value differs from what was read; the bool adds as 0
            // or 1.
            changed += model.index(row, column).data(HeaderTableModel::ChangedRole).toBool();
        }
    }
    QCOMPARE(changed, changedCells);
    QVERIFY(model.hasUnsavedChanges());
    const auto after = titles();

    // Undo must bring back the bytes read and leave no unsaved change: "unsaved" means a value
    // differs from the file, not that the stack holds a command.
    model.undoStack()->undo();
    QCOMPARE(titles(), before);
    QVERIFY(!model.hasUnsavedChanges());
    model.undoStack()->redo();
    QCOMPARE(titles(), after);
    QVERIFY(model.hasUnsavedChanges());
}

// An escaped byte is shown as U+FFFD; a field nobody edited, and text typed back as shown,
// keep the bytes read.
void TestTableModel::keepsBytesNobodyEdited() {
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder());
    const QModelIndex bTitle = cell(model, "b.txt", Field::Title);
    // Writing back the shown text, with its U+FFFD, is not taken as an edit. Encoding that text
    // again would lose the 0x80 byte, so nothing is pushed.
    QVERIFY(!model.setData(bTitle, bTitle.data(Qt::EditRole)));
    QCOMPARE(model.undoStack()->count(), 0);
    QVERIFY(model.setData(cell(model, "b.txt", Field::Composer), qs("X")));
    // editOf gives the bytes that a save would write for the row. The untouched Title keeps its
    // 0x80, and the Composer holds the new value.
    const RowEdit edit = model.editOf(rowOf(model, "b.txt"));
    QCOMPARE(edit.values[lhp::header::index(Field::Title)], std::string("A\x80Z"));
    QCOMPARE(edit.values[lhp::header::index(Field::Composer)], std::string("X"));
    // Setting the value read back by hand is no change at all.
    QVERIFY(model.setData(cell(model, "b.txt", Field::Composer), QString()));
    QVERIFY(!model.hasUnsavedChanges());
}

// Each row types a value that cannot be written to the file: a character outside code page 932,
// the 0x1A byte, or both kinds of quote at once. It also gives text that the reason must hold.
void TestTableModel::marksUnwritableValues_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reasonHolds");
    QTest::newRow("character code page 932 lacks") << qs("Moon 😀") << qs("U+1F600");
    QTest::newRow("0x1A") << qs("Moon\x1alight") << qs("0x1A");
    QTest::newRow("both quotes") << qs("it's \"x\"") << qs("\" と '");
}

void TestTableModel::marksUnwritableValues() {
    QFETCH(QString, typed);
    QFETCH(QString, reasonHolds);
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder());
    const auto before = fixture.snapshot();
    const QModelIndex bad = cell(model, "a.lir", Field::Comment);
    QVERIFY(model.setData(bad, typed));
    QVERIFY(model.setData(cell(model, "C.LIR", Field::Title), qs("Fine")));
    // The value is kept as typed so that the user can mend it. The reason is in ProblemRole, and
    // the tooltip repeats that reason.
    QCOMPARE(bad.data().toString(), typed); // kept as typed, to be mended
    QVERIFY(bad.data(HeaderTableModel::ProblemRole).toString().contains(reasonHolds));
    QCOMPARE(bad.data(Qt::ToolTipRole).toString(), bad.data(HeaderTableModel::ProblemRole));
    // rowBlocked gives the row's reason text, and gives an empty string for a row that can be
    // written.
    QVERIFY(model.rowBlocked(rowOf(model, "a.lir")).contains(reasonHolds));
    QVERIFY(model.rowBlocked(rowOf(model, "C.LIR")).isEmpty());

    // Saving writes the other file only; the blocked one stays unsaved, its bytes untouched.
    Harness harness;
    TableWindow window(harness.platform());
    fill(window.model(), *harness.platform().store, harness.fixture.folder());
    HeaderTableModel& shown = window.model();
    QVERIFY(shown.setData(cell(shown, "a.lir", Field::Comment), typed));
    QVERIFY(shown.setData(cell(shown, "C.LIR", Field::Title), qs("Fine")));
    // Save reports failure when any row is blocked, yet still writes the rows that are not
    // blocked.
    QVERIFY(!window.save());
    QCOMPARE(Fixture::read(harness.fixture.path("a.lir")), aLir);
    // C.LIR had no header, so the new block is put in front of its unchanged body.
    QCOMPARE(Fixture::read(harness.fixture.path("C.LIR")), ";*Title\"Fine\"\r\n" + cLir);
    QVERIFY(shown.rowChanged(rowOf(shown, "a.lir")));
    QVERIFY(!shown.rowChanged(rowOf(shown, "C.LIR")));
    QCOMPARE(harness.errors->messages.size(), 1);
    QVERIFY(harness.errors->messages.front().contains(reasonHolds));
    // FakeDialogs confirms by default, so exactly one preview was offered. Its line for a.lir
    // carries the same blocking reason.
    QCOMPARE(harness.dialogs->previews.size(), std::size_t(1));
    const auto& preview = harness.dialogs->previews.front();
    QVERIFY(std::any_of(preview.begin(), preview.end(), [&](const PreviewLine& line) {
        return line.blocked == shown.rowBlocked(rowOf(shown, "a.lir"));
    }));
}

// Files that must not be written: not code page 932 text, or a value that runs to the end.
void TestTableModel::readOnlyFiles_data() {
    // Each row gives a file's bytes and text that its read-only reason must hold.
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("reasonHolds"); // empty: the file may be written
    // 月光 in code page 932, then in UTF-8.
    QTest::newRow("code page 932") << std::string(";*Title\"\x8c\x8e\x8c\xf5\"\r\n") << QString();
    QTest::newRow("ASCII") << std::string(";*Title\"Moon\"\r\nT120\r\n") << QString();
    // Bytes that are not code page 932 characters are kept as escapes, so such a file stays
    // writable.
    QTest::newRow("invalid bytes only") << std::string(";*Title\"\x80\xa0\xfd\"\r\n") << QString();
    QTest::newRow("UTF-8") << std::string(";*Title\"\xe6\x9c\x88\xe5\x85\x89\"\r\n")
                           << qs("UTF-8 のファイル");
    QTest::newRow("UTF-8 with BOM") << std::string("\xef\xbb\xbf;*Title\"Moon\"\r\n") << qs("BOM");
    QTest::newRow("UTF-16") << std::string("\xff\xfe;\0*\0") << qs("UTF-16");
    QTest::newRow("value never closed")
        << std::string(";*Comment\"runs on\r\nT120 cde\r\n") << qs("閉じられていない");
}

void TestTableModel::readOnlyFiles() {
    QFETCH(std::string, bytes);
    QFETCH(QString, reasonHolds);
    Fixture fixture;
    CoreTableStore store;
    // readRow opens a read-only file too; readOnlyReason stays empty only when the file may be
    // written.
    const TableRow row = store.readRow(fixture.write("x.lir", bytes));
    QVERIFY(row.opened);
    const QString reason = QString::fromStdString(row.readOnlyReason);
    QVERIFY2(reasonHolds.isEmpty() ? reason.isEmpty() : reason.contains(reasonHolds),
             qPrintable(reason));
    HeaderTableModel model;
    model.appendRows({row});
    // Whether a cell is editable and whether setData succeeds both follow the same reason.
    QCOMPARE(model.isEditable(0, Field::Title), reasonHolds.isEmpty());
    QCOMPARE(model.setData(model.index(0, columnOfField(Field::Title)), qs("New")),
             reasonHolds.isEmpty());
}

// The status column's tooltip: why a file is read-only and what the checker found, all in
// Japanese (the libraries report in English, the table tells it in its own words).
void TestTableModel::statusSpeaksJapanese_data() {
    // Besides real contents, two marker values choose the file system case: no file at all, or a
    // folder with the file's name.
    QTest::addColumn<std::string>("bytes"); // "missing": no file; "folder": a folder of that name
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tipHolds");
    QTest::newRow("repeated field")
        << std::string(";*Title\"One\"\r\n;*Title\"Two\"\r\n") << qs("指摘 1 件")
        << qs("2 行: 「タイトル」がもう一度あります");
    QTest::newRow("value never closed")
        << std::string(";*Comment\"runs on\r\nT120\r\n") << qs("読み取り専用")
        << qs("「コメント」の値が閉じられていません");
    QTest::newRow("look-alike of a key")
        << std::string(";*Titel\"x\"\r\n") << qs("指摘 1 件") << qs("キーがありません");
    QTest::newRow("bytes after 0x1A") << std::string(";*Title\"x\"\r\n\x1a;*Genre\"y\"\r\n")
                                      << qs("指摘 1 件") << qs("0x1A の後ろ");
    QTest::newRow("byte-order mark") << std::string("\xef\xbb\xbf;*Title\"Moon\"\r\n")
                                     << qs("読み取り専用") << qs("1 行: BOM で始まる");
    QTest::newRow("UTF-8 text") << std::string(";*Title\"\xe6\x9c\x88\"\r\n") << qs("読み取り専用")
                                << qs("UTF-8 のテキストのようです");
    QTest::newRow("missing file") << std::string("missing") << qs("開けません")
                                  << qs("は開けません. (そのようなファイルやフォルダはありません)");
    QTest::newRow("a folder") << std::string("folder") << qs("開けません") << qs("(フォルダです)");
}

void TestTableModel::statusSpeaksJapanese() {
    QFETCH(std::string, bytes);
    QFETCH(QString, status);
    QFETCH(QString, tipHolds);
    Fixture fixture;
    // The path is the same in every case; only what lies there differs.
    std::string path = fixture.path("x.lir");
    if (bytes == "folder") {
        QCOMPARE(::mkdir(path.c_str(), 0755), 0);
    } else if (bytes != "missing") {
        fixture.write("x.lir", bytes);
    }
    CoreTableStore store;
    HeaderTableModel model;
    model.appendRows({store.readRow(path)});
    // The status column holds a short word, and its tooltip holds the full reason.
    QCOMPARE(model.index(0, statusColumn).data().toString(), status);
    const QString tip = model.index(0, statusColumn).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(tipHolds), qPrintable(tip));
    // No English sentence of the libraries slips through: two words of Latin letters in a row.
    QVERIFY2(!tip.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,} [A-Za-z]{2,}"))),
             qPrintable(tip));
}

// Makes four edits and takes one back, then checks the preview lines: their order, their before
// and after text, and which ones are blocked.
void TestTableModel::previewListsChanges() {
    Fixture fixture;
    CoreTableStore store;
    HeaderTableModel model;
    fill(model, store, fixture.folder());
    QVERIFY(model.setData(cell(model, "b.txt", Field::Composer), qs("山田")));
    QVERIFY(model.setData(cell(model, "a.lir", Field::Composer), qs("作曲者")));
    QVERIFY(model.setData(cell(model, "a.lir", Field::Title), QString()));
    // The 0x1A makes C.LIR's line a blocked one.
    QVERIFY(model.setData(cell(model, "C.LIR", Field::Title), qs("a\x1a")));
    // An edit taken back is no change.
    QVERIFY(model.setData(cell(model, "b.txt", Field::Composer), QString()));

    const auto lines = previewLines(model);
    // Three lines remain. C.LIR comes first in row order, and a.lir's Title comes before its
    // Composer.
    QCOMPARE(lines.size(), std::size_t(3));
    const QString a = QString::fromStdString(fixture.path("a.lir"));
    QCOMPARE(lines[0].file, QString::fromStdString(fixture.path("C.LIR")));
    QVERIFY(lines[0].blocked.contains(qs("0x1A")));
    QCOMPARE(lines[1].file, a);
    QCOMPARE(lines[1].field, qs("タイトル"));
    QCOMPARE(lines[1].before, qs("月光"));
    QCOMPARE(lines[1].after, QString());
    QCOMPARE(lines[2].file, a);
    QCOMPARE(lines[2].field, qs("作曲者"));
    QCOMPARE(lines[2].before, qs("Yamada"));
    QCOMPARE(lines[2].after, qs("作曲者"));
    QVERIFY(lines[2].blocked.isEmpty());
}

// Only changed files are written, their leading block replaced; every other file keeps its
// bytes and its modification time; backups on request.
void TestTableModel::saveWritesExactlyTheChangedFiles() {
    Harness harness;
    Fixture& fixture = harness.fixture;
    // dup.lir's modification time, kept to prove later that the save did not touch the file.
    struct stat untouched {};
    QCOMPARE(::stat(fixture.path("dup.lir").c_str(), &untouched), 0);
    auto expected = fixture.snapshot();

    TableWindow window(harness.platform());
    fill(window.model(), *harness.platform().store, fixture.folder());
    HeaderTableModel& model = window.model();
    QVERIFY(model.setData(cell(model, "a.lir", Field::Composer), qs("作曲者")));
    QVERIFY(model.setData(cell(model, "b.txt", Field::Comment), qs("ピアノ")));
    QVERIFY(model.setData(cell(model, "C.LIR", Field::Title), qs("New")));
    // The backup box is found by its object name. Ticking it makes save keep each file's former
    // bytes in a .bak beside it.
    window.findChild<QCheckBox*>(QStringLiteral("backup"))->setChecked(true);
    QVERIFY(window.save());
    QVERIFY(harness.errors->messages.isEmpty());
    QVERIFY(!model.hasUnsavedChanges());

    // The new leading blocks. b.txt keeps its 0x80 and its Genre, the new Comment follows the
    // existing fields, and each body after the block is unchanged.
    const std::map<std::string, std::string> written = {
        {"a.lir", ";*Title\"\x8c\x8e\x8c\xf5\"\r\n;*Composer\"\x8d\xec\x8b\xc8\x8e\xd2\"\r\n"
                  "T120 cde\r\n"},
        {"b.txt", ";*Title\"A\x80Z\"\r\n;*Genre\"\x83\x7c\x83\x62\x83\x76\x83\x58\"\r\n"
                  ";*Comment\"\x83\x73\x83\x41\x83\x6d\"\r\nmusic\r\n"},
        {"C.LIR", ";*Title\"New\"\r\n" + cLir},
    };
    // Only the three saved files change their bytes; every other entry of the first snapshot stays
    // as it was.
    for (auto& [name, bytes] : expected) {
        if (written.contains(name)) {
            bytes = written.at(name);
        }
    }
    // The backups hold the bytes read before the save.
    expected.emplace_back("a.lir.bak", aLir);
    expected.emplace_back("b.txt.bak", bTxt);
    expected.emplace_back("C.LIR.bak", cLir);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(fixture.snapshot(), expected);
    struct stat after {};
    QCOMPARE(::stat(fixture.path("dup.lir").c_str(), &after), 0);
    // Both the seconds and the nanoseconds must match: a rewrite with identical bytes would still
    // move the time.
    QCOMPARE(after.st_mtim.tv_nsec, untouched.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, untouched.st_mtim.tv_sec);

    // What was saved is the new starting point: a second edit of the same file saves again.
    QVERIFY(model.setData(cell(model, "C.LIR", Field::Title), qs("Newer")));
    QVERIFY(window.save());
    QCOMPARE(Fixture::read(fixture.path("C.LIR")), ";*Title\"Newer\"\r\n" + cLir);

    // A saved row shows the file as it reads now: the repeated Title went with the old block.
    const int dup = rowOf(model, "dup.lir");
    // dup.lir still shows its finding, because its block has not yet been rewritten.
    QCOMPARE(model.index(dup, statusColumn).data().toString(), qs("指摘 1 件"));
    QVERIFY(model.setData(cell(model, "dup.lir", Field::Composer), qs("X")));
    QVERIFY(window.save());
    // The new block keeps the first Title, "One", and drops the repeat; the finding and
    // HasFindingsRole clear with it.
    QCOMPARE(Fixture::read(fixture.path("dup.lir")),
             std::string(";*Title\"One\"\r\n;*Composer\"X\"\r\n"));
    QCOMPARE(model.index(dup, statusColumn).data().toString(), QString());
    QVERIFY(!model.index(dup, statusColumn).data(HeaderTableModel::HasFindingsRole).toBool());
}

// Each row gives a way to spoil a.lir between reading and saving, and words that the error must
// hold.
void TestTableModel::saveFailureKeepsRowUnsaved_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("messageHolds");
    QTest::newRow("removed after reading") << qs("remove") << qs("なくなりました");
    QTest::newRow("changed after reading") << qs("change") << qs("変わった");
    QTest::newRow("replaced by a folder") << qs("folder") << qs("変わった");
    QTest::newRow("read-only") << qs("read-only") << qs("作成できません");
}

void TestTableModel::saveFailureKeepsRowUnsaved() {
    QFETCH(QString, fault);
    QFETCH(QString, messageHolds);
    Harness harness;
    Fixture& fixture = harness.fixture;
    TableWindow window(harness.platform());
    fill(window.model(), *harness.platform().store, fixture.folder());
    HeaderTableModel& model = window.model();
    // Two rows are edited; only a.lir is then spoiled, so C.LIR shows that one failure does not
    // stop the other writes.
    QVERIFY(model.setData(cell(model, "a.lir", Field::Title), qs("Lost?")));
    QVERIFY(model.setData(cell(model, "C.LIR", Field::Title), qs("Kept")));

    const std::string target = fixture.path("a.lir");
    // Stays empty for a removed file or a folder, where no contents are compared.
    std::string left; // what a.lir holds after the fault, and after the save
    if (fault == qs("remove")) {
        QCOMPARE(::unlink(target.c_str()), 0);
    } else if (fault == qs("change")) {
        left = aLir + ";*Comment\"added by another editor\"\r\n";
        fixture.write("a.lir", left);
    } else if (fault == qs("folder")) {
        QCOMPARE(::unlink(target.c_str()), 0);
        QCOMPARE(::mkdir(target.c_str(), 0755), 0);
    } else {
        // Root can write a file with mode 0444, so this fault would not happen.
        if (::geteuid() == 0) {
            QSKIP("root may write a read-only file");
        }
        QCOMPARE(::chmod(target.c_str(), 0444), 0);
        left = aLir;
    }

    // One error is shown, and the row stays changed with the status 保存できません and the reason in its
    // tooltip.
    QVERIFY(!window.save());
    QCOMPARE(harness.errors->messages.size(), 1);
    QVERIFY2(harness.errors->messages.front().contains(messageHolds),
             qPrintable(harness.errors->messages.front()));
    const int row = rowOf(model, "a.lir");
    QVERIFY(model.rowChanged(row));
    QCOMPARE(model.index(row, statusColumn).data().toString(), qs("保存できません"));
    QVERIFY(model.index(row, statusColumn).data(Qt::ToolTipRole).toString().contains(messageHolds));
    // A file changed by hand or made read-only must keep its bytes; save does not overwrite it.
    if (fault != qs("folder") && fault != qs("remove")) {
        QCOMPARE(Fixture::read(target), left);
    }
    struct stat status {};
    // Only the removed case leaves nothing at the path; the folder case leaves a folder there.
    QCOMPARE(::stat(target.c_str(), &status) == 0, fault != qs("remove"));
    // The other file was written all the same.
    QCOMPARE(Fixture::read(fixture.path("C.LIR")), ";*Title\"Kept\"\r\n" + cLir);
    QVERIFY(!model.rowChanged(rowOf(model, "C.LIR")));
}

void TestTableModel::exportMatchesCatalog_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("encoding");
    // The encodings travel through the data columns as ints and are cast back where they are used.
    const int utf8 = static_cast<int>(lhp::batch::CatalogueEncoding::Utf8);
    const int cp932 = static_cast<int>(lhp::batch::CatalogueEncoding::Cp932);
    QTest::newRow("CSV UTF-8") << QStringList{} << false << utf8;
    QTest::newRow("CSV code page 932") << QStringList{qs("--encoding=cp932")} << false << cp932;
    QTest::newRow("JSON Lines") << QStringList{qs("--json")} << true << utf8;
}

void TestTableModel::exportMatchesCatalog() {
    QFETCH(QStringList, options);
    QFETCH(bool, json);
    QFETCH(int, encoding);
    Harness harness;
    Fixture& fixture = harness.fixture;
    HeaderTableModel model;
    fill(model, *harness.platform().store, fixture.folder());
    // A pending edit is not exported: the catalogue holds the saved values.
    QVERIFY(model.setData(cell(model, "a.lir", Field::Composer), qs("Edited")));

    QProcess catalog;
    // LIRN_HEADER names the command-line program. Its catalog output over the same folder is taken
    // as the expected bytes.
    catalog.start(qs(LIRN_HEADER), QStringList{qs("catalog")}
                                       << options << QString::fromStdString(fixture.folder()));
    // Waits at most 60000 ms; the test fails if the process is still running or exits non-zero.
    QVERIFY(catalog.waitForFinished(60000));
    QCOMPARE(catalog.exitCode(), 0);
    const QByteArray expected = catalog.readAllStandardOutput();
    // The table's export must match the program's output byte for byte. The pending "Edited"
    // composer is left out, because the export uses saved values.
    const std::string exported =
        exportCatalogue(model, json, static_cast<lhp::batch::CatalogueEncoding>(encoding));
    QCOMPARE(QByteArray::fromStdString(exported), expected);
}

void TestTableModel::importIsOneUndoableEdit() {
    Harness harness;
    Fixture& fixture = harness.fixture;
    TableWindow window(harness.platform());
    fill(window.model(), *harness.platform().store, fixture.folder());
    HeaderTableModel& model = window.model();
    const auto before = fixture.snapshot();

    // Composer of a.lir kept, Comment of b.txt set (ピアノ), Title of C.LIR set; the relative
    // path resolves against the catalogue's folder.
    const std::string csv = "file,Composer,Comment,Title\r\n"
                            "a.lir,Yamada,,\xe6\x9c\x88\xe5\x85\x89\r\n"
                            "b.txt,,\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e,A\xef\xbf\xbdZ\r\n"
                            "C.LIR,,,New\r\n";
    // Plans the import without touching the model or the files. Relative paths in the CSV resolve
    // against the catalogue's folder, and a refused import carries an error.
    const auto planned = planImport(model, csv, "edits.csv", fixture.folder(), std::nullopt);
    QVERIFY2(planned, planned ? "" : planned.error().c_str());
    QVERIFY(planned->problems.empty());
    // The plan goes in as one undoable command named "import"; nothing is written until a save.
    QVERIFY(model.setCellBytes(qs("import"), planned->cells));
    QCOMPARE(fixture.snapshot(), before);

    const std::vector<std::tuple<std::string, Field, std::string>> changed = {
        {"C.LIR", Field::Title, "New"}, // rows in path order: upper case first
        {"b.txt", Field::Comment, "\x83\x73\x83\x41\x83\x6d"},
    };
    const auto pending = model.pendingChanges();
    QCOMPARE(pending.size(), changed.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const auto& [name, field, bytes] = changed[i];
        QCOMPARE(pending[i].row, rowOf(model, name));
        QCOMPARE(pending[i].field, field);
        QCOMPARE(pending[i].after.bytes, bytes);
    }

    // Undo clears both changes and redo brings them back before the save; a.lir is left untouched.
    model.undoStack()->undo();
    QVERIFY(!model.hasUnsavedChanges());
    model.undoStack()->redo();
    QVERIFY(window.save());
    QVERIFY(harness.errors->messages.isEmpty());
    QCOMPARE(Fixture::read(fixture.path("b.txt")),
             ";*Title\"A\x80Z\"\r\n;*Genre\"\x83\x7c\x83\x62\x83\x76\x83\x58\"\r\n"
             ";*Comment\"\x83\x73\x83\x41\x83\x6d\"\r\nmusic\r\n");
    QCOMPARE(Fixture::read(fixture.path("C.LIR")), ";*Title\"New\"\r\n" + cLir);
    QCOMPARE(Fixture::read(fixture.path("a.lir")), aLir);
}

// Each row gives CSV bytes, whether the whole import is refused, and words that the refusal or the
// row's problem must hold.
void TestTableModel::importRefusesAndReportsRows_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("problemHolds");
    // 漢 in code page 932 (8ABF) read as UTF-8 would be other text: the whole import is refused.
    QTest::newRow("code page 932 read as UTF-8") << QByteArray("file,Title\r\na.lir,\x8a\xbf\r\n")
                                                 << true << qs("は正しい UTF-8 ではありません");
    QTest::newRow("no file column")
        << QByteArray("Title\r\nX\r\n") << true << qs("見出しの行に列「file」がありません");
    QTest::newRow("character code page 932 cannot hold")
        << QByteArray("file,Title\r\nC.LIR,\xf0\x9f\x98\x80\r\n") << false
        << qs("U+1F600 (😀) はコードページ 932 で書けません");
    QTest::newRow("file not in the table")
        << QByteArray("file,Title\r\nnotes.md,X\r\n") << false << qs("表にない");
    QTest::newRow("read-only row")
        << QByteArray("file,Title\r\nbom.txt,X\r\n") << false << qs("BOM");
}

void TestTableModel::importRefusesAndReportsRows() {
    QFETCH(QByteArray, csv);
    QFETCH(bool, refused);
    QFETCH(QString, problemHolds);
    Harness harness;
    HeaderTableModel model;
    fill(model, *harness.platform().store, harness.fixture.folder());
    const auto planned =
        planImport(model, csv.toStdString(), "edits.csv", harness.fixture.folder(), std::nullopt);
    QCOMPARE(!planned, refused);
    if (refused) {
        QVERIFY2(QString::fromStdString(planned.error()).contains(problemHolds),
                 planned.error().c_str());
        return;
    }
    // A row that cannot be applied is reported as a problem and contributes no cells.
    QVERIFY(planned->cells.empty());
    QCOMPARE(planned->problems.size(), std::size_t{1});
    QVERIFY2(QString::fromStdString(planned->problems[0]).contains(problemHolds),
             planned->problems[0].c_str());
}

// A catalogue that cannot be read or parsed is reported in Japanese, its OS reason included.
void TestTableModel::importFailureShownInJapanese_data() {
    // An empty value means the catalogue file is never written, so reading it fails with the
    // reason from the OS.
    QTest::addColumn<QByteArray>("csv"); // empty: no such file
    QTest::addColumn<QString>("messageHolds");
    QTest::newRow("no such file")
        << QByteArray() << qs("を読めません: そのようなファイルやディレクトリはありません");
    QTest::newRow("quote never closed")
        << QByteArray("file,Title\r\n\"a.lir,X\r\n") << qs("閉じていません");
}

void TestTableModel::importFailureShownInJapanese() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, messageHolds);
    Harness harness;
    const std::string catalogue = harness.fixture.path("edits.csv");
    if (!csv.isEmpty()) {
        harness.fixture.write("edits.csv", csv.toStdString());
    }
    // The fake import dialog hands over this catalogue; importCatalogue then reads it, reports a
    // single error, and pushes nothing onto the undo stack.
    harness.dialogs->importFrom = CatalogueChoice{catalogue, false, std::nullopt};
    TableWindow window(harness.platform());
    fill(window.model(), *harness.platform().store, harness.fixture.folder());
    window.importCatalogue();
    QCOMPARE(harness.errors->messages.size(), 1);
    const QString shown = harness.errors->messages.front();
    QVERIFY2(shown.contains(messageHolds), qPrintable(shown));
    QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,} [A-Za-z]{2,}"))),
             qPrintable(shown));
    QCOMPARE(window.model().undoStack()->count(), 0);
}

// Creates the application that the widgets need and runs every test slot; the .moc include
// supplies the Q_OBJECT code for a class declared in this file.
QTEST_MAIN(TestTableModel)
#include "test_table_model.moc"
