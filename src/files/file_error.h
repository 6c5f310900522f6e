#pragma once
// The two failures of the file layer, with the path they concern. Every file access that fails
// (other than reading a data file, which reports nothing) ends in one of these.

#include "base/result.h"

#include <string>

namespace lhp::files {

enum class Failure {
    CannotOpen,   // "ファイル %s は開けません."
    CannotCreate, // "ファイル %s を作成できません."
    // The file is no longer the one that was read (changed, replaced, deleted or created by
    // someone else); nothing was written. Shown to the user as CannotCreate.
    Changed,
};

struct FileError {
    Failure failure = Failure::CannotOpen;
    std::string path; // as the caller named it
    int osError = 0;  // errno of the call that failed, 0 when the layer itself refused
    // What failed, in English, naming the path it concerns when that is not `path` (NAME.bak,
    // a copy of the former text), and where any kept copy of the former text is; may be empty.
    std::string what;

    // The window's message, UTF-8, with the path in place of %s and the closing full stop.
    std::string message() const;
    // What failed and the OS reason, "what: reason", either alone, or empty.
    std::string reason() const;
    // message() followed by reason() in brackets, for the terminal.
    std::string messageWithReason() const;
};

using Status = lhp::Status<FileError>;
template <class T> using Result = lhp::Result<T, FileError>;

inline Failed<FileError> fail(Failure failure, std::string path, int osError = 0,
                              std::string what = {}) {
    return Failed<FileError>{FileError{failure, std::move(path), osError, std::move(what)}};
}

} // namespace lhp::files
