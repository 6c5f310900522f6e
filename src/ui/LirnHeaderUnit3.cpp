#include "ui/LirnHeaderUnit3.h"

#include "settings/profile.h"
#include "ui/form_style.h"
#include "ui/text_bridge.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lhp::ui {

namespace {

// The four profile texts, in the order of Edit1 to Edit4 and of the settings file's keys.
struct ProfileRow {
    const char* label;
    const char* caption; // UTF-8
    QRect labelAt;
    const char* edit;
    QRect editAt;
    const char* key;
};

constexpr ProfileRow profileRows[] = {
    {"Label1", "既定ユーザ名", {32, 16, 72, 12}, "Edit1", {112, 16, 177, 20}, settings::keys::name},
    {"Label2",
     "既定ホームページ",
     {8, 40, 93, 12},
     "Edit2",
     {112, 40, 361, 20},
     settings::keys::homepage},
    {"Label3",
     "既定メールアドレス",
     {8, 64, 97, 12},
     "Edit3",
     {112, 64, 361, 20},
     settings::keys::mail},
    {"Label4",
     "既定音源",
     {56, 88, 48, 12},
     "Edit4",
     {112, 88, 177, 20},
     settings::keys::generator},
};
static_assert(std::size(profileRows) == std::size(settings::profileTexts),
              "one row of the window per text of the profile, in the same order");

QString captionOfKey(std::string_view key) {
    for (const ProfileRow& row : profileRows) {
        if (key == row.key) {
            return QString::fromUtf8(row.caption);
        }
    }
    return fromUtf8(key);
}

} // namespace

TForm3::TForm3(Platform platform, QWidget* parent)
    // A dialog's window type: X11 window managers keep only such windows above the window they
    // are transient for (the main window, N3Click). It stays modeless.
    : QWidget(parent, Qt::Dialog), m_platform(std::move(platform)) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("ユーザ設定"));
    setFont(formFont());
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    const DesignScale scale(*this);
    // The designed position and size are the outer frame's, as for the main window.
    (new OuterGeometry(this))->set(scale(QRect(415, 142, 514, 243)));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    const ScrolledLayout layout(this, scale, QSize(506, 216));
    box->addWidget(layout.area());
    QWidget* content = layout.content();

    QLineEdit* edits[4] = {};
    for (std::size_t i = 0; i < std::size(profileRows); ++i) {
        const ProfileRow& row = profileRows[i];
        auto* label = new QLabel(QString::fromUtf8(row.caption), content);
        label->setObjectName(QString::fromLatin1(row.label));
        label->move(scale(row.labelAt).topLeft());
        label->adjustSize();
        edits[i] = new QLineEdit(content);
        edits[i]->setObjectName(QString::fromLatin1(row.edit));
        edits[i]->setGeometry(scale(row.editAt));
        m_profileTexts[i] = std::make_unique<BoundText>(edits[i], edits[i]);
    }
    Edit1 = edits[0];
    Edit2 = edits[1];
    Edit3 = edits[2];
    Edit4 = edits[3];

    Button1 = new QPushButton(QStringLiteral("ＯＫ"), content);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(scale(QRect(352, 184, 113, 25)));
    Button1->setFont(formFont(12, true));
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    GroupBox1 = new QGroupBox(QStringLiteral("パスの表示"), content);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(scale(QRect(24, 120, 97, 81)));
    RadioButton1 = new QRadioButton(QStringLiteral("する"), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(scale(QRect(16, 24, 57, 17)));
    RadioButton2 = new QRadioButton(QStringLiteral("しない"), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(scale(QRect(16, 48, 65, 17)));
    RadioButton2->setChecked(true);
    // Tab enters the group once, at its checked button; the arrow keys move within it.
    for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        connect(radio, &QRadioButton::toggled, radio, [radio](bool checked) {
            radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Button1);
    setTabOrder(Button1, Edit4);
    setTabOrder(Edit4, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    Edit1->setFocus();

    FormCreate();
}

TForm3::~TForm3() = default;

bool TForm3::showsFullPath() const {
    return RadioButton1->isChecked();
}

void TForm3::FormCreate() {
    // No parent for the error box: this window is hidden, and parenting the box to it would
    // create it early, placed by its inner area instead of its frame (see TForm1::FormCreate).
    const auto store = openSettings(m_platform.settingsPath(), *m_platform.errors, nullptr);
    if (!store) {
        return; // the controls keep their design: empty boxes, "しない"
    }
    const settings::Profile profile = settings::readProfile(*store);
    for (std::size_t i = 0; i < std::size(settings::profileTexts); ++i) {
        m_profileTexts[i]->setBytes(profile.*settings::profileTexts[i].member);
    }
    if (profile.fullPath) {
        RadioButton1->setChecked(true);
    }
}

void TForm3::Button1Click() {
    settings::Profile profile;
    for (std::size_t i = 0; i < std::size(settings::profileTexts); ++i) {
        auto value = m_profileTexts[i]->value();
        if (!value) {
            m_platform.errors->showError(
                this,
                QStringLiteral("保存できません。「%1」の文字 %2 はシフトJIS (コードページ "
                               "932) で表せません。その文字を直してから保存してください。")
                    .arg(QString::fromUtf8(profileRows[i].caption), characterName(value.error())));
            return;
        }
        profile.*settings::profileTexts[i].member = std::move(*value);
    }
    profile.fullPath = RadioButton1->isChecked();

    const std::string path = m_platform.settingsPath();
    auto store = openSettings(path, *m_platform.errors, this);
    if (!store) {
        return;
    }
    if (const auto written = settings::writeProfile(*store, profile); !written) {
        // Only a line break or NUL can be refused; it would split the settings file's line.
        m_platform.errors->showError(
            this, QStringLiteral("保存できません。「%1」に改行またはNUL文字があります。")
                      .arg(captionOfKey(written.error().key)));
        return;
    }
    if (!saveSettings(*store, path, *m_platform.errors, this)) {
        return; // stays open: the user may try again or close it
    }
    hide();
}

} // namespace lhp::ui
