/*
 * Sends file-layer and settings failures to an ErrorReporter as dialogs, turning each UTF-8
 * message into a QString first.
 */
#include "ui/seams.h"

#include "files/recovery.h"

#include "ui/text_bridge.h"

namespace lhp::ui {

void reportFileError(ErrorReporter& errors, QWidget* parent, const files::FileError& error) {
    errors.showError(parent, fromUtf8(error.message()));
}

void recoverInterruptedWrite(const std::string& path, ErrorReporter& errors, QWidget* parent) {
    // There are three outcomes. An error shows messageWithReason, a non-empty string shows what
    // the recovery did, and an empty string means nothing needed mending, so nothing is shown.
    const auto recovered = files::recoverInterrupted(path);
    if (!recovered) {
        errors.showError(parent, fromUtf8(recovered.error().messageWithReason()));
    } else if (!recovered->empty()) {
        errors.showError(parent, fromUtf8(*recovered));
    }
}

std::optional<settings::IniStore> openSettings(const std::string& path, ErrorReporter& errors,
                                               QWidget* parent) {
    // On success the store is moved out to the caller. On failure one dialog is shown and the
    // caller gets an empty optional.
    auto store = settings::IniStore::open(path);
    if (!store) {
        reportFileError(errors, parent, store.error());
        return std::nullopt;
    }
    return std::move(*store);
}

bool saveSettings(const settings::IniStore& store, const std::string& path, ErrorReporter& errors,
                  QWidget* parent) {
    const files::Status saved = store.save(path);
    if (!saved) {
        reportFileError(errors, parent, saved.error());
        return false;
    }
    return true;
}

} // namespace lhp::ui
