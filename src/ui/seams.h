#pragma once
// What the windows need from the platform, behind small interfaces so that tests can stand in
// for the dialogs, the error box, the MIDI devices and the settings file's place. realPlatform()
// gives the real ones.

#include "files/file_error.h"
#include "settings/ini_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace lhp::ui {

// Asks the user for a file name. `startName` is offered first (may be empty). Returns the name
// as file-system bytes, or nothing when the user cancels.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> choose(QWidget* parent, const std::string& startName) = 0;
};

// Shows a failure to the user and returns once it was acknowledged.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void showError(QWidget* parent, const QString& message) = 0;
};

// The system's MIDI output devices.
class MidiDeviceList {
public:
    virtual ~MidiDeviceList() = default;
    // Device names in code page 932, at most 32 bytes each, in device order. No devices (or no
    // way to ask) gives an empty list; nothing is reported.
    virtual std::vector<std::string> outputDevices() = 0;
};

struct Platform {
    std::shared_ptr<FileChooser> openChooser; // "開く"
    std::shared_ptr<FileChooser> saveChooser; // the file export when no file was opened
    std::shared_ptr<ErrorReporter> errors;
    std::shared_ptr<MidiDeviceList> midiDevices;
    // The settings file's path, worked out again at every use.
    std::function<std::string()> settingsPath;
};

// The file dialogs, the standard error box, the ALSA sequencer and the settings file beside the
// executable.
Platform realPlatform();

// Shows a file layer failure with its message ("ファイル %s は開けません." ...).
void reportFileError(ErrorReporter& errors, QWidget* parent, const files::FileError& error);

// Mends an in-place write of the data file `path` that was cut short (files::recoverInterrupted)
// and tells the user what was done, or why it could not be; says nothing when all was well.
void recoverInterruptedWrite(const std::string& path, ErrorReporter& errors, QWidget* parent);

// Loads the settings file (a missing one loads empty); a file that cannot be read is reported
// and gives nothing.
std::optional<settings::IniStore> openSettings(const std::string& path, ErrorReporter& errors,
                                               QWidget* parent);
// Writes the settings file back; a failure is reported and gives false.
bool saveSettings(const settings::IniStore& store, const std::string& path, ErrorReporter& errors,
                  QWidget* parent);

} // namespace lhp::ui
