// The main window at start and at close: profile defaults, the MIDI device list, the date,
// geometry from and to the settings file, the layout, the font, focus and tab order, the menus.

#include "ui/LirnHeaderUnit1.h"
#include "ui/LirnHeaderUnit3.h"
#include "ui/form_style.h"
#include "ui/midi_devices.h"
#include "ui/text_bridge.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <unistd.h>

using namespace lhp::ui;
using namespace lhp::ui::test;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { h = std::make_unique<Harness>(); }
    void cleanup() { h.reset(); }

    void startsFromSettings_data();
    void startsFromSettings();
    void unreadableSettingsStartWithDefaults();
    void geometryRoundTrip();
    void closeStillEndsWhenSettingsCannotBeWritten();
    void focusAndTabOrder();
    void controlsKeepTheirPlaces_data();
    void controlsKeepTheirPlaces();
    void menusHoldExactlyTheirEntries();
    void captionsRenderInTheFont();
    void userSettingsMenuShowsFormOnce();
    void wheelChangesOnlyAFocusedList_data();
    void wheelChangesOnlyAFocusedList();
    void deviceNames_data();
    void deviceNames();
    void noSequencerNoDevices();

private:
    std::unique_ptr<Harness> h;
};

void StartupTest::startsFromSettings_data() {
    QTest::addColumn<QByteArray>("settings"); // empty: no settings file
    // The expected frame is the outer frame, window decorations included, and it is read before
    // the window is shown.
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("homepage");
    QTest::addColumn<QByteArray>("mail");
    QTest::addColumn<QByteArray>("generator");

    QTest::newRow("no settings file")
        << QByteArray() << QRect(193, 135, 696, 299) << QByteArray("Name") << QByteArray("http://")
        << QByteArray("@") << QByteArray();
    // 山田 (8E52 9363); the capitalised keys written at close answer the lower-case reads.
    QTest::newRow("stored profile and geometry")
        << QByteArray("[window]\r\nHeight=400\r\nWidth=820\r\nTop=0x10\r\nLeft=-5\r\n\r\n"
                      "[UserInfo]\r\nName=\x8e\x52\x93\x63\r\nHomepage=http://example.jp/\r\n"
                      "mail=a@example.jp\r\ngenerator=SC-88Pro\r\n")
        << QRect(-5, 16, 820, 400) << QByteArray("\x8e\x52\x93\x63")
        << QByteArray("http://example.jp/") << QByteArray("a@example.jp") << QByteArray("SC-88Pro");
    // The keys are matched whatever their case. A width that is not a number keeps the default 696
    // while height 300 is taken, and in the row above Top=0x10 is read as 16 and Left=-5 is kept.
    // An empty Name stays empty instead of taking the default, while the missing Homepage and mail
    // get theirs.
    QTest::newRow("width not a number, empty name")
        << QByteArray("[window]\r\nwidth=abc\r\nheight=300\r\n[UserInfo]\r\nName=\r\n")
        << QRect(193, 135, 696, 300) << QByteArray() << QByteArray("http://") << QByteArray("@")
        << QByteArray();
}

void StartupTest::startsFromSettings() {
    QFETCH(QByteArray, settings);
    QFETCH(QRect, frame);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, homepage);
    QFETCH(QByteArray, mail);
    QFETCH(QByteArray, generator);
    if (!settings.isNull()) {
        h->write("lirn-header-project.ini", settings.toStdString());
    }
    // Everything is loaded in the constructor, so no show() is needed before the checks.
    TForm1 form(h->platform());

    QCOMPARE(form.frameGeometry(), frame);
    QCOMPARE(form.windowTitle(), QStringLiteral("Lirn Header Project"));
    // The name goes through displayText because it may hold code page bytes; the other values are
    // ASCII, so Latin-1 decoding is enough for them.
    QCOMPARE(child<QLineEdit>(&form, "Edit1")->text(), displayText(name.toStdString()));
    QCOMPARE(child<QLineEdit>(&form, "Edit9")->text(), QString::fromLatin1(homepage));
    QCOMPARE(child<QLineEdit>(&form, "Edit10")->text(), QString::fromLatin1(mail));
    // Edit5 gets today's date in the system locale's short format, so the expected value is built
    // the same way rather than fixed.
    QCOMPARE(child<QLineEdit>(&form, "Edit5")->text(),
             QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    // All other edits and Label13 start empty.
    for (const char* empty : {"Edit2", "Edit3", "Edit4", "Edit6", "Edit7", "Edit11", "Edit12",
                              "Edit13", "Edit14", "Edit15"}) {
        QVERIFY2(child<QLineEdit>(&form, empty)->text().isEmpty(), empty);
    }
    QVERIFY(child<QLabel>(&form, "Label13")->text().isEmpty());

    // The profile's device first (even empty), then the system's devices in their order.
    auto* devices = child<QComboBox>(&form, "ComboBox1");
    // The current item is the profile's generator even when it is empty, and that empty entry
    // still takes the first place in the list.
    QCOMPARE(devices->currentText(), QString::fromLatin1(generator));
    QCOMPARE(listBytes(devices),
             (QList<QByteArray>{generator, "Midi Through Port-0", "TiMidity port 0"}));

    auto* genre = child<QComboBox>(&form, "ComboBox2");
    // The genre list has 12 items. listBytes gives the bytes behind an item, and they are checked
    // apart from the shown text.
    QCOMPARE(genre->count(), 12);
    QCOMPARE(genre->itemText(0), qs("ポピュラー"));
    QCOMPARE(genre->itemText(11), qs("その他"));
    QCOMPARE(listBytes(genre).at(0), QByteArray("\x83\x7c\x83\x73\x83\x85\x83\x89\x81\x5b"));
    QVERIFY(genre->currentText().isEmpty());
    // No genre is selected at start: index -1, not 0.
    QCOMPARE(genre->currentIndex(), -1);
    QVERIFY(h->errors->messages.isEmpty());
}

void StartupTest::unreadableSettingsStartWithDefaults() {
    // A folder where the settings file should be cannot be read, whoever runs the test.
    QVERIFY(QDir().mkpath(QString::fromStdString(h->settingsFile)));
    // With no system devices, the device list holds only the profile's empty entry.
    h->midi->devices.clear();
    TForm1 form(h->platform());
    // A read failure is reported once, with the settings path filled into the message, and the
    // window still starts.
    QCOMPARE(h->errors->messages, QStringList{QStringLiteral("ファイル %1 は開けません.")
                                                  .arg(QString::fromStdString(h->settingsFile))});
    QCOMPARE(form.frameGeometry(), QRect(193, 135, 696, 299));
    QCOMPARE(child<QLineEdit>(&form, "Edit1")->text(), QStringLiteral("Name"));
    QCOMPARE(listBytes(child<QComboBox>(&form, "ComboBox1")), QList<QByteArray>{QByteArray()});
}

void StartupTest::geometryRoundTrip() {
    h->write("lirn-header-project.ini", "[UserInfo]\r\nName=kept\r\n");
    {
        TForm1 form(h->platform());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The user moves the frame to 10, 20 and drags it to 800 x 300.
        form.move(10, 20);
        // resize() sets the client size, so the frame's extra width and height are taken off to
        // make the outer frame 800 x 300.
        form.resize(QSize(800, 300) - (form.frameGeometry().size() - form.size()));
        // Closing writes the geometry. Leaving the block destroys the window before the file is
        // read.
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }
    // Written capitalised, in this order, after the sections already there.
    QCOMPARE(bytes(Harness::read(h->settingsFile)),
             QByteArray("[UserInfo]\r\nName=kept\r\n\r\n"
                        "[window]\r\nHeight=300\r\nWidth=800\r\nTop=20\r\nLeft=10\r\n\r\n"));
    // The geometry is taken from the file in the constructor, and the second check shows that
    // showing the window does not move it.
    TForm1 next(h->platform());
    QCOMPARE(next.frameGeometry(), QRect(10, 20, 800, 300));
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.frameGeometry(), QRect(10, 20, 800, 300));
}

void StartupTest::closeStillEndsWhenSettingsCannotBeWritten() {
    // The folder does not exist, so writing the settings at close fails.
    h->settingsFile = h->path("missing-folder/lirn-header-project.ini");
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A failed write is reported once, yet the close is still accepted and the window hidden.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(h->errors->messages, QStringList{QStringLiteral("ファイル %1 を作成できません.")
                                                  .arg(QString::fromStdString(h->settingsFile))});
}

void StartupTest::focusAndTabOrder() {
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Edit1 holds the focus at start.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Edit1"));

    const QStringList expected = {
        QStringLiteral("Edit2"),     QStringLiteral("Edit3"),   QStringLiteral("Edit4"),
        QStringLiteral("Edit5"),     QStringLiteral("Edit7"),   QStringLiteral("Edit9"),
        QStringLiteral("Edit10"),    QStringLiteral("Edit11"),  QStringLiteral("Edit12"),
        QStringLiteral("ComboBox1"), QStringLiteral("Edit6"),   QStringLiteral("Edit13"),
        QStringLiteral("Edit14"),    QStringLiteral("Button1"), QStringLiteral("Edit15"),
        QStringLiteral("ComboBox2"), QStringLiteral("Edit1"),
    };
    QStringList visited;
    // Seventeen presses pass all sixteen other stops and return to Edit1.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box's line edit holds the focus on behalf of its box.
        if (qobject_cast<QComboBox*>(focus->parentWidget())) {
            focus = focus->parentWidget();
        }
        visited.append(focus->objectName());
    }
    QCOMPARE(visited, expected);
}

// Each rectangle is in design units; DesignScale turns it into the expected widget geometry of the
// shown form.
void StartupTest::controlsKeepTheirPlaces_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QRect>("design");
    QTest::newRow("Edit6") << QByteArray("Edit6") << QRect(56, 24, 321, 20);
    QTest::newRow("ComboBox2") << QByteArray("ComboBox2") << QRect(56, 192, 321, 20);
    QTest::newRow("Edit11") << QByteArray("Edit11") << QRect(480, 72, 81, 20);
    QTest::newRow("ComboBox1") << QByteArray("ComboBox1") << QRect(480, 144, 249, 20);
    QTest::newRow("Edit15") << QByteArray("Edit15") << QRect(480, 168, 361, 20);
    QTest::newRow("Button1") << QByteArray("Button1") << QRect(480, 208, 129, 17);
}

void StartupTest::controlsKeepTheirPlaces() {
    QFETCH(QByteArray, name);
    QFETCH(QRect, design);
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The scale is taken after the window is shown and exposed.
    const DesignScale scale(form);
    auto* control = child<QWidget>(&form, name.constData());
    QVERIFY(control);
    QCOMPARE(control->geometry(), scale(design));

    // Smaller than the layout: the controls stay put and the window scrolls to reach them.
    form.resize(300, 150);
    // A zero wait runs the pending events, so the layout has reacted to the resize before the
    // geometry is checked again.
    QTest::qWait(0);
    QCOMPARE(control->geometry(), scale(design));
    auto* area = form.findChild<QScrollArea*>();
    // Both scroll bars have a range, so the window really scrolls to reach the controls rather
    // than squeezing them.
    QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
}

void StartupTest::menusHoldExactlyTheirEntries() {
    TForm1 form(h->platform());
    // Name and text of each entry, with a mark for anything but a plain, enabled entry.
    const auto entries = [&](const char* menuName) {
        QStringList texts;
        for (QAction* action : child<QMenu>(&form, menuName)->actions()) {
            // An entry counts as plain only without a shortcut, checkbox or separator role, and
            // enabled; any other entry gets the mark and fails the comparison.
            const bool plain = action->shortcut().isEmpty() && !action->isSeparator() &&
                               !action->isCheckable() && action->isEnabled();
            texts.append(action->objectName() + QLatin1Char(':') + action->text() +
                         (plain ? QString() : QStringLiteral(" (not plain)")));
        }
        return texts;
    };
    QCOMPARE(child<QMenu>(&form, "File1")->title(), qs("ファイル"));
    QCOMPARE(child<QMenu>(&form, "N2")->title(), qs("設定"));
    QCOMPARE(entries("File1"),
             (QStringList{qs("Open1:開く"), qs("N1:ヘッダーをクリップボードへ出力"),
                          qs("N4:ヘッダーをファイルに出力")}));
    // Each menu must hold exactly these entries in this order, with no extra separators or items.
    QCOMPARE(entries("N2"), QStringList{qs("N3:ユーザ設定")});
}

void StartupTest::captionsRenderInTheFont() {
    TForm1 form(h->platform());
    TForm3 settings(h->platform());
    QStringList texts;
    // Every caption a user can see is gathered from both windows: titles, labels, buttons, combo
    // items, menu titles and menu entries.
    for (const QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&settings)}) {
        texts.append(window->windowTitle());
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            texts.append(button->text());
        }
        for (const QComboBox* combo : window->findChildren<QComboBox*>()) {
            for (int i = 0; i < combo->count(); ++i) {
                texts.append(combo->itemText(i));
            }
        }
        for (const QMenu* menu : window->findChildren<QMenu*>()) {
            texts.append(menu->title());
            for (const QAction* action : menu->actions()) {
                texts.append(action->text());
            }
        }
    }
    // Each code point must exist in the main window's font. toUcs4 joins surrogate pairs, so every
    // character is checked as one code point.
    const QFontMetrics metrics(form.font());
    // The full-width caption must be among the gathered texts, so the font check covers wide
    // characters.
    QVERIFY(texts.contains(qs("Ｌｉｒｎバージョン")));
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4()) {
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(text));
        }
    }
    // The settings window's OK button is 12 point bold, and the main window uses 9 point.
    QCOMPARE(child<QPushButton>(&settings, "Button1")->font().pointSize(), 12);
    QVERIFY(child<QPushButton>(&settings, "Button1")->font().bold());
    QCOMPARE(form.font().pointSize(), 9);
}

void StartupTest::userSettingsMenuShowsFormOnce() {
    TForm1 form(h->platform());
    TForm3 settings(h->platform());
    form.setUserSettingsWindow(&settings);
    form.show();
    // Showing the main window does not show the settings window; only N3 does.
    QVERIFY(!settings.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    child<QAction>(&form, "N3")->trigger();
    QVERIFY(settings.isVisible());
    QCOMPARE(settings.windowTitle(), qs("ユーザ設定"));
    // Kept above the main window by the window manager.
    QVERIFY(settings.windowHandle() != nullptr);
    // The transient parent is set on the window handle, which exists once the window is shown.
    QCOMPARE(settings.windowHandle()->transientParent(), form.windowHandle());
    // The designed 415, 142 and 514 x 243 are the outer frame's, not the client area's.
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    const DesignScale scale(settings);
    // QTRY_COMPARE retries because the frame size can arrive from the window manager after the
    // window is exposed.
    QTRY_COMPARE(settings.frameGeometry(), scale(QRect(415, 142, 514, 243)));
    QVERIFY(settings.frameGeometry() != settings.geometry()); // the platform draws a frame
    // A second trigger while the window is open keeps it shown and keeps the same transient
    // parent.
    child<QAction>(&form, "N3")->trigger();
    QVERIFY(settings.isVisible());
    QCOMPARE(settings.windowHandle()->transientParent(), form.windowHandle());
    settings.close(); // its close box only hides it
    QVERIFY(!settings.isVisible());
    QVERIFY(form.isVisible());
    // After the close box, N3 shows the same window object again.
    child<QAction>(&form, "N3")->trigger();
    QVERIFY(settings.isVisible());
}

void StartupTest::wheelChangesOnlyAFocusedList_data() {
    // Each box is tried with and without focus, since the wheel must change only a focused box.
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("focused");
    QTest::newRow("Genre, unfocused") << QStringLiteral("ComboBox2") << false;
    QTest::newRow("MidiDevice, unfocused") << QStringLiteral("ComboBox1") << false;
    QTest::newRow("Genre, focused") << QStringLiteral("ComboBox2") << true;
    QTest::newRow("MidiDevice, focused") << QStringLiteral("ComboBox1") << true;
}

void StartupTest::wheelChangesOnlyAFocusedList() {
    QFETCH(QString, box);
    QFETCH(bool, focused);
    TForm1 form(h->platform());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* combo = form.findChild<QComboBox*>(box);
    // Starting at index 0 makes the one-notch move down to index 1 visible.
    combo->setCurrentIndex(0);
    if (focused) {
        combo->setFocus();
    }
    QCOMPARE(combo->hasFocus(), focused);
    const QString before = combo->currentText();

    // The wheel turned one notch down over the box's edit part, where the pointer rests. As
    // QTest does for the mouse, the event is marked as coming from the window system: only such
    // a wheel event travels on from the edit part to the box and then to the window.
    QWidget* under = combo->lineEdit();
    const QPointF at = QRectF(under->rect()).center();
    // An angle delta of -120 on the vertical axis is one notch toward the user, which moves a
    // focused box to the next item.
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // notify is called directly because sendEvent would clear the spontaneous mark set on the line
    // above.
    qApp->notify(under, &wheel);

    if (focused) {
        // A focused box takes the wheel and moves from 0 to 1.
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(combo->currentText() != before);
    } else {
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), before);
        QVERIFY(!combo->hasFocus()); // nor does the wheel give it the focus
    }
}

void StartupTest::deviceNames_data() {
    // Each row gives a UTF-8 name, whether midiDeviceName accepts it, and the code page bytes it
    // should give, cut to at most 32 bytes.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QByteArray>("shown");
    const QByteArray name32("Roland SC-88Pro Sound Canvas 123"); // 32 characters
    QTest::newRow("short") << QByteArray("Midi Through Port-0") << true
                           << QByteArray("Midi Through Port-0");
    QTest::newRow("exactly 32 bytes") << name32 << true << name32;
    // One byte past the limit is dropped, leaving the first 32.
    QTest::newRow("33 bytes") << name32 + "4" << true << name32;
    // "音源" repeated: 17 characters of 2 bytes are cut to 16 (32 bytes).
    QTest::newRow("double-byte, even cut") << QByteArray("音源").repeated(8) + "音" << true
                                           << QByteArray("\x89\xb9\x8c\xb9").repeated(8);
    // One byte, then 16 double-byte characters: the 16th would end at byte 33.
    QTest::newRow("double-byte across the limit")
        << "a" + QByteArray("音").repeated(16) << true << "a" + QByteArray("\x89\xb9").repeated(15);
    // Bytes after an embedded NUL are ignored, so only "Synth" is kept.
    QTest::newRow("ends at NUL") << QByteArray("Synth\0junk", 10) << true << QByteArray("Synth");
    // A character that code page 932 cannot hold rejects the whole name, so no device is listed;
    // nothing is substituted for it.
    QTest::newRow("not in code page 932") << QByteArray("Sonic É") << false << QByteArray();
}

void StartupTest::deviceNames() {
    QFETCH(QByteArray, utf8);
    QFETCH(bool, listed);
    QFETCH(QByteArray, shown);
    // The view is given an explicit size so the embedded NUL of the "ends at NUL" row reaches the
    // function. constData alone would stop there.
    const auto name = midiDeviceName(std::string_view(utf8.constData(), utf8.size()));
    QCOMPARE(name.has_value(), listed);
    if (listed) {
        QCOMPARE(bytes(*name), shown);
    }
}

void StartupTest::noSequencerNoDevices() {
    // F_OK tests only that the path exists. Where a sequencer device is present, the real list may
    // hold devices, so the test is skipped.
    if (::access("/dev/snd/seq", F_OK) == 0) {
        QSKIP("this machine has an ALSA sequencer");
    }
    // Without the sequencer device, the ALSA list has no output devices instead of failing.
    QVERIFY(AlsaMidiDeviceList().outputDevices().empty());
}

// QTEST_MAIN supplies main() for this test class. The moc include builds the meta-object code of
// the Q_OBJECT class defined here.
QTEST_MAIN(StartupTest)
#include "test_ui_startup.moc"
