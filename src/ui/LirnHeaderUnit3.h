#pragma once
// The user settings window "ユーザ設定": the profile the main window's button enters into the
// fields (default user name, home page, mail address, sound device) and whether captions show
// an opened file's full path. Created hidden; loads the stored profile once, when it is created;
// OK stores the profile and hides the window; its close box only hides it, keeping what was
// typed on screen and nothing in the settings file.

#include "ui/bound_text.h"
#include "ui/seams.h"

#include <QWidget>

#include <array>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lhp::ui {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(Platform platform, QWidget* parent = nullptr);
    ~TForm3() override;

    // The path display setting: "する" is checked now, stored or not.
    bool showsFullPath() const;

private:
    void FormCreate();
    void Button1Click();

    Platform m_platform;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    // The bytes behind Edit1 to Edit4, in that order.
    std::array<std::unique_ptr<BoundText>, 4> m_profileTexts;
};

} // namespace lhp::ui
