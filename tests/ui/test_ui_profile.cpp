// The user settings window (its OK and its close box) and the main window's button that enters
// the stored profile into the fields.

#include "ui/LirnHeaderUnit1.h"
#include "ui/LirnHeaderUnit3.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace lhp::ui;
using namespace lhp::ui::test;

namespace {

void retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

QStringList texts(const TForm3& form) {
    QStringList shown;
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
        shown.append(child<QLineEdit>(&form, name)->text());
    }
    return shown;
}

} // namespace

class ProfileTest : public QObject {
    Q_OBJECT
private slots:
    void init() { h = std::make_unique<Harness>(); }
    void cleanup() { h.reset(); }

    void settingsWindowLoadsProfile_data();
    void settingsWindowLoadsProfile();
    void settingsWindowTabOrder();
    void okStoresProfileAndHides_data();
    void okStoresProfileAndHides();
    void closeBoxAbandonsEdits();
    void okKeepsUntouchedBytes();
    void okRefusals_data();
    void okRefusals();
    void defaultsButtonUsesFileOnDisk_data();
    void defaultsButtonUsesFileOnDisk();
    void defaultsButtonWithUnreadableSettings();

private:
    std::unique_ptr<Harness> h;
};

// Each row gives the settings file bytes, the four texts expected in Edit1 to Edit4, whether
// RadioButton1 (rather than RadioButton2) is checked, and whether exactly one error is reported.
void ProfileTest::settingsWindowLoadsProfile_data() {
    QTest::addColumn<QByteArray>("settings"); // null: no file; "dir": a folder in its place
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no settings file")
        << QByteArray() << QStringList{qs("Name"), qs("http://"), qs("@"), QString()} << false
        << false;
    // 山田 (8E52 9363)
    QTest::newRow("stored") << QByteArray(
                                   "[UserInfo]\r\nName=\x8e\x52\x93\x63\r\nHomepage=h\r\nmail=m\r\n"
                                   "generator=g\r\npath=2\r\n")
                            << QStringList{qs("山田"), qs("h"), qs("m"), qs("g")} << true << false;
    // The marker "dir" makes the test create a folder at the settings path instead of a file, so
    // the read fails; every field is then left empty rather than filled with the defaults of the
    // row above.
    QTest::newRow("unreadable") << QByteArray("dir")
                                << QStringList{QString(), QString(), QString(), QString()} << false
                                << true;
}

void ProfileTest::settingsWindowLoadsProfile() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, shown);
    QFETCH(bool, fullPath);
    QFETCH(bool, reported);
    // A null array writes nothing, the "dir" marker puts a folder where the file should be, and
    // any other value is written as the file's exact bytes.
    if (settings == "dir") {
        QVERIFY(QDir().mkpath(QString::fromStdString(h->settingsFile)));
    } else if (!settings.isNull()) {
        h->write("lirn-header-project.ini", settings.toStdString());
    }
    // The profile is loaded in the constructor, so every check below runs on a window that has
    // never been shown.
    TForm3 form(h->platform());
    QVERIFY(!form.isVisible());
    QCOMPARE(texts(form), shown);
    // Exactly one button of the pair is checked: path=2 in the stored row checks RadioButton1, and
    // a missing file checks RadioButton2. showsFullPath follows RadioButton1.
    QCOMPARE(child<QRadioButton>(&form, "RadioButton1")->isChecked(), fullPath);
    QCOMPARE(child<QRadioButton>(&form, "RadioButton2")->isChecked(), !fullPath);
    QCOMPARE(form.showsFullPath(), fullPath);
    // A failed read is reported once in all, not once per field.
    QCOMPARE(h->errors->messages.size(), reported ? 1 : 0);
}

// Six Tab presses from the starting focus must pass every stop once and land on Edit1 again, which
// proves the cycle closes. The radio pair counts as one stop.
void ProfileTest::settingsWindowTabOrder() {
    TForm3 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Six presses add six names to the starting one, so seven names are compared.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    // The group is entered at its checked button.
    QCOMPARE(visited, (QStringList{qs("Edit1"), qs("Edit2"), qs("Edit3"), qs("Button1"),
                                   qs("Edit4"), qs("RadioButton2"), qs("Edit1")}));

    // Inside the group the arrow keys move the focus and check the button they reach, so Up from
    // RadioButton2 lands on RadioButton1 and checks it.
    auto* full = child<QRadioButton>(&form, "RadioButton1");
    child<QRadioButton>(&form, "RadioButton2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), full);
    QVERIFY(full->isChecked());
    // Tab and then Backtab re-enter the group at the button that is now checked, RadioButton1, and
    // not at RadioButton2, where the first loop entered it.
    QTest::keyClick(full, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), full);
}

void ProfileTest::okStoresProfileAndHides_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("stored");
    // The typed Unicode texts are stored as code page bytes under the lower-case and capitalised
    // keys shown, and path=1 follows from clicking RadioButton1.
    QTest::newRow("profile") << QStringList{qs("山田"), qs("http://example.jp/?a=b"),
                                            qs("a@example.jp"), qs("SC-88")}
                             << QByteArray(
                                    "Name=\x8e\x52\x93\x63\r\nHomepage=http://example.jp/?a=b\r\n"
                                    "mail=a@example.jp\r\ngenerator=SC-88\r\npath=1\r\n");
    // Present and empty: later reads give empty texts, not the defaults.
    QTest::newRow("all empty") << QStringList{QString(), QString(), QString(), QString()}
                               << QByteArray(
                                      "Name=\r\nHomepage=\r\nmail=\r\ngenerator=\r\npath=1\r\n");
}

// The settings window is opened through the main window's N3 action, the same route a user takes,
// and the main window's Button1 is then checked against what OK stored.
void ProfileTest::okStoresProfileAndHides() {
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, stored);
    // An existing [window] section proves that OK writes only the UserInfo section and leaves
    // other sections in place.
    h->write("lirn-header-project.ini", "[window]\r\nHeight=400\r\n");
    TForm1 main(h->platform());
    TForm3 form(h->platform());
    main.setUserSettingsWindow(&form);
    child<QAction>(&main, "N3")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const char* edits[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
    for (int i = 0; i < 4; ++i) {
        retype(child<QLineEdit>(&form, edits[i]), typed[i]);
    }
    // Clicking RadioButton1 gives path=1 in every row, whatever the window loaded.
    QTest::mouseClick(child<QRadioButton>(&form, "RadioButton1"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&form, "Button1"), Qt::LeftButton);

    // OK hides the window on success and reports nothing.
    QVERIFY(!form.isVisible());
    QVERIFY(h->errors->messages.isEmpty());
    // The window section stays as it was, in front.
    QCOMPARE(bytes(Harness::read(h->settingsFile)),
             "[window]\r\nHeight=400\r\n\r\n[UserInfo]\r\n" + stored + "\r\n");
    // A new window reads back exactly what OK wrote, which proves the round trip through the file.
    TForm3 next(h->platform());
    QCOMPARE(texts(next), typed);
    QVERIFY(next.showsFullPath());
    // The button enters what was stored.
    QTest::mouseClick(child<QPushButton>(&main, "Button1"), Qt::LeftButton);
    // The main window maps Name to Edit1, Homepage to Edit9, mail to Edit10 and generator to
    // ComboBox1.
    QCOMPARE(child<QLineEdit>(&main, "Edit1")->text(), typed[0]);
    QCOMPARE(child<QLineEdit>(&main, "Edit9")->text(), typed[1]);
    QCOMPARE(child<QLineEdit>(&main, "Edit10")->text(), typed[2]);
    QCOMPARE(child<QComboBox>(&main, "ComboBox1")->currentText(), typed[3]);
}

// The close box writes nothing. The hidden window keeps its edited text, while the main window's
// button still reads the file and so enters the old name.
void ProfileTest::closeBoxAbandonsEdits() {
    const std::string settings = "[UserInfo]\r\nName=old\r\n\r\n";
    h->write("lirn-header-project.ini", settings);
    TForm1 main(h->platform());
    TForm3 form(h->platform());
    main.setUserSettingsWindow(&form);
    main.show();
    child<QAction>(&main, "N3")->trigger();
    retype(child<QLineEdit>(&form, "Edit1"), qs("new"));
    QTest::mouseClick(child<QRadioButton>(&form, "RadioButton1"), Qt::LeftButton);
    // close() returns true, so the close is accepted and only hides the window; the main window
    // stays visible.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(main.isVisible());
    // The file is byte for byte what was written before, although Edit1 and the radio choice were
    // changed.
    QCOMPARE(bytes(Harness::read(h->settingsFile)), bytes(settings));

    child<QAction>(&main, "N3")->trigger(); // not reloaded
    QCOMPARE(child<QLineEdit>(&form, "Edit1")->text(), qs("new"));
    // The button reads the file on disk and not the settings window's edits, so Edit1 gets "old"
    // rather than "new".
    QTest::mouseClick(child<QPushButton>(&main, "Button1"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&main, "Edit1")->text(), qs("old"));
}

void ProfileTest::okKeepsUntouchedBytes() {
    // An invalid byte (80), an unassigned code (8540) and 纊 in its NEC code (ED40).
    const std::string settings = "[UserInfo]\r\nName=\x80\x85\x40\xed\x40\r\nHomepage=h\r\n"
                                 "mail=m\r\ngenerator=g\r\npath=0\r\n\r\n";
    h->write("lirn-header-project.ini", settings);
    TForm3 form(h->platform());
    form.show();
    // OK is pressed without touching any field. The file must come back unchanged, including the
    // bytes that do not decode and path=0, so untouched values reach the file as they were read.
    QTest::mouseClick(child<QPushButton>(&form, "Button1"), Qt::LeftButton);
    QVERIFY(h->errors->messages.isEmpty());
    QCOMPARE(bytes(Harness::read(h->settingsFile)), bytes(settings));
}

void ProfileTest::okRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("settings cannot be written")
        << QStringLiteral("save") << qs("ファイル %1 を作成できません.");
    QTest::newRow("character code page 932 lacks")
        << QStringLiteral("emoji")
        << qs("保存できません。「既定ユーザ名」の文字 U+1F600 (😀) はシフトJIS (コードページ "
              "932) で表せません。その文字を直してから保存してください。");
}

void ProfileTest::okRefusals() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Pointing the settings file into a folder that does not exist makes creating it fail.
    if (kind == QStringLiteral("save")) {
        h->settingsFile = h->path("no-such-folder/lirn-header-project.ini");
    }
    TForm3 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (kind == QStringLiteral("emoji")) {
        // The character after "a" lies outside code page 932, so the refusal names its code point,
        // U+1F600, and the field it sits in.
        retype(child<QLineEdit>(&form, "Edit1"), qs("a😀"));
    }
    QTest::mouseClick(child<QPushButton>(&form, "Button1"), Qt::LeftButton);
    QCOMPARE(h->errors->messages,
             QStringList{message.arg(QString::fromStdString(h->settingsFile))});
    QVERIFY(form.isVisible()); // stays open to try again
    // Neither refusal creates the file, so nothing partial is left on disk.
    QVERIFY(!Harness::exists(h->settingsFile));
}

void ProfileTest::defaultsButtonUsesFileOnDisk_data() {
    // atStart is written before the main window is built and atPress replaces it before the button
    // is pressed. The list holds the expected item bytes in order, after two presses.
    QTest::addColumn<QByteArray>("atStart"); // generator when the window starts
    QTest::addColumn<QByteArray>("atPress"); // generator when the button is pressed
    QTest::addColumn<QList<QByteArray>>("list");
    const QByteArray mt("Midi Through Port-0");
    const QByteArray ti("TiMidity port 0");
    // The profile's empty entry comes first and the two system devices follow. A device already in
    // the list is selected and not added again.
    QTest::newRow("a listed device") << QByteArray() << ti << QList<QByteArray>{"", mt, ti};
    // Matching is case-sensitive: the lower-case spelling is not found and is appended at the end.
    QTest::newRow("another letter case") << QByteArray() << QByteArray("timidity port 0")
                                         << QList<QByteArray>{"", mt, ti, "timidity port 0"};
    QTest::newRow("empty, an empty entry there")
        << QByteArray() << QByteArray() << QList<QByteArray>{"", mt, ti};
    // The first entry holds the start value, so no empty entry exists and an empty generator is
    // appended as a new last item.
    QTest::newRow("empty, no empty entry")
        << QByteArray("SC-88") << QByteArray() << QList<QByteArray>{"SC-88", mt, ti, ""};
    // A device that sits after the empty first entry is still found and selected, so nothing is
    // appended.
    QTest::newRow("behind an empty entry") << QByteArray() << mt << QList<QByteArray>{"", mt, ti};
    // 音源 (89B9 8CB9)
    QTest::newRow("changed on disk") << QByteArray("SC-88") << QByteArray("\x89\xb9\x8c\xb9")
                                     << QList<QByteArray>{"SC-88", mt, ti, "\x89\xb9\x8c\xb9"};
}

void ProfileTest::defaultsButtonUsesFileOnDisk() {
    QFETCH(QByteArray, atStart);
    QFETCH(QByteArray, atPress);
    QFETCH(QList<QByteArray>, list);
    // This first file holds only the generator, so the window starts with that device entry. The
    // file is then rewritten with a full profile for the button to read.
    h->write("lirn-header-project.ini", "[UserInfo]\r\ngenerator=" + atStart.toStdString());
    TForm1 main(h->platform());
    auto* title = child<QLineEdit>(&main, "Edit6");
    // Edit6 is not part of the profile, so it keeps "kept" after the presses.
    title->setText(QStringLiteral("kept"));
    h->write("lirn-header-project.ini",
             "[UserInfo]\r\nName=n\r\nHomepage=h\r\nmail=m\r\ngenerator=" + atPress.toStdString());

    auto* button = child<QPushButton>(&main, "Button1");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton); // the second press adds nothing
    auto* device = child<QComboBox>(&main, "ComboBox1");
    QCOMPARE(listBytes(device), list);
    // The expected current text is the decoded form of the bytes on disk at the time of the press.
    QCOMPARE(device->currentText(),
             QString::fromStdU16String(lhp::text::decode(atPress.toStdString())));
    QCOMPARE(child<QLineEdit>(&main, "Edit1")->text(), qs("n"));
    QCOMPARE(child<QLineEdit>(&main, "Edit9")->text(), qs("h"));
    QCOMPARE(child<QLineEdit>(&main, "Edit10")->text(), qs("m"));
    QCOMPARE(title->text(), qs("kept"));
    // Entering the profile leaves the window title alone and reports no error.
    QCOMPARE(main.windowTitle(), qs("Lirn Header Project"));
    QVERIFY(h->errors->messages.isEmpty());
}

// A folder made after the window was built makes the button's read fail. It reports the file once
// and leaves Edit1 with the text the user typed.
void ProfileTest::defaultsButtonWithUnreadableSettings() {
    TForm1 main(h->platform());
    child<QLineEdit>(&main, "Edit1")->setText(QStringLiteral("typed"));
    QVERIFY(QDir().mkpath(QString::fromStdString(h->settingsFile)));
    QTest::mouseClick(child<QPushButton>(&main, "Button1"), Qt::LeftButton);
    QCOMPARE(
        h->errors->messages,
        QStringList{qs("ファイル %1 は開けません.").arg(QString::fromStdString(h->settingsFile))});
    QCOMPARE(child<QLineEdit>(&main, "Edit1")->text(), qs("typed"));
}

// QTEST_MAIN supplies main(), which creates the QApplication and runs every slot. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ProfileTest)
#include "test_ui_profile.moc"
