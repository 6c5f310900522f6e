#include "batch/header_file.h"

#include "batch/text_forms.h"
#include "batch/translate.h"
#include "header/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lhp::batch {

namespace {

// The scanner's buffer: data files are small, and a large one just takes more reads.
constexpr std::size_t kSmallBuffer = 16 * 1024;

} // namespace

files::Result<header::FieldValues> loadHeader(const std::string& path, struct stat* status) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return files::fail(files::Failure::CannotOpen, path, errno);
    struct stat own {};
    struct stat& st = status ? *status : own;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return files::fail(files::Failure::CannotOpen, path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return files::fail(files::Failure::CannotOpen, path, EISDIR);
        return files::fail(files::Failure::CannotOpen, path, 0, _("not a regular file"));
    }
    header::ValueStore store;
    header::FdSource source(fd, kSmallBuffer);
    header::FieldSeen seen{};
    header::scanHeader(source, seen, store);
    ::close(fd);
    return std::move(store.values);
}

std::string describe(const files::FileError& error) {
    files::FileError shown = error;
    shown.path = shownPath(error.path);
    return shown.messageWithReason();
}

} // namespace lhp::batch
