#include "files/file_error.h"

#include <cstring>

namespace lhp::files {

std::string FileError::message() const {
    switch (failure) {
    case Failure::CannotOpen:
        return "ファイル " + path + " は開けません.";
    case Failure::CannotCreate:
        break;
    }
    return "ファイル " + path + " を作成できません.";
}

std::string FileError::messageWithReason() const {
    if (osError != 0)
        return message() + " (" + std::strerror(osError) + ")";
    if (!what.empty())
        return message() + " (" + what + ")";
    return message();
}

} // namespace lhp::files
