#pragma once
// What the table window needs from outside, behind small interfaces so that tests can stand in
// for the dialogs, the store and the program it starts. realTablePlatform() gives the real ones.

#include "batch/catalogue.h"
#include "table/table_store.h"
#include "ui/seams.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace lhp::table {

// One line of the preview shown before saving.
struct PreviewLine {
    QString file;    // the path as shown
    QString field;   // the caption, empty for a file that is not saved
    QString before;  // as read
    QString after;   // as it will be written
    QString blocked; // why this file is not saved, or empty
};

enum class UnsavedAnswer { Save, Discard, Cancel };

// A catalogue file chosen to export to or import from, and its form.
struct CatalogueChoice {
    std::string path; // file-system bytes
    bool json = false;
    // CSV: the encoding chosen, or nothing for UTF-8 as apply reads it unless told (import).
    std::optional<batch::CatalogueEncoding> encoding;
};

class TableDialogs {
public:
    virtual ~TableDialogs() = default;
    // A folder to open, as file-system bytes, or nothing.
    virtual std::optional<std::string> chooseFolder(QWidget* parent) = 0;
    // Files to open, as file-system bytes; empty when cancelled.
    virtual std::vector<std::string> chooseFiles(QWidget* parent) = 0;
    // Shows what a save will change; true to go on.
    virtual bool confirmSave(QWidget* parent, const std::vector<PreviewLine>& lines) = 0;
    // Where to export the table and in which form, or nothing.
    virtual std::optional<CatalogueChoice> chooseExport(QWidget* parent) = 0;
    // A catalogue to import, or nothing.
    virtual std::optional<CatalogueChoice> chooseImport(QWidget* parent) = 0;
    // The window has unsaved edits and is asked to close or to open something else.
    virtual UnsavedAnswer askUnsaved(QWidget* parent) = 0;
};

struct TablePlatform {
    std::shared_ptr<TableStore> store;
    std::shared_ptr<TableDialogs> dialogs;
    std::shared_ptr<ui::ErrorReporter> errors;
    std::shared_ptr<ui::MidiDeviceList> midiDevices;
    // The shared settings file's path, worked out again at every use.
    std::function<std::string()> settingsPath;
    // Opens a data file in lirn-header-project; false after telling the user why not.
    std::function<bool(QWidget* parent, const std::string& path)> openInProject;
};

TablePlatform realTablePlatform();

} // namespace lhp::table
