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

std::string FileError::reason() const {
    std::string reason = what;
    // Where `what` goes on after the failed step (where a copy is kept), it names the OS reason
    // at that step itself.
    const std::string os = osError != 0 ? std::strerror(osError) : "";
    if (!os.empty() && reason.find(os) == std::string::npos) {
        reason += (reason.empty() ? "" : ": ") + os;
    }
    return reason;
}

std::string FileError::messageWithReason() const {
    const std::string why = reason();
    return why.empty() ? message() : message() + " (" + why + ")";
}

} // namespace lhp::files
