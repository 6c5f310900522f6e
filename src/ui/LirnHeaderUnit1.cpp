#include "ui/LirnHeaderUnit1.h"

#include "header/composer.h"
#include "header/data_file.h"
#include "header/field_rules.h"
#include "header/header_writer.h"
#include "settings/profile.h"
#include "ui/LirnHeaderUnit3.h"
#include "ui/field_binding.h"
#include "ui/form_style.h"
#include "ui/text_bridge.h"
#include "ui/uri_list.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace lhp::ui {

using header::Field;

namespace {

const QString mainTitle = QStringLiteral("Lirn Header Project");
const QString captionPrefix = QStringLiteral("Lirn Header Project -");

// Where each header field stands, in design pixels, and its place in the tab order.
struct FieldPlace {
    Field field;
    const char* label;
    QRect labelAt; // the label sizes itself to its caption from here
    QRect controlAt;
    int tabOrder;
};

constexpr FieldPlace fieldPlaces[] = {
    {Field::Title, "Label14", {8, 24, 39, 12}, {56, 24, 321, 20}, 11},
    {Field::Lirndby, "Label1", {8, 48, 36, 12}, {56, 48, 321, 20}, 0},
    {Field::Composer, "Label2", {8, 72, 36, 12}, {56, 72, 321, 20}, 1},
    {Field::Arranger, "Label3", {8, 96, 36, 12}, {56, 96, 321, 20}, 2},
    {Field::Lyricist, "Label4", {8, 120, 36, 12}, {56, 120, 321, 20}, 3},
    {Field::DataDate, "Label5", {8, 144, 36, 12}, {56, 144, 321, 20}, 4},
    {Field::Artist, "Label7", {8, 168, 36, 12}, {56, 168, 321, 20}, 5},
    {Field::Genre, "Label8", {0, 192, 43, 12}, {56, 192, 321, 20}, 16},
    {Field::ComposedYear, "Label15", {8, 216, 36, 12}, {56, 216, 321, 20}, 12},
    {Field::HomePage, "Label9", {400, 24, 69, 12}, {480, 24, 361, 20}, 6},
    {Field::EMail, "Label10", {400, 48, 73, 12}, {480, 48, 361, 20}, 7},
    {Field::LirnVersion, "Label11", {384, 72, 85, 12}, {480, 72, 81, 20}, 8},
    {Field::DataVersion, "Label16", {384, 96, 86, 12}, {480, 96, 81, 20}, 13},
    {Field::Comment, "Label12", {432, 120, 37, 12}, {480, 120, 361, 20}, 9},
    {Field::MidiDevice, "Label6", {424, 144, 48, 12}, {480, 144, 249, 20}, 10},
    {Field::Impression, "Label17", {448, 168, 24, 12}, {480, 168, 361, 20}, 15},
};
constexpr int button1TabOrder = 14;

// The designed window is 860 x 299 with its frame and menu; this is what its client holds.
constexpr QSize designClientSize(852, 253);

QString latin1(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The first local file of a drop, by the bytes of its name (see uri_list.h).
std::optional<std::string> firstLocalFile(const QMimeData& data) {
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    return firstLocalFilePath(
        std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
}

} // namespace

TForm1::TForm1(Platform platform, std::optional<std::string> commandLineFile, QWidget* parent)
    : QMainWindow(parent), m_platform(std::move(platform)), m_fields(new FieldBinding(this)),
      m_commandLineFile(std::move(commandLineFile)), m_outerGeometry(new OuterGeometry(this)) {
    buildWindow();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildWindow() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(mainTitle);
    setFont(formFont());
    const DesignScale scale(*this);
    move(scale(158), scale(168));
    resize(scale(QSize(860, 299)));

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    file->setObjectName(QStringLiteral("File1"));
    const auto addEntry = [this](QMenu* menu, const char* name, const QString& text,
                                 void (TForm1::*handler)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    addEntry(file, "Open1", QStringLiteral("開く"), &TForm1::Open1Click);
    addEntry(file, "N1", QStringLiteral("ヘッダーをクリップボードへ出力"), &TForm1::N1Click);
    addEntry(file, "N4", QStringLiteral("ヘッダーをファイルに出力"), &TForm1::N4Click);
    QMenu* setup = menuBar()->addMenu(QStringLiteral("設定"));
    setup->setObjectName(QStringLiteral("N2"));
    addEntry(setup, "N3", QStringLiteral("ユーザ設定"), &TForm1::N3Click);

    const ScrolledLayout layout(this, scale, designClientSize);
    setCentralWidget(layout.area());
    QWidget* content = layout.content();

    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const FieldPlace& place : fieldPlaces) {
        const header::FieldInfo& info = header::info(place.field);
        auto* label = new QLabel(fromUtf8(info.caption), content);
        label->setObjectName(QString::fromLatin1(place.label));
        label->move(scale(place.labelAt).topLeft());
        label->adjustSize();

        QWidget* control = nullptr;
        if (info.isList) {
            auto* combo = new QComboBox(content);
            combo->setEditable(true);
            // The list grows only by the list rule, never by pressing Enter; no completion
            // either, which would change typed text (case-insensitively) into an entry.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setCompleter(nullptr);
            combo->lineEdit()->setAcceptDrops(false);
            ignoreWheelUnlessFocused(combo);
            m_fields->bind(place.field, combo);
            control = combo;
        } else {
            auto* edit = new QLineEdit(content);
            m_fields->bind(place.field, edit);
            control = edit;
        }
        // Files dropped anywhere on the window open them; the boxes must not take the drop as
        // text.
        control->setAcceptDrops(false);
        control->setObjectName(latin1(info.control));
        control->setGeometry(scale(place.controlAt));
        tabOrder.emplace_back(place.tabOrder, control);
    }
    for (std::string_view genre : header::designedGenres) {
        m_fields->appendToList(Field::Genre, encodeText(QString::fromUtf8(genre)).value());
    }

    auto* button = new QPushButton(QStringLiteral("ユーザ設定値を入力"), content);
    button->setObjectName(QStringLiteral("Button1"));
    button->setGeometry(scale(QRect(480, 208, 129, 17)));
    connect(button, &QPushButton::clicked, this, &TForm1::Button1Click);
    tabOrder.emplace_back(button1TabOrder, button);

    auto* blank = new QLabel(content); // never written
    blank->setObjectName(QStringLiteral("Label13"));
    blank->setGeometry(scale(QRect(128, 208, 4, 12)));
    auto* credit = new QLabel(QStringLiteral("Lirn Header Project Ver.%1  2026  the LHP team")
                                  .arg(QStringLiteral(LHP_VERSION)),
                              content);
    credit->setObjectName(QStringLiteral("Label18"));
    credit->setGeometry(scale(QRect(496, 232, 346, 12)));

    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    }
    tabOrder.front().second->setFocus();
}

void TForm1::FormCreate() {
    m_fields->clearList(Field::MidiDevice);

    // A settings file that cannot be read has been reported; the window starts as if there were
    // none. The error box has no parent: one parented to this window, not shown yet, would make
    // Qt create the window early, and a created window is placed by its inner area, not its
    // frame.
    const settings::IniStore store =
        openSettings(m_platform.settingsPath(), *m_platform.errors, nullptr)
            .value_or(settings::IniStore{});
    const settings::Geometry geometry = settings::readGeometry(store);
    // The settings file keeps the outer frame.
    m_outerGeometry->set(QRect(geometry.left, geometry.top, geometry.width, geometry.height));
    const settings::Profile profile = settings::readProfile(store);
    for (const settings::ProfileText& text : settings::profileTexts) {
        m_fields->setValue(text.field, profile.*text.member);
    }

    // The profile's device heads the list even when it is empty, and again among the devices
    // when it is one of them.
    m_fields->appendToList(Field::MidiDevice, profile.generator);
    for (const std::string& device : m_platform.midiDevices->outputDevices()) {
        m_fields->appendToList(Field::MidiDevice, device);
    }

    m_fields->setText(Field::DataDate,
                      QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    setAcceptDrops(true);
    m_fieldSeen = {};
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownBefore) {
        m_shownBefore = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    if (m_commandLineFile) {
        m_openFileName = *m_commandLineFile;
        loadHeaderFile(m_openFileName);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::FormClose() {
    // Whatever happens to the settings file, the window closes: a failure has been reported.
    const std::string path = m_platform.settingsPath();
    auto store = openSettings(path, *m_platform.errors, this);
    if (!store) {
        return;
    }
    const QRect frame = frameGeometry();
    settings::writeGeometry(*store, {frame.height(), frame.width(), frame.top(), frame.left()});
    saveSettings(*store, path, *m_platform.errors, this);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && firstLocalFile(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    if (event->mimeData()) {
        DropFiles(*event->mimeData());
    }
    event->acceptProposedAction();
}

void TForm1::DropFiles(const QMimeData& data) {
    // The first local file only, whatever the length of its path.
    const auto path = firstLocalFile(data);
    if (!path) {
        return;
    }
    m_openFileName = *path;
    loadHeaderFile(m_openFileName);
}

void TForm1::Open1Click() {
    const auto chosen = m_platform.openChooser->choose(this, m_openFileName);
    if (!chosen) {
        return;
    }
    m_openFileName = *chosen;
    loadHeaderFile(m_openFileName);
}

void TForm1::loadHeaderFile(const std::string& path) {
    m_fields->clearAll();
    m_fieldSeen = {};
    const bool fullPath = m_form3 != nullptr && m_form3->showsFullPath();
    const std::string_view shown = fullPath ? std::string_view(path) : header::fileNamePart(path);
    setWindowTitle(captionPrefix + fileNameText(shown));
    recoverInterruptedWrite(path, *m_platform.errors, this);
    // Reading a data file reports nothing: a file that cannot be opened leaves the fields empty,
    // and a read error part way keeps what was read.
    header::scanDataFile(path, m_fieldSeen, *this);
}

void TForm1::applyFieldValue(Field field, std::string value) {
    if (header::info(field).isList) {
        m_fields->addToList(field, value);
    }
    m_fields->setValue(field, std::move(value));
}

std::optional<header::FieldValues> TForm1::exportableValues() {
    auto values = m_fields->values();
    if (values) {
        return std::move(*values);
    }
    const FieldProblem& problem = values.error();
    m_platform.errors->showError(
        this,
        QStringLiteral("ヘッダーを出力できません。「%1」の文字 %2 はシフトJIS (コードページ "
                       "932) で表せません。その文字を直してから出力してください。")
            .arg(fromUtf8(header::info(problem.field).caption), characterName(problem.error)));
    return std::nullopt;
}

void TForm1::N1Click() {
    const auto values = exportableValues();
    if (!values) {
        return;
    }
    const std::string text = header::joinLines(header::composeHeaderLines(*values));
    QGuiApplication::clipboard()->setText(displayText(text));
}

void TForm1::N4Click() {
    const auto values = exportableValues();
    if (!values) {
        return;
    }
    std::string target;
    header::HeaderWriteOptions options;
    if (!m_openFileName.empty()) {
        // The opened file must still be there: a missing one is "cannot open", not a new file.
        target = m_openFileName;
        options.ifMissing = files::IfMissing::Fail;
    } else {
        // Writing a new file does not make it the opened file; the next export asks again.
        const auto chosen = m_platform.saveChooser->choose(this, m_saveFileName);
        if (!chosen) {
            return;
        }
        m_saveFileName = *chosen;
        target = *chosen;
        options.ifMissing = files::IfMissing::Create;
    }
    recoverInterruptedWrite(target, *m_platform.errors, this);
    const auto written =
        header::writeHeaderFile(target, header::composeHeaderLines(*values), options);
    if (!written) {
        reportFileError(*m_platform.errors, this, written.error());
    }
}

void TForm1::N3Click() {
    if (m_form3 == nullptr) {
        return;
    }
    if (!m_form3->isVisible()) {
        // A window transient for the main window: the window manager keeps it above the main
        // window, so it never gets lost behind it.
        m_form3->winId();
        m_form3->windowHandle()->setTransientParent(windowHandle());
        m_form3->show();
    }
    m_form3->raise();
    m_form3->activateWindow();
}

void TForm1::Button1Click() {
    // The profile as stored on disk, not as the user settings window shows it.
    const auto store = openSettings(m_platform.settingsPath(), *m_platform.errors, this);
    if (!store) {
        return;
    }
    const settings::Profile profile = settings::readProfile(*store);
    for (const settings::ProfileText& text : settings::profileTexts) {
        m_fields->setValue(text.field, profile.*text.member);
        if (header::info(text.field).isList) {
            m_fields->addToList(text.field, profile.*text.member);
        }
    }
}

} // namespace lhp::ui
