// Opening a data file by the menu, by a drop and from the command line: the fields, the caption,
// the file the export then writes into, first-entry-wins, the drop-down lists across loads and
// a value too long to show whole.

#include "ui/LirnHeaderUnit1.h"
#include "ui/LirnHeaderUnit3.h"
#include "ui/uri_list.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/stat.h>

using namespace lhp::ui;
using namespace lhp::ui::test;

namespace {

QUrl fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// Drags `urls` over `over` and drops them there, as the window system delivers it: to the
// window, which hands it to the widget under the pointer that accepts drops. Like many file
// managers the drag offers the names as plain text too, which an edit box would take. Returns
// whether the drag was accepted.
bool dropOn(QWidget* window, QWidget* over, const QList<QUrl>& urls) {
    QMimeData mime; // alive through both events
    mime.setUrls(urls);
    QStringList names;
    for (const QUrl& url : urls) {
        names.append(url.toString());
    }
    mime.setText(names.join(QLatin1Char('\n')));
    const QPointF at = over->mapTo(window, over->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window->windowHandle(), &leave);
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &drop);
    return true;
}

const char* songHeader = ";*Title\"Moon\"\r\n;*Genre\"Rock\"\r\n";
const char* songText = ";*Title\"Moon\"\r\n;*Genre\"Rock\"\r\nt120 cdefg\r\n";

} // namespace

class OpenTest : public QObject {
    Q_OBJECT
private slots:
    void init() { h = std::make_unique<Harness>(); }
    void cleanup() { h.reset(); }

    void eachWayOpensAndTargetsTheFile_data();
    void eachWayOpensAndTargetsTheFile();
    void cancelledOpenChangesNothing();
    void dropTakesOnlyLocalFiles();
    void dropKeepsTheNameBytes_data();
    void dropKeepsTheNameBytes();
    void uriListFirstLocalFile_data();
    void uriListFirstLocalFile();
    void unreadableFileOpensEmpty_data();
    void unreadableFileOpensEmpty();
    void captionFollowsPathSetting_data();
    void captionFollowsPathSetting();
    void firstEntryWinsAndListsGrowOnce();
    void pickedEntryBringsItsBytes();
    void longValueIsPreviewedAndKeptWhole();

private:
    std::unique_ptr<Harness> h;
};

void OpenTest::eachWayOpensAndTargetsTheFile_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("menu") << QStringLiteral("menu");
    QTest::newRow("drop") << QStringLiteral("drop");
    QTest::newRow("command line") << QStringLiteral("command line");
}

void OpenTest::eachWayOpensAndTargetsTheFile() {
    QFETCH(QString, way);
    const std::string song = h->write("song.lir", songText);
    const std::string other = h->write("other.lir", ";*Title\"Other\"\r\n");
    std::optional<std::string> argument;
    if (way == QStringLiteral("command line")) {
        argument = song;
    }
    TForm1 form(h->platform(), argument);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (way == QStringLiteral("menu")) {
        h->openChooser->answers.push_back(song);
        child<QAction>(&form, "Open1")->trigger();
        QCOMPARE(h->openChooser->startNames, std::vector<std::string>{""});
    } else if (way == QStringLiteral("drop")) {
        // Three files dropped on an edit box: the window opens the first.
        QVERIFY(dropOn(&form, child<QLineEdit>(&form, "Edit6"),
                       {fileUrl(song), fileUrl(other), fileUrl(h->path("third.lir"))}));
    }

    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -song.lir"));
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), qs("Moon"));
    QCOMPARE(child<QComboBox>(&form, "ComboBox2")->currentText(), qs("Rock"));
    // What start-up put into the fields is gone.
    QCOMPARE(child<QLineEdit>(&form, "Edit1")->text(), QString());
    QCOMPARE(child<QLineEdit>(&form, "Edit5")->text(), QString());
    QCOMPARE(child<QComboBox>(&form, "ComboBox1")->currentText(), QString());

    // The export writes into that file at once, without a dialog.
    child<QAction>(&form, "N4")->trigger();
    QVERIFY(h->saveChooser->startNames.empty());
    QCOMPARE(bytes(Harness::read(song)), QByteArray(songHeader) + songText);
    QCOMPARE(bytes(Harness::read(other)), QByteArray(";*Title\"Other\"\r\n"));
    QVERIFY(h->errors->messages.isEmpty());
}

void OpenTest::cancelledOpenChangesNothing() {
    const std::string song = h->write("song.lir", songText);
    TForm1 form(h->platform());
    h->openChooser->answers = {song, std::nullopt};
    child<QAction>(&form, "Open1")->trigger();
    child<QLineEdit>(&form, "Edit2")->setText(QStringLiteral("typed"));
    child<QAction>(&form, "Open1")->trigger();

    // The dialog started at the file opened last; cancelling kept fields, caption and target.
    QCOMPARE(h->openChooser->startNames, (std::vector<std::string>{"", song}));
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -song.lir"));
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), qs("Moon"));
    QCOMPARE(child<QLineEdit>(&form, "Edit2")->text(), qs("typed"));
    child<QAction>(&form, "N4")->trigger();
    QVERIFY(h->saveChooser->startNames.empty());
    QCOMPARE(bytes(Harness::read(song)),
             QByteArray(";*Title\"Moon\"\r\n;*Composer\"typed\"\r\n;*Genre\"Rock\"\r\n") +
                 songText);
}

void OpenTest::dropTakesOnlyLocalFiles() {
    const std::string song = h->write("song.lir", songText);
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* target = child<QComboBox>(&form, "ComboBox1");
    QVERIFY(!dropOn(&form, target, {QUrl(QStringLiteral("https://example.org/song.lir"))}));
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project"));
    // A remote URL in front of a local file: the first local file is the one dropped.
    QVERIFY(
        dropOn(&form, target, {QUrl(QStringLiteral("https://example.org/x.lir")), fileUrl(song)}));
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -song.lir"));
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), qs("Moon"));
}

void OpenTest::dropKeepsTheNameBytes_data() {
    QTest::addColumn<QByteArray>("name");    // the file's name in the folder, as bytes
    QTest::addColumn<QByteArray>("escaped"); // the same name in the drop's URL
    QTest::addColumn<QString>("caption");
    // 曲 in code page 932 (8B C8), unpacked from a Japanese archive: not UTF-8, so Qt's own
    // decoding of the URL would give U+FFFD U+FFFD.
    QTest::newRow("code page 932")
        << QByteArray("\x8b\xc8.lir") << QByteArray("%8B%C8.lir") << qs("曲.lir");
    QTest::newRow("UTF-8 and a blank")
        << QByteArray("曲 1.lir") << QByteArray("%E6%9B%B2%201.lir") << qs("曲 1.lir");
    // Lower-case escapes, a byte no encoding can show (0xFF) and an escaped percent sign.
    QTest::newRow("odd bytes") << QByteArray("a\xff%.lir") << QByteArray("a%ff%25.lir")
                               << qs("a\uFFFD%.lir");
}

void OpenTest::dropKeepsTheNameBytes() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, escaped);
    QFETCH(QString, caption);
    const std::string path = h->write(name.toStdString(), songText);
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QMimeData mime; // as a file manager sends it: the escaped bytes, CR LF after each URL
    mime.setData(QStringLiteral("text/uri-list"), "# dropped\r\nfile://" +
                                                      bytes(h->dir.path().toStdString()) + "/" +
                                                      escaped + "\r\n");
    const QPoint at = form.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.windowHandle(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.windowHandle(), &drop);

    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -") + caption);
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), qs("Moon"));
    // The export writes into the dropped file itself, found by its bytes.
    child<QAction>(&form, "N4")->trigger();
    QVERIFY(h->errors->messages.isEmpty());
    QVERIFY(h->saveChooser->startNames.empty());
    QCOMPARE(bytes(Harness::read(path)), QByteArray(songHeader) + songText);
}

void OpenTest::uriListFirstLocalFile_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("path"); // null: no local file
    QTest::newRow("plain") << QByteArray("file:///a/b.lir") << QByteArray("/a/b.lir");
    QTest::newRow("localhost, LF, second ignored")
        << QByteArray("file://localhost/a%20b.lir\nfile:///c.lir\n") << QByteArray("/a b.lir");
    QTest::newRow("remote first, then local")
        << QByteArray("https://example.org/x.lir\r\nfile://other-host/y.lir\r\n"
                      "FILE:///z.lir\r\n")
        << QByteArray("/z.lir");
    QTest::newRow("bad escapes stay")
        << QByteArray("file:///100%.lir%4") << QByteArray("/100%.lir%4");
    QTest::newRow("an escaped NUL names no file") << QByteArray("file:///a%00b") << QByteArray();
    QTest::newRow("comments and blank lines only") << QByteArray("# x\r\n\r\n") << QByteArray();
    QTest::newRow("a relative file URL") << QByteArray("file:a.lir") << QByteArray();
}

void OpenTest::uriListFirstLocalFile() {
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, path);
    const auto found = firstLocalFilePath(list.toStdString());
    QCOMPARE(found.has_value(), !path.isNull());
    if (found) {
        QCOMPARE(bytes(*found), path);
    }
}

void OpenTest::unreadableFileOpensEmpty_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("fifo") << QStringLiteral("fifo"); // would block a plain open()
}

void OpenTest::unreadableFileOpensEmpty() {
    QFETCH(QString, kind);
    const std::string path = h->path("song.lir");
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(QString::fromStdString(path)));
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    }
    TForm1 form(h->platform(), path);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -song.lir"));
    QCOMPARE(child<QLineEdit>(&form, "Edit1")->text(), QString());
    QVERIFY(h->errors->messages.isEmpty());
}

void OpenTest::captionFollowsPathSetting_data() {
    QTest::addColumn<bool>("stored");   // path in the settings file
    QTest::addColumn<QString>("click"); // radio button clicked afterwards, without OK
    QTest::addColumn<bool>("fullPath");
    QTest::newRow("stored off") << false << QString() << false;
    QTest::newRow("stored on") << true << QString() << true;
    QTest::newRow("turned on without OK") << false << QStringLiteral("RadioButton1") << true;
    QTest::newRow("turned off without OK") << true << QStringLiteral("RadioButton2") << false;
}

void OpenTest::captionFollowsPathSetting() {
    QFETCH(bool, stored);
    QFETCH(QString, click);
    QFETCH(bool, fullPath);
    h->write("lirn-header-project.ini", stored ? "[UserInfo]\r\npath=1\r\n" : "");
    QVERIFY(QDir().mkdir(QString::fromStdString(h->path("データ"))));
    const std::string song = h->write("データ/曲.lir", songText);

    TForm1 form(h->platform());
    TForm3 settings(h->platform());
    form.setUserSettingsWindow(&settings);
    child<QAction>(&form, "N3")->trigger();
    if (!click.isEmpty()) {
        QTest::mouseClick(settings.findChild<QRadioButton*>(click), Qt::LeftButton);
    }
    settings.close();
    h->openChooser->answers.push_back(song);
    child<QAction>(&form, "Open1")->trigger();
    const QString expected = fullPath ? QString::fromStdString(song) : qs("曲.lir");
    QCOMPARE(form.windowTitle(), qs("Lirn Header Project -") + expected);
}

void OpenTest::firstEntryWinsAndListsGrowOnce() {
    TForm1 form(h->platform());
    auto* genre = child<QComboBox>(&form, "ComboBox2");
    auto* device = child<QComboBox>(&form, "ComboBox1");
    const auto open = [&](const char* name, const std::string& text) {
        h->openChooser->answers.push_back(h->write(name, text));
        child<QAction>(&form, "Open1")->trigger();
    };
    const QList<QByteArray> designed = listBytes(genre);
    const QList<QByteArray> devices = listBytes(device);

    open("a.lir", ";*Title\"first\"\r\n;*Genre\"Rock\"\r\n;*Title\"second\"\r\n"
                  ";*Genre\"Jazz\"\r\n;*MidiDevice\"TiMidity port 0\"\r\n");
    QCOMPARE(child<QLineEdit>(&form, "Edit6")->text(), qs("first"));
    QCOMPARE(genre->currentText(), qs("Rock"));
    QCOMPARE(listBytes(genre), designed + QList<QByteArray>{QByteArray("Rock")});
    QCOMPARE(listBytes(device), devices); // already listed

    open("a.lir", ";*Genre\"Rock\"\r\n"); // the same value again
    open("b.lir", ";*genre\"rock\"\r\n"); // ASCII case makes a new entry
    // ポピュラー (8370 8373 8385 8389 815B) is designed in.
    open("c.lir", ";*Genre\"\x83\x7c\x83\x73\x83\x85\x83\x89\x81\x5b\"\r\n");
    // 纊 twice: the NEC-selected IBM code ED40 and the IBM code FA5C are the same character but
    // not the same bytes.
    open("d.lir", ";*Genre\"\xed\x40\"\r\n");
    open("e.lir", ";*Genre\"\xfa\x5c\"\r\n");
    // A key as the file's last bytes: an empty value, and one empty entry.
    open("f.lir", ";*Genre");
    QCOMPARE(genre->currentText(), QString());
    open("f.lir", ";*Genre\"\"");
    const QList<QByteArray> added = {"Rock", "rock", "\xed\x40", "\xfa\x5c", ""};
    QCOMPARE(listBytes(genre), designed + added);
    QCOMPARE(genre->itemText(genre->count() - 3), genre->itemText(genre->count() - 2));
    open("g.lir", ";*MidiDevice\"\"");
    QCOMPARE(listBytes(device), devices); // the empty entry heads the list since start-up
}

void OpenTest::pickedEntryBringsItsBytes() {
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* genre = child<QComboBox>(&form, "ComboBox2");
    h->openChooser->answers = {h->write("d.lir", ";*Genre\"\xed\x40\"\r\n"),
                               h->write("e.lir", ";*Genre\"\xfa\x5c\"\r\n")};
    child<QAction>(&form, "Open1")->trigger();
    child<QAction>(&form, "Open1")->trigger();
    const int nec = genre->count() - 2; // ED40's entry, shown like FA5C's

    genre->setFocus();
    genre->setCurrentIndex(nec - 1);
    QTest::keyClick(genre, Qt::Key_Down); // the user picks ED40's entry
    QCOMPARE(genre->currentIndex(), nec);
    child<QAction>(&form, "N4")->trigger();
    QCOMPARE(bytes(Harness::read(h->path("e.lir"))),
             QByteArray(";*Genre\"\xed\x40\"\r\n;*Genre\"\xfa\x5c\"\r\n"));
}

void OpenTest::longValueIsPreviewedAndKeptWhole() {
    // A Comment whose quote is never closed takes the rest of the file: 1 MiB of ア (8341).
    std::string value;
    for (int i = 0; i < 512 * 1024; ++i) {
        value += "\x83\x41";
    }
    const std::string song = h->write("long.lir", ";*Comment\"" + value);
    TForm1 form(h->platform(), song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* comment = child<QLineEdit>(&form, "Edit12");
    QVERIFY(comment->isReadOnly());
    QCOMPARE(comment->text(), QString(2048, QChar(0x30a2)) + QChar(0x2026));
    QVERIFY(comment->toolTip().contains(QStringLiteral("1048576")));

    child<QAction>(&form, "N4")->trigger();
    const std::string written = Harness::read(song);
    QCOMPARE(written.size(), 2 * (value.size() + 10) + 3);
    QVERIFY(written == ";*Comment\"" + value + "\"\r\n;*Comment\"" + value);

    // "値を消去" from the box's context menu empties it and makes it editable again.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == qs("値を消去")) {
                action->trigger();
            }
        }
        menu->close();
    });
    const QPoint at = comment->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, comment->mapToGlobal(at));
    QCoreApplication::sendEvent(comment, &request);
    QCOMPARE(comment->text(), QString());
    QVERIFY(!comment->isReadOnly());
    QVERIFY(comment->toolTip().isEmpty());
}

QTEST_MAIN(OpenTest)
#include "test_ui_open.moc"
