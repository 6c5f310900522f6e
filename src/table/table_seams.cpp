/*
 * Supplies the table window's real outside services: file dialogs that return paths as file-system
 * bytes, a catalogue picker that also works out the file's form, a preview of pending changes
 * before saving, the unsaved-changes question and a launcher for the desktop program.
 * realTablePlatform gathers these with a new store and the error reporter, MIDI device list and
 * settings path of the shared ui platform. Each dialog runs modally and returns nothing, or an
 * empty list, when cancelled.
 */
#include "table/table_seams.h"

#include "settings/settings_path.h"
#include "table/core_table_store.h"
#include "table/failure_text.h"
#include "table/project_launcher.h"
#include "ui/text_bridge.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace lhp::table {

namespace {

// The forms of a catalogue, as the file dialog's filters name them.
const QString csvUtf8 = QStringLiteral("CSV UTF-8 (*.csv)");
const QString csvCp932 = QStringLiteral("CSV シフトJIS (*.csv)");
const QString jsonLines = QStringLiteral("JSON Lines (*.jsonl *.json)");

// Export and import share this picker; the filter the user picked comes back in `filter` and
// steers the form. Example: saving as list.jsonl with the CSV UTF-8 filter still gives json true,
// because the name's ending counts too.
std::optional<CatalogueChoice> chooseCatalogue(QWidget* parent, bool exporting) {
    const QString filters =
        csvUtf8 + QStringLiteral(";;") + csvCp932 + QStringLiteral(";;") + jsonLines;
    QString filter;
    const QString name =
        exporting
            ? QFileDialog::getSaveFileName(parent,
                                           QStringLiteral("カタログを書き出す (保存済みの値)"),
                                           QString(), filters, &filter)
            : QFileDialog::getOpenFileName(parent, QStringLiteral("カタログを読み込む"), QString(),
                                           filters, &filter);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    CatalogueChoice choice;
    // encodeName turns the dialog's text into the bytes the file system uses, so the store opens
    // the same file.
    choice.path = QFile::encodeName(name).toStdString();
    // Reading, JSON is told by its first byte; writing, by the filter or the name.
    choice.json = filter == jsonLines || name.endsWith(QStringLiteral(".json")) ||
                  name.endsWith(QStringLiteral(".jsonl"));
    // When importing, only the code page 932 filter names an encoding; any other filter leaves it
    // unset, and the reader then takes UTF-8 unless told otherwise.
    if (filter == csvCp932) {
        choice.encoding = batch::CatalogueEncoding::Cp932;
    } else if (exporting) {
        choice.encoding = batch::CatalogueEncoding::Utf8;
    }
    return choice;
}

class RealDialogs : public TableDialogs {
public:
    std::optional<std::string> chooseFolder(QWidget* parent) override {
        const QString folder =
            QFileDialog::getExistingDirectory(parent, QStringLiteral("フォルダを開く"));
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return QFile::encodeName(folder).toStdString();
    }

    std::vector<std::string> chooseFiles(QWidget* parent) override {
        std::vector<std::string> files;
        for (const QString& name : QFileDialog::getOpenFileNames(
                 parent, QStringLiteral("ファイルを開く"), QString(),
                 QStringLiteral("Ｌｉｒｎファイル (*.lir *.txt *.LIR *.TXT)"))) {
            files.push_back(QFile::encodeName(name).toStdString());
        }
        return files;
    }

    std::optional<CatalogueChoice> chooseExport(QWidget* parent) override {
        return chooseCatalogue(parent, true);
    }

    std::optional<CatalogueChoice> chooseImport(QWidget* parent) override {
        return chooseCatalogue(parent, false);
    }

    // Each line is one changed field. For a file that will not be saved, the line instead shows
    // the reason in red in the last column, in place of the field and its values.
    bool confirmSave(QWidget* parent, const std::vector<PreviewLine>& lines) override {
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("保存する変更"));
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(
            new QLabel(QStringLiteral("次の変更をファイルに書き込みます。"), &dialog));
        auto* list = new QTreeWidget(&dialog);
        list->setRootIsDecorated(false);
        list->setHeaderLabels({QStringLiteral("ファイル"), QStringLiteral("項目"),
                               QStringLiteral("変更前"), QStringLiteral("変更後")});
        for (const PreviewLine& line : lines) {
            auto* item = new QTreeWidgetItem(list);
            item->setText(0, line.file);
            if (line.blocked.isEmpty()) {
                item->setText(1, line.field);
                item->setText(2, line.before);
                item->setText(3, line.after);
            } else {
                item->setText(1, QStringLiteral("保存しません"));
                item->setText(3, line.blocked);
                item->setForeground(3, QBrush(Qt::red));
            }
        }
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        layout->addWidget(list);
        auto* buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        dialog.resize(800, 400);
        // Returns true only for the Save button; the Cancel button or closing the window rejects.
        return dialog.exec() == QDialog::Accepted;
    }

    // Anything other than the save or discard button, such as closing the box, comes back as
    // Cancel.
    UnsavedAnswer askUnsaved(QWidget* parent) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Lirn Header Table"),
                        QStringLiteral("保存していない変更があります。保存しますか?"),
                        QMessageBox::NoButton, parent);
        QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
        QPushButton* discard =
            box.addButton(QStringLiteral("保存しない"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        if (box.clickedButton() == save) {
            return UnsavedAnswer::Save;
        }
        return box.clickedButton() == discard ? UnsavedAnswer::Discard : UnsavedAnswer::Cancel;
    }
};

} // namespace

// Each call builds a fresh store and fresh dialogs; the other services are the same shared objects
// the ui platform gives.
TablePlatform realTablePlatform() {
    const ui::Platform windows = ui::realPlatform();
    TablePlatform platform;
    platform.store = std::make_shared<CoreTableStore>();
    platform.dialogs = std::make_shared<RealDialogs>();
    platform.errors = windows.errors;
    platform.midiDevices = windows.midiDevices;
    platform.settingsPath = windows.settingsPath;
    // The lambda holds its own share of the error reporter, so the reporter stays usable for as
    // long as the platform's copy of openInProject lives.
    platform.openInProject = [errors = windows.errors](QWidget* parent, const std::string& path) {
        // The program is looked up again at every call: beside this executable first, then on
        // PATH.
        const std::string program = findProjectProgram(settings::executableFolder());
        if (program.empty()) {
            errors->showError(parent, QStringLiteral("lirn-header-project が見つかりません。"));
            return false;
        }
        // startDetached leaves errno set when it fails, and that value becomes the reason in the
        // message. Returning false tells the caller the user has already been told.
        if (!startDetached(program, path)) {
            errors->showError(
                parent, QStringLiteral("%1 を起動できません (%2)。")
                            .arg(ui::displayText(program), ui::fromUtf8(osReasonText(errno))));
            return false;
        }
        return true;
    };
    return platform;
}

} // namespace lhp::table
