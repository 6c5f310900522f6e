/*
 * Makes, names and cleans up the safe writer's new files. create() prefers an anonymous O_TMPFILE
 * file and otherwise opens one exclusively under tempPrefix() plus randomSuffix(). giveName()
 * later links an anonymous file in through /proc, or renames a named one, and retries when a name
 * is taken. Each file is flock-ed when made, and removeStaleTemporaries() uses that lock and
 * isTempName() to delete only files that no live run holds.
 */
#include "files/temp_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lhp::files::detail {
namespace {

// Each name-picking loop gives up with EEXIST after this many clashing suffixes.
constexpr int MaxNameTries = 100;
constexpr char TempTag[] = ".lhp-";
constexpr std::size_t SuffixLength = 6;
constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isSuffixChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string tempPrefix(const std::string& name) {
    // Keeps at most 200 bytes of the target name, so the prefix plus the suffix stays bounded
    // however long the name is.
    return "." + name.substr(0, 200) + TempTag;
}

bool isTempName(const std::string& entry) {
    constexpr std::size_t tagLength = sizeof TempTag - 1;
    // The shortest match is 13 bytes: the leading dot, at least one name byte, the 5-byte tag and
    // the 6-byte suffix. In ".a.lhp-Ab3xYz" the tag starts at 13 - 6 - 5 = 2.
    if (entry.size() < 1 + 1 + tagLength + SuffixLength || entry[0] != '.') {
        return false;
    }
    const std::size_t tag = entry.size() - SuffixLength - tagLength;
    if (entry.compare(tag, tagLength, TempTag) != 0) {
        return false;
    }
    for (std::size_t i = tag + tagLength; i < entry.size(); ++i) {
        if (!isSuffixChar(entry[i])) {
            return false;
        }
    }
    return true;
}

std::string randomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // Letters holds 62 characters plus its terminating null, so sizeof Letters - 2 = 61 is the
    // last valid index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix(SuffixLength, ' ');
    for (char& c : suffix) {
        c = Letters[pick(engine)];
    }
    return suffix;
}

void TempFile::discard() {
    // The name is removed while the descriptor, and with it the lock, is still open; an anonymous
    // file has no name to unlink.
    if (!m_name.empty()) {
        ::unlinkat(m_dir, m_name.c_str(), 0);
    }
    m_fd.reset();
    m_name.clear();
}

int TempFile::create(int dir, const std::string& prefix, mode_t mode) {
    m_dir = dir;
    // giveName() links an anonymous file through /proc, so without it there is none.
    static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
    const int fd = canLink ? ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode) : -1;
    if (fd >= 0) {
        m_fd = Fd(fd);
        ::flock(fd, LOCK_EX);
        return 0;
    }
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
    if (canLink && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return errno;
    }
    // This loop is reached when canLink is false or O_TMPFILE failed with one of the three errnos
    // above. EEXIST here only means a name clash, and any other error ends the attempt.
    for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
        std::string candidate = prefix + randomSuffix();
        const int named =
            ::openat(dir, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (named >= 0) {
            m_fd = Fd(named);
            ::flock(named, LOCK_EX);
            m_name = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int TempFile::giveName(const std::string& prefix) {
    if (!m_name.empty() && m_name.compare(0, prefix.size(), prefix) == 0) {
        return 0;
    }
    const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
    for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
        std::string candidate = prefix + randomSuffix();
        int result;
        if (m_name.empty()) {
            // Through /proc: AT_EMPTY_PATH would need a privilege.
            result =
                ::linkat(AT_FDCWD, procPath.c_str(), m_dir, candidate.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            result = ::renameat2(m_dir, m_name.c_str(), m_dir, candidate.c_str(), RENAME_NOREPLACE);
            // EINVAL can mean the file system lacks RENAME_NOREPLACE, so the plain rename runs
            // only after checking that the candidate is absent.
            if (result != 0 && errno == EINVAL &&
                ::faccessat(m_dir, candidate.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
                result = ::renameat(m_dir, m_name.c_str(), m_dir, candidate.c_str());
            }
        }
        if (result == 0) {
            m_name = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

void removeStaleTemporaries(int dir) {
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!isTempName(name)) {
            continue;
        }
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO
        // that has the pattern.
        Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // The second stat, taken after the lock, catches a name that was replaced or renamed over
        // between the open and the lock.
        struct stat st, now;
        // Only a file of this user, held by no live writer, and still the one under that name.
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            continue;
        }
        ::unlinkat(dir, name.c_str(), 0);
    }
    ::closedir(entries);
}

} // namespace lhp::files::detail
