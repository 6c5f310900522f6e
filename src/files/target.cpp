#include "files/target.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace lhp::files::detail {
namespace {

constexpr int MaxLinkHops = 40;
constexpr int MaxReopens = 8;

// Follows symbolic links from `path` to a name that is not a link. That name may not exist: a
// dangling link names the file to create. Returns 0 or errno (ELOOP, ENAMETOOLONG).
int resolveLinks(const std::string& path, std::string& target) {
    target = path;
    std::vector<char> buffer(PATH_MAX);
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        // Any other failure (a missing folder, no search permission) is met again, and
        // reported, when the file itself is opened.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return 0;
        }
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) == buffer.size()) {
            return ENAMETOOLONG;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : joinPath(splitPath(target).folder, link);
    }
    return ELOOP;
}

// Opens the file itself (not the folder) and checks what it is.
Status openFile(Target& t, IfMissing ifMissing) {
    const std::string& given = t.given;
    t.former.reset();
    t.found = false;
    // O_NONBLOCK: a FIFO must not hang the open; it is refused below.
    const int fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if ((error != ENOENT && error != ENOTDIR) || ifMissing == IfMissing::Fail) {
            return fail(Failure::CannotOpen, given, error);
        }
        return {};
    }
    t.former = Fd(fd);
    t.found = true;
    if (::fstat(fd, &t.st) != 0) {
        return fail(Failure::CannotOpen, given, errno);
    }
    if (S_ISDIR(t.st.st_mode)) {
        return fail(Failure::CannotOpen, given, EISDIR);
    }
    if (!S_ISREG(t.st.st_mode)) {
        return fail(Failure::CannotOpen, given, 0, "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The rename would replace a read-only file as easily as any other, so the permission the
    // kernel would check on an in-place write is checked here.
    if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return cannotCreate(t, errno, "the file is not writable");
    }
    return {};
}

} // namespace

Place splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    if (slash == 0) {
        return {"/", path.substr(1)};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder == ".") {
        return name;
    }
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

Failed<FileError> cannotCreate(const Target& t, int osError, std::string what) {
    return fail(Failure::CannotCreate, t.given, osError, std::move(what));
}

Failed<FileError> changed(const Target& t, const std::string& how) {
    return fail(Failure::Changed, t.given, 0,
                "the file changed since it was read (" + how + "); nothing was written");
}

Status openTarget(Target& t, IfMissing ifMissing) {
    const std::string& given = t.given;
    if (given.empty()) {
        return fail(Failure::CannotOpen, given, ENOENT);
    }
    if (const int error = resolveLinks(given, t.path)) {
        return fail(Failure::CannotOpen, given, error, "following symbolic links");
    }
    auto [folder, name] = splitPath(t.path);
    t.folder = std::move(folder);
    t.name = std::move(name);
    if (t.name.empty() || t.name == "." || t.name == "..") {
        return fail(Failure::CannotOpen, given, EISDIR);
    }
    if (Status opened = openFile(t, ifMissing); !opened) {
        return opened;
    }

    int dir = ::open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t.dirSyncable = dir >= 0;
    if (dir < 0 && errno == EACCES) {
        dir = ::open(t.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0) {
        return cannotCreate(t, errno, "opening the folder " + t.folder);
    }
    t.dir = std::make_shared<const Fd>(dir);
    if (::fstat(dir, &t.dirSt) != 0) {
        return cannotCreate(t, errno, "opening the folder " + t.folder);
    }
    return {};
}

bool lockTarget(const Target& t, bool wait) {
    if (!t.exists()) {
        return true;
    }
    for (;;) {
        if (::flock(t.former.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            return true;
        }
        // Only a lock held by another is worth waiting for; a file system without flock
        // (ENOLCK, some network ones) is written without it.
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
}

Status settleTarget(Target& t, IfMissing ifMissing, const std::optional<FileIdentity>& expected) {
    for (int attempt = 0;; ++attempt) {
        struct stat now {};
        const bool named = ::fstatat(t.dirFd(), t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (t.exists() && ::fstat(t.former.get(), &t.st) != 0) {
            return fail(Failure::CannotOpen, t.given, errno);
        }
        const bool same =
            t.exists() ? named && now.st_dev == t.st.st_dev && now.st_ino == t.st.st_ino : !named;
        if (same) {
            break;
        }
        // Another writer replaced the file while this one waited for it. A caller that read
        // the file must not write over the newer text; one that did not, writes the newest.
        if (expected || attempt == MaxReopens) {
            return changed(t, t.exists() ? "it was replaced" : "it was created");
        }
        if (Status opened = openFile(t, ifMissing); !opened) {
            return opened;
        }
        lockTarget(t, true);
    }
    if (!expected) {
        return {};
    }
    if (!t.exists()) {
        return changed(t, "it was deleted");
    }
    if (!t.identity().sameFile(*expected)) {
        return changed(t, "it was replaced");
    }
    if (t.identity() != *expected) {
        return changed(t, "its text or attributes changed");
    }
    return {};
}

Status checkUnchanged(const Target& t) {
    struct stat now {};
    if (::fstatat(t.dirFd(), t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return cannotCreate(t, errno, "checking the file before replacing it");
        }
        return t.exists() ? Status(changed(t, "it was deleted")) : Status();
    }
    if (!t.exists()) {
        return changed(t, "it was created");
    }
    const FileIdentity identity = FileIdentity::of(now);
    if (!identity.sameFile(t.identity())) {
        return changed(t, S_ISLNK(now.st_mode) ? "a link was put in its place" : "it was replaced");
    }
    if (identity != t.identity()) {
        return changed(t, "its text or attributes changed");
    }
    return {};
}

int syncFolder(const Target& t) {
    if (!t.dirSyncable) {
        return 0;
    }
    const int error = syncFd(t.dirFd());
    // Some file systems cannot flush a folder at all; that is no reason to fail the write.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

void keepModeBits(const Target& t, int fd) {
    // An error is no reason to fail: in place the writer need not own the file.
    if (::fchmod(fd, t.st.st_mode & 07777) != 0) {
    }
}

int copyAttributes(const Target& t, int from, int fd) {
    // The caller has checked that the owner can be kept (else the file goes in place).
    if (::fchown(fd, t.st.st_uid, t.st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) != 0) {
    }
    // After fchown, which clears the set-user-ID bits.
    if (::fchmod(fd, t.st.st_mode & 07777) != 0) {
        return errno;
    }

    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return 0;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) {
        return 0;
    }
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + got;
         name += std::char_traits<char>::length(name) + 1) {
        // File capabilities belong to the program that was there, not to new content.
        if (std::string_view(name) == "security.capability") {
            continue;
        }
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(length));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read >= 0) {
            // Best effort: an attribute the user may not set (trusted.*, security.* without
            // privilege) is lost rather than failing the write.
            (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(read), 0);
        }
    }
    return 0;
}

Status preserveTimes(const Target& t, int fd, bool atimeToo) {
    struct timespec times[2] = {t.st.st_atim, t.st.st_mtim};
    if (!atimeToo) {
        times[0].tv_nsec = UTIME_OMIT;
    }
    if (::futimens(fd, times) != 0) {
        return cannotCreate(t, errno, "keeping the modification time");
    }
    return {};
}

} // namespace lhp::files::detail
