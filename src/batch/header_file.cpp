/*
 * Loads one data file's header for the batch commands and turns read failures into FileError
 * values and messages. loadHeader mends an interrupted write before reading, so the read sees the
 * mended file. readFailure maps a ReadStatus to a CannotOpen error, and describe formats any
 * FileError for people.
 */
#include "batch/header_file.h"

#include "batch/text_forms.h"
#include "batch/translate.h"
#include "files/recovery.h"

#include <cerrno>

namespace lhp::batch {

files::Result<header::FieldValues> loadHeader(const std::string& path, const Notice& notice,
                                              files::FileIdentity* identity) {
    // Mending comes before the read, so the values and identity are those of the file as it is
    // afterwards.
    auto mended = files::recoverInterrupted(path);
    if (!mended)
        return Failed<files::FileError>{mended.error()};
    // notice is told only when the recovery returned a message, and only if a notice was given.
    if (!mended->empty() && notice)
        notice(*mended);
    header::DataFileValues read = header::readDataFile(path);
    if (!read.status.whole())
        return Failed<files::FileError>{readFailure(path, read.status)};
    if (identity)
        *identity = read.status.identity;
    return std::move(read.values);
}

files::FileError readFailure(const std::string& path, const header::ReadStatus& status) {
    // Order matters: a read error part way wins over the folder case, and osError 0 means not a
    // regular file only once those two are ruled out.
    if (status.outcome == header::ReadOutcome::ReadError)
        return {files::Failure::CannotOpen, path, status.osError,
                format(_("read error at byte %s"), {std::to_string(status.errorOffset)})};
    if (status.isFolder)
        return {files::Failure::CannotOpen, path, EISDIR, {}};
    if (status.osError == 0)
        return {files::Failure::CannotOpen, path, 0, _("not a regular file")};
    return {files::Failure::CannotOpen, path, status.osError, {}};
}

std::string describe(const files::FileError& error) {
    // The window's two texts, in the terminal's language: in Japanese they are the window's own.
    const char* pattern = error.failure == files::Failure::CannotOpen
                              ? _("File %s cannot be opened.")
                              : _("File %s cannot be created.");
    // The path goes through shownPath before it enters the message.
    const std::string message = format(pattern, {shownPath(error.path)});
    const std::string why = error.reason();
    // Gives "File x cannot be opened. (reason)" when the error has a reason, and the sentence
    // alone otherwise.
    return why.empty() ? message : message + " (" + why + ")";
}

} // namespace lhp::batch
