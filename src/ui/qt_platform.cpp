// The real platform: Qt's file dialogs and error box, the ALSA device list and the settings file
// beside the executable.

#include "settings/settings_path.h"
#include "ui/midi_devices.h"
#include "ui/seams.h"
#include "ui/text_bridge.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace lhp::ui {

namespace {

std::optional<std::string> runDialog(QFileDialog& dialog, const std::string& startName) {
    if (!startName.empty()) {
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(startName)));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

// "開く": one filter listing both extensions; a typed name of a file that does not exist is
// accepted (opening it then reads nothing).
class OpenDialog : public FileChooser {
public:
    std::optional<std::string> choose(QWidget* parent, const std::string& startName) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Ｌｉｒｎファイル (*.lir *.txt)"));
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        return runDialog(dialog, startName);
    }
};

// No filter and no overwrite question: choosing an existing file puts the header on its top.
class SaveDialog : public FileChooser {
public:
    std::optional<std::string> choose(QWidget* parent, const std::string& startName) override {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return runDialog(dialog, startName);
    }
};

class MessageBoxReporter : public ErrorReporter {
public:
    void showError(QWidget* parent, const QString& message) override {
        QMessageBox::critical(parent, QStringLiteral("Lirn Header Project"), message,
                              QMessageBox::Ok);
    }
};

} // namespace

Platform realPlatform() {
    return Platform{
        std::make_shared<OpenDialog>(),          std::make_shared<SaveDialog>(),
        std::make_shared<MessageBoxReporter>(),  std::make_shared<AlsaMidiDeviceList>(),
        [] { return settings::settingsPath(); },
    };
}

} // namespace lhp::ui
