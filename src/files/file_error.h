#pragma once
// The two failures of the file layer, with the path they concern. Every file access that fails
// (other than reading a data file, which reports nothing) ends in one of these.

#include "base/result.h"

#include <string>

namespace lhp::files {

enum class Failure {
    CannotOpen,   // "ファイル %s は開けません."
    CannotCreate, // "ファイル %s を作成できません."
};

struct FileError {
    Failure failure = Failure::CannotOpen;
    std::string path;  // as the caller named it
    int osError = 0;   // errno of the call that failed, 0 when the layer itself refused
    std::string what;  // extra detail in English for logs and the terminal, may be empty

    // The user's message, UTF-8, with the path in place of %s and the closing full stop.
    std::string message() const;
    // message() followed by the OS reason in parentheses when there is one.
    std::string messageWithReason() const;
};

using Status = lhp::Status<FileError>;
template <class T> using Result = lhp::Result<T, FileError>;

inline Failed<FileError> fail(Failure failure, std::string path, int osError = 0,
                              std::string what = {}) {
    return Failed<FileError>{FileError{failure, std::move(path), osError, std::move(what)}};
}

} // namespace lhp::files
