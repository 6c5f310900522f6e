// The two exports: the composed header on the clipboard and on top of a file; their failures;
// values nobody edited going out byte for byte; edited values that code page 932 cannot hold.

#include "ui/LirnHeaderUnit1.h"
#include "ui_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>

using namespace lhp::ui;
using namespace lhp::ui::test;

namespace {

// Types `text` at the end of `edit`, one key press per character.
void typeAtEnd(QLineEdit* edit, const QString& text) {
    // End first moves the cursor past the existing text, so the typed characters append wherever
    // the cursor was left.
    QTest::keyClick(edit, Qt::Key_End);
    typeText(edit, text);
}

// Empties every field as the user would, leaving only what a test puts there.
void clearFields(TForm1& form) {
    // findChildren searches recursively, so every line edit under the form is cleared, not only
    // its direct children.
    for (QLineEdit* edit : form.findChildren<QLineEdit*>()) {
        edit->clear();
    }
}

} // namespace

// QtTest runs each private slot as a test function; a slot ending in _data supplies the rows for
// the slot of the same name.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup run around every test function and every data row, so each gets a fresh
    // Harness and nothing carries over between rows.
    void init() { h = std::make_unique<Harness>(); }
    void cleanup() { h.reset(); }

    void clipboardHoldsComposedLines_data();
    void clipboardHoldsComposedLines();
    void headerGoesOnTopOfOpenedFile_data();
    void headerGoesOnTopOfOpenedFile();
    void secondExportWinsOnReading();
    void saveDialogWhenNoFileOpened();
    void failuresLeaveFilesAlone_data();
    void failuresLeaveFilesAlone();
    void untouchedValuesGoOutByteForByte_data();
    void untouchedValuesGoOutByteForByte();
    void editedValuesAreEncodedAgain_data();
    void editedValuesAreEncodedAgain();
    void unencodableCharacterBlocksExportsUntilMended();

private:
    std::unique_ptr<Harness> h;
};

void ExportTest::clipboardHoldsComposedLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("clipboard");
    // A null QString: with no header entry read, the earlier clipboard text must be replaced by
    // nothing.
    QTest::newRow("all empty") << QByteArray("no header here\r\n") << QString();
    // Only header lines reach the clipboard; the music line below them is left out.
    QTest::newRow("title only") << QByteArray(";*Title\"Moon\"\r\nmusic\r\n")
                                << qs(";*Title\"Moon\"\r\n");
    // Read in any order, written in composition order; a double quote selects apostrophes.
    QTest::newRow("order and quote forms")
        << QByteArray(";*Impression\"calm\"\r\n;*hp'say \"hi\"'\r\n;*DataVersion\"2\"\r\n"
                      ";*LirnVersion\"1\"\r\n;*Genre\"x\"\r\n;*Title\"it's\"\r\n")
        << qs(";*Title\"it's\"\r\n;*Genre\"x\"\r\n;*Homepage'say \"hi\"'\r\n"
              ";*LirnVersion\"1\"\r\n;*DataVersion\"2\"\r\n;*Impression\"calm\"\r\n");
    // 月 (8C8E) under the key 曲名 (8BC8 96BC); a line break inside a value stays in its line;
    // an invalid byte shows as U+FFFD.
    QTest::newRow("Japanese, line break, invalid byte")
        << QByteArray(";*\x8b\xc8\x96\xbc\"\x8c\x8e\"\r\n;*Comment\"a\r\nb\x80\"\r\n")
        << qs(";*Title\"月\"\r\n;*Comment\"a\r\nb\xef\xbf\xbd\"\r\n");
}

void ExportTest::clipboardHoldsComposedLines() {
    QFETCH(QByteArray, file);
    QFETCH(QString, clipboard);
    TForm1 form(h->platform(), h->write("song.lir", file.toStdString()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Seeding the clipboard proves that each trigger replaces it; in the all-empty row the text
    // must end up empty rather than keep this.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier content"));
    // The caption and the title are captured first, to check that copying changes neither.
    const QString caption = form.windowTitle();
    const QString title = form.findChild<QLineEdit*>(QStringLiteral("Edit6"))->text();

    child<QAction>(&form, "N1")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    child<QAction>(&form, "N1")->trigger(); // lines never pile up
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), title);
    QVERIFY(h->errors->messages.isEmpty());
}

void ExportTest::headerGoesOnTopOfOpenedFile_data() {
    QTest::addColumn<QByteArray>("former");
    QTest::addColumn<QByteArray>("written");
    // The expected file is the composed header followed by the former text with every line break
    // turned into CR LF. No break is added when the former text ends without one, as "end" shows.
    QTest::newRow("no final line break")
        << QByteArray(";*Title\"T\"\nmusic\nend")
        << QByteArray(";*Title\"T\"\r\n;*Title\"T\"\r\nmusic\r\nend");
    // A lone CR ends a line, so the entry after it is read as a header line and composed at the
    // top.
    QTest::newRow("lone CR and LF") << QByteArray("a\r;*Title\"T\"\nb\r\n")
                                    << QByteArray(";*Title\"T\"\r\na\r\n;*Title\"T\"\r\nb\r\n");
    // With no header entries nothing is prepended, yet the line breaks are still converted.
    QTest::newRow("no header entries") << QByteArray("abc\ndef\n") << QByteArray("abc\r\ndef\r\n");
}

void ExportTest::headerGoesOnTopOfOpenedFile() {
    QFETCH(QByteArray, former);
    QFETCH(QByteArray, written);
    const std::string song = h->write("song.lir", former.toStdString());
    TForm1 form(h->platform(), song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QAction>(&form, "N4")->trigger();
    QCOMPARE(bytes(Harness::read(song)), written);
    // An opened file is written in place, so the save chooser must never have been asked.
    QVERIFY(h->saveChooser->startNames.empty());
    QVERIFY(h->errors->messages.isEmpty());
}

void ExportTest::secondExportWinsOnReading() {
    const std::string song = h->write("song.lir", ";*Title\"old\"\r\n;*Composer\"c\"\r\nmusic\r\n");
    TForm1 form(h->platform(), song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QAction>(&form, "N4")->trigger();
    auto* title = child<QLineEdit>(&form, "Edit6");
    title->clear();
    typeAtEnd(title, QStringLiteral("new"));
    // Edit2 is emptied, so the second header holds only the new title; the blocks below still
    // carry the old title and the composer.
    child<QLineEdit>(&form, "Edit2")->clear();
    // The second export goes on top of what the first wrote, so the file holds three blocks: the
    // new one, the first export's and the original.
    child<QAction>(&form, "N4")->trigger();
    QCOMPARE(bytes(Harness::read(song)),
             QByteArray(";*Title\"new\"\r\n;*Title\"old\"\r\n;*Composer\"c\"\r\n"
                        ";*Title\"old\"\r\n;*Composer\"c\"\r\nmusic\r\n"));

    // Reopening reads the first Title, which is the new one. The composer is missing from the top
    // block and is found further down.
    h->openChooser->answers.push_back(song);
    child<QAction>(&form, "Open1")->trigger();
    QCOMPARE(title->text(), qs("new"));
    QCOMPARE(child<QLineEdit>(&form, "Edit2")->text(), qs("c")); // back from the lower block
}

void ExportTest::saveDialogWhenNoFileOpened() {
    TForm1 form(h->platform());
    clearFields(form);
    const std::string fresh = h->path("fresh"); // typed without an extension
    const std::string empty = h->path("empty.lir");
    const std::string other = h->write("other.lir", "x\n");
    // The form has no opened file, so each export takes its target from these answers in order;
    // nullopt stands for a cancelled dialog.
    h->saveChooser->answers = {empty, fresh, std::nullopt, other};

    child<QAction>(&form, "N4")->trigger(); // all fields empty: an empty file
    QVERIFY(Harness::exists(empty));
    QCOMPARE(bytes(Harness::read(empty)), QByteArray());

    typeAtEnd(child<QLineEdit>(&form, "Edit6"), QStringLiteral("T"));
    child<QAction>(&form, "N4")->trigger();
    QCOMPARE(bytes(Harness::read(fresh)), QByteArray(";*Title\"T\"\r\n"));
    child<QAction>(&form, "N4")->trigger(); // cancelled: nothing written
    QCOMPARE(bytes(Harness::read(fresh)), QByteArray(";*Title\"T\"\r\n"));
    child<QAction>(&form, "N4")->trigger(); // an existing file: the header goes on its top
    QCOMPARE(bytes(Harness::read(other)), QByteArray(";*Title\"T\"\r\nx\r\n"));

    // Each export asked again, starting at the name chosen last; none became the opened file.
    QCOMPARE(h->saveChooser->startNames, (std::vector<std::string>{"", empty, fresh, fresh}));
    // The caption stays the bare title because no chosen target became the opened file.
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project"));
    QVERIFY(h->errors->messages.isEmpty());
}

void ExportTest::failuresLeaveFilesAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // %1: the target's path
    QTest::newRow("opened file missing")
        << QStringLiteral("missing") << qs("ファイル %1 は開けません.");
    QTest::newRow("opened file deleted since")
        << QStringLiteral("deleted") << qs("ファイル %1 は開けません.");
    QTest::newRow("opened a folder") << QStringLiteral("folder") << qs("ファイル %1 は開けません.");
    QTest::newRow("saved into a missing folder")
        << QStringLiteral("missing folder") << qs("ファイル %1 を作成できません.");
    // root may write a read-only file; the missing folder stands for it there.
    QTest::newRow("opened file read-only")
        << QStringLiteral("read-only") << qs("ファイル %1 を作成できません.");
}

void ExportTest::failuresLeaveFilesAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const std::string former = ";*Title\"T\"\r\nmusic\r\n";
    std::string target = h->path("song.lir");
    std::optional<std::string> opened = target;
    // missing leaves nothing at the path; deleted and read-only start from a real file; folder
    // puts a directory there; missing folder opens nothing and answers the save dialog with a path
    // under a folder that does not exist.
    if (kind == QStringLiteral("deleted") || kind == QStringLiteral("read-only")) {
        h->write("song.lir", former);
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(QString::fromStdString(target)));
    } else if (kind == QStringLiteral("missing folder")) {
        opened.reset();
        target = h->path("no-such-folder/song.lir");
        h->saveChooser->answers.push_back(target);
    }
    if (kind == QStringLiteral("read-only")) {
        // An effective user id of 0 is root, which the data rows note may write the file anyway,
        // so that row is skipped.
        if (::geteuid() == 0) {
            QSKIP("root may write a read-only file");
        }
        // Mode 0444 allows reading only, so the export cannot open the file for writing.
        QCOMPARE(::chmod(target.c_str(), 0444), 0);
    }

    TForm1 form(h->platform(), opened);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Typing one letter gives the export something to write.
    typeAtEnd(child<QLineEdit>(&form, "Edit6"), QStringLiteral("X"));
    if (kind == QStringLiteral("deleted")) {
        // The file is removed after the form has read it, so the failure comes from writing, not
        // from opening.
        QCOMPARE(::unlink(target.c_str()), 0);
    }
    child<QAction>(&form, "N4")->trigger();

    // Exactly one message is expected, with %1 filled by the target's path.
    QCOMPARE(h->errors->messages, QStringList{message.arg(QString::fromStdString(target))});
    if (kind == QStringLiteral("read-only")) {
        QCOMPARE(bytes(Harness::read(target)), bytes(former));
    } else if (kind != QStringLiteral("folder")) {
        QVERIFY(!Harness::exists(target));
    }
    // The save dialog is asked once, and only in the row without an opened file.
    QVERIFY(h->saveChooser->startNames.size() == (opened ? 0u : 1u));
}

void ExportTest::untouchedValuesGoOutByteForByte_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("invalid byte 80") << QByteArray("a\x80z") << qs("a\xef\xbf\xbdz");
    QTest::newRow("unassigned code 8540") << QByteArray("\x85\x40") << qs("\xef\xbf\xbd@");
    QTest::newRow("invalid FD FE FF")
        << QByteArray("\xfd\xfe\xff") << qs("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    QTest::newRow("lead byte before the quote") << QByteArray("x\x81") << qs("x\xef\xbf\xbd");
    // 纊 in its NEC-selected IBM code; encoding the character gives FA5C.
    QTest::newRow("NEC duplicate ED40") << QByteArray("\xed\x40") << qs("纊");
    // ～ (8160), ソ (835C, a backslash as second byte), 表 (955C).
    QTest::newRow("second byte 5C") << QByteArray("\x81\x60\x83\x5c\x95\x5c") << qs("～ソ表");
    // The length 3 is given because a literal NUL would end the C string after a.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
    QTest::newRow("CR LF inside") << QByteArray("l1\r\nl2") << qs("l1\r\nl2");
}

void ExportTest::untouchedValuesGoOutByteForByte() {
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    const std::string line = ";*Comment\"" + value.toStdString() + "\"\r\n";
    const std::string song = h->write("song.lir", line);
    TForm1 form(h->platform(), song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(child<QLineEdit>(&form, "Edit12")->text(), shown);
    child<QAction>(&form, "N4")->trigger();
    // The export prepends exactly the same line, so unedited values keep their file bytes, even
    // those shown as U+FFFD or the ED 40 that encoding its shown character would turn into FA 5C.
    QCOMPARE(bytes(Harness::read(song)), bytes(line + line));
    QVERIFY(h->errors->messages.isEmpty());
}

void ExportTest::editedValuesAreEncodedAgain_data() {
    QTest::addColumn<QByteArray>("value"); // read from the file
    QTest::addColumn<QString>("typed");    // at its end
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("ASCII") << QByteArray("ab") << qs("c") << QByteArray("abc");
    // The wave dash an input method types goes out as 8160.
    QTest::newRow("wave dash") << QByteArray() << qs("\xe3\x80\x9c") << QByteArray("\x81\x60");
    // Once edited, the character goes out in its one code.
    QTest::newRow("NEC duplicate edited")
        << QByteArray("\xed\x40") << qs("x") << QByteArray("\xfa\x5cx");
    // Typing y and deleting it leaves the text as it was read; the original ED 40 is expected, so
    // an edit that restores the text does not re-encode it.
    QTest::newRow("edited back to the same text")
        << QByteArray("\xed\x40") << QString() << QByteArray("\xed\x40");
}

void ExportTest::editedValuesAreEncodedAgain() {
    QFETCH(QByteArray, value);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    // The value ends without a line break.
    const std::string song = h->write("song.lir", ";*Comment\"" + value.toStdString() + "\"");
    TForm1 form(h->platform(), song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* comment = child<QLineEdit>(&form, "Edit12");
    if (typed.isEmpty()) {
        typeAtEnd(comment, QStringLiteral("y"));
        QTest::keyClick(comment, Qt::Key_Backspace);
    } else {
        typeAtEnd(comment, typed);
    }
    // Emptying the file after the form has read it leaves only the composed header in it after the
    // export.
    h->write("song.lir", "");
    child<QAction>(&form, "N4")->trigger();
    QCOMPARE(bytes(Harness::read(song)), ";*Comment\"" + written + "\"\r\n");
}

void ExportTest::unencodableCharacterBlocksExportsUntilMended() {
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    clearFields(form);
    auto* title = child<QLineEdit>(&form, "Edit6");
    // The emoji is marked at once: the tooltip names its code point and the field's base colour
    // differs from the form's.
    typeAtEnd(title, qs("ab😀"));
    QVERIFY(title->toolTip().contains(QStringLiteral("U+1F600")));
    QVERIFY(title->palette().color(QPalette::Base) != form.palette().color(QPalette::Base));

    const std::string target = h->path("new.lir");
    h->saveChooser->answers.push_back(target);
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier content"));
    // Both exports are tried here, and each must be refused before any name is asked, the file
    // written or the clipboard touched.
    child<QAction>(&form, "N4")->trigger();
    child<QAction>(&form, "N1")->trigger();
    // The messages accumulate over the test: two here, then three and four after the later
    // refusals.
    QCOMPARE(h->errors->messages.size(), 2);
    for (const QString& message : h->errors->messages) {
        QVERIFY2(message.contains(qs("「タイトル」")) && message.contains(qs("U+1F600 (😀)")),
                 qPrintable(message));
    }
    QVERIFY(h->saveChooser->startNames.empty()); // refused before asking for a name
    QVERIFY(!Harness::exists(target));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier content"));

    // An invalid byte shown as U+FFFD cannot survive an edit either.
    h->openChooser->answers.push_back(h->write("bad.lir", ";*Comment\"\x80\""));
    child<QAction>(&form, "Open1")->trigger();
    // Typing makes the value edited text, so its U+FFFD has to be encoded and fails like the
    // emoji.
    typeAtEnd(child<QLineEdit>(&form, "Edit12"), QStringLiteral("x"));
    child<QAction>(&form, "N1")->trigger();
    QCOMPARE(h->errors->messages.size(), 3);
    QVERIFY(h->errors->messages.last().contains(qs("「コメント」の文字 U+FFFD")));

    // A byte 0x1A would end the file's text there: marked and refused the same way.
    auto* comment = child<QLineEdit>(&form, "Edit12");
    // setText, not typing: the marking must follow any change of the text.
    comment->setText(qs("a") + QChar(0x1A) + qs("b"));
    QVERIFY(comment->toolTip().contains(QStringLiteral("U+001A")));
    QVERIFY(comment->palette().color(QPalette::Base) != form.palette().color(QPalette::Base));
    child<QAction>(&form, "N1")->trigger();
    QCOMPARE(h->errors->messages.size(), 4);
    QVERIFY(h->errors->messages.last().contains(qs("「コメント」の文字 U+001A")));

    // Mended: the export goes through.
    child<QLineEdit>(&form, "Edit12")->clear();
    // Opening bad.lir emptied the title, as the expected clipboard of only ab shows; one Backspace
    // then removes the whole emoji, both of its UTF-16 units.
    typeAtEnd(title, qs("ab😀"));
    QTest::keyClick(title, Qt::Key_Backspace);
    QVERIFY(title->toolTip().isEmpty());
    child<QAction>(&form, "N1")->trigger();
    // The count staying at 4 shows that the export added no new message.
    QCOMPARE(h->errors->messages.size(), 4);
    QCOMPARE(QGuiApplication::clipboard()->text(), qs(";*Title\"ab\"\r\n"));
}

// QTEST_MAIN supplies main and creates the application that the clipboard and the windows need.
QTEST_MAIN(ExportTest)
#include "test_ui_export.moc"
