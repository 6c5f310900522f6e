#pragma once
// The main window: the sixteen header fields, the menu "ファイル" (open, export to the
// clipboard, export to a file) and "設定" (the user settings window), and the button that
// enters the user defaults. A file opened by the menu, by a drop or from the command line fills
// the fields; the exports compose the header from them.

#include "header/scanner.h"
#include "ui/seams.h"

#include <QMainWindow>

#include <optional>
#include <string>

class QMimeData;

namespace lhp::ui {

class FieldBinding;
class OuterGeometry;
class TForm3;

class TForm1 : public QMainWindow, public header::FieldSink {
    Q_OBJECT
public:
    // `commandLineFile`, the program's first argument, is opened when the window is first shown.
    explicit TForm1(Platform platform, std::optional<std::string> commandLineFile = std::nullopt,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The user settings window, created after this one: "ユーザ設定" shows it, and every load
    // asks it whether the caption shows the full path.
    void setUserSettingsWindow(TForm3* form3) { m_form3 = form3; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWindow();
    void FormCreate();
    void FormShow();
    void FormClose();
    void DropFiles(const QMimeData& data);
    void Open1Click();
    void N1Click();
    void N3Click();
    void N4Click();
    void Button1Click();

    // Where the value readers deliver: the field's text, and for Genre and MidiDevice the list.
    void applyFieldValue(header::Field field, std::string value) override;
    void loadHeaderFile(const std::string& path);
    // The current values, or nothing after telling the user which field cannot be written.
    std::optional<header::FieldValues> exportableValues();

    Platform m_platform;
    FieldBinding* m_fields;
    TForm3* m_form3 = nullptr;
    header::FieldSeen m_fieldSeen{};
    std::string m_openFileName; // the file opened last, which the file export writes into
    std::string m_saveFileName; // the save dialog's last name
    std::optional<std::string> m_commandLineFile;
    bool m_shownBefore = false;
    OuterGeometry* m_outerGeometry;
};

} // namespace lhp::ui
