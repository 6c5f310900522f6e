#include "files/file_error.h"

#include <cstring>

namespace lhp::files {

std::string FileError::message() const {
    switch (failure) {
    case Failure::CannotOpen:
        return "ファイル " + path + " は開けません.";
    case Failure::CannotCreate:
    case Failure::Changed:
        break;
    }
    return "ファイル " + path + " を作成できません.";
}

std::string FileError::messageWithReason() const {
    std::string reason = what;
    if (osError != 0) {
        reason += (reason.empty() ? "" : ": ") + std::string(std::strerror(osError));
    }
    return reason.empty() ? message() : message() + " (" + reason + ")";
}

} // namespace lhp::files
