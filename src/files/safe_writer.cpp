#include "files/safe_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lhp::files {
namespace {

constexpr std::size_t ChunkSize = std::size_t{1} << 20;
constexpr int MaxLinkHops = 40;
constexpr int MaxNameTries = 100;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Returns 0 or the error of close(), which some file systems (NFS, FUSE) use to report a
    // write that failed late. EINTR is not an error: Linux has released the descriptor anyway.
    int close() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int m_fd = -1;
};

// Returns 0 or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a write that makes no progress would loop forever
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads `fd` from its current position to its end in chunks, handing each to `take`, which
// returns false to stop early. Returns 0 or the errno of the read that failed.
template <class Take> int readChunks(int fd, Take&& take) {
    std::vector<char> buffer(ChunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return 0;
    }
}

// Copies `from` (from its current position to its end) to `to`. Returns 0 or errno.
int copyAll(int from, int to) {
    int writeError = 0;
    const int readError = readChunks(from, [&](std::string_view chunk) {
        writeError = writeAll(to, chunk.data(), chunk.size());
        return writeError == 0;
    });
    return readError != 0 ? readError : writeError;
}

int rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) < 0 ? errno : 0;
}

int syncFd(int fd) {
    return ::fsync(fd) != 0 ? errno : 0;
}

// Writes into a descriptor in chunks of about ChunkSize, so that a producer handing over a few
// bytes at a time does not cost a system call each. The first error sticks.
class FdSink final : public Sink {
public:
    // The buffer grows as needed: most files written are a few KiB.
    explicit FdSink(int fd) : m_fd(fd) {}

    bool write(std::string_view bytes) override {
        if (m_error != 0)
            return false;
        if (m_buffer.size() + bytes.size() < ChunkSize) {
            m_buffer.append(bytes);
            return true;
        }
        if (!flush())
            return false;
        if (bytes.size() >= ChunkSize) {
            m_error = writeAll(m_fd, bytes.data(), bytes.size());
            return m_error == 0;
        }
        m_buffer.append(bytes);
        return true;
    }

    bool flush() {
        if (m_error == 0)
            m_error = writeAll(m_fd, m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return m_error == 0;
    }

    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
    std::string m_buffer;
};

struct Place {
    std::string folder;
    std::string name;
};

Place splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    if (slash == 0)
        return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder == ".")
        return name;
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Follows symbolic links from `path` to a name that is not a link. That name may not exist: a
// dangling link names the file to create. Returns 0 or errno (ELOOP, ENAMETOOLONG).
int resolveLinks(const std::string& path, std::string& target) {
    target = path;
    std::vector<char> buffer(PATH_MAX);
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat st;
        // Any other failure (a missing folder, no search permission) is met again, and
        // reported, when the file itself is opened.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) == buffer.size())
            return ENAMETOOLONG;
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : joinPath(splitPath(target).folder, link);
    }
    return ELOOP;
}

std::string randomSuffix() {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = Letters[pick(engine)];
    return suffix;
}

// The start of a hidden name made from `name`: "." + name + tag. Cut so that the name with its
// random suffix still fits in NAME_MAX.
std::string hiddenPrefix(const std::string& name, const char* tag) {
    return "." + name.substr(0, 200) + tag;
}

// A new file in a folder. It stays anonymous (O_TMPFILE) until it is given a name, so a process
// killed before then leaves nothing behind; where the file system cannot do that it gets a
// hidden name at once. Dropped before release(), it is removed.
class TempFile {
public:
    TempFile() = default;
    TempFile(TempFile&& other) noexcept
        : m_dir(other.m_dir), m_fd(std::move(other.m_fd)), m_name(std::exchange(other.m_name, {})) {
    }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // Drops the file: an anonymous one vanishes with its descriptor, a named one is removed.
    void discard() {
        m_fd.reset();
        if (!m_name.empty())
            ::unlinkat(m_dir, m_name.c_str(), 0);
        m_name.clear();
    }

    // Creates the file in the folder `dir`, readable and writable, with `mode` as open() takes
    // it. `prefix` starts the hidden name it gets without O_TMPFILE. Returns 0 or errno.
    int create(int dir, const std::string& prefix, mode_t mode) {
        m_dir = dir;
        // giveName() links an anonymous file through /proc, so without it there is none.
        static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
        const int fd = canLink ? ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode) : -1;
        if (fd >= 0) {
            m_fd = Fd(fd);
            return 0;
        }
        // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (canLink && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
            std::string candidate = prefix + randomSuffix();
            const int named =
                ::openat(dir, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
            if (named >= 0) {
                m_fd = Fd(named);
                m_name = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Gives the file a hidden name starting with `prefix` in its folder, or renames it there
    // when it had a name already. Returns 0 or errno.
    int giveName(const std::string& prefix) {
        if (!m_name.empty() && m_name.compare(0, prefix.size(), prefix) == 0)
            return 0;
        const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
        for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
            std::string candidate = prefix + randomSuffix();
            int result;
            if (m_name.empty()) {
                // Through /proc: AT_EMPTY_PATH would need a privilege.
                result = ::linkat(AT_FDCWD, procPath.c_str(), m_dir, candidate.c_str(),
                                  AT_SYMLINK_FOLLOW);
            } else {
                result =
                    ::renameat2(m_dir, m_name.c_str(), m_dir, candidate.c_str(), RENAME_NOREPLACE);
                if (result != 0 && errno == EINVAL &&
                    ::faccessat(m_dir, candidate.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
                    result = ::renameat(m_dir, m_name.c_str(), m_dir, candidate.c_str());
            }
            if (result == 0) {
                m_name = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int fd() const { return m_fd.get(); }
    const std::string& name() const { return m_name; }
    // Closes the descriptor; returns 0 or the error of close().
    int close() { return m_fd.close(); }
    // The file is no longer ours to remove: renamed over the target, or kept on purpose.
    void release() { m_name.clear(); }

private:
    int m_dir = -1;
    Fd m_fd;
    std::string m_name;
};

// The regular file a write is about, found by following links from the name the caller gave.
struct Target {
    std::string given;
    std::string path;
    std::string folder;
    std::string name;
    bool found = false; // the file existed when it was opened
    Fd former;          // open for reading while the former text is needed
    struct stat st {};
    // Shared by the files of one folder in a batch, so that a batch holds one descriptor per
    // folder and flushes each folder once.
    std::shared_ptr<const Fd> dir;
    struct stat dirSt {};
    bool dirSyncable = false; // opened only with O_PATH, which cannot be flushed

    bool exists() const { return found; }
    int dirFd() const { return dir->get(); }
    bool sameFolder(const Target& other) const {
        return dirSt.st_dev == other.dirSt.st_dev && dirSt.st_ino == other.dirSt.st_ino;
    }
};

Failed<FileError> cannotCreate(const Target& t, int osError, std::string what) {
    return fail(Failure::CannotCreate, t.given, osError, std::move(what));
}

// The access checks of the recipe, in the order the user's messages need them: a target that
// cannot be read is "cannot open", one that cannot be written is "cannot create".
Status openTarget(Target& t, IfMissing ifMissing) {
    const std::string& given = t.given;
    if (given.empty())
        return fail(Failure::CannotOpen, given, ENOENT);
    if (const int error = resolveLinks(given, t.path))
        return fail(Failure::CannotOpen, given, error, "following symbolic links");
    auto [folder, name] = splitPath(t.path);
    t.folder = std::move(folder);
    t.name = std::move(name);
    if (t.name.empty() || t.name == "." || t.name == "..")
        return fail(Failure::CannotOpen, given, EISDIR);

    // O_NONBLOCK: a FIFO must not hang the open; it is refused below.
    const int fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if ((error != ENOENT && error != ENOTDIR) || ifMissing == IfMissing::Fail)
            return fail(Failure::CannotOpen, given, error);
    } else {
        t.former = Fd(fd);
        t.found = true;
        if (::fstat(fd, &t.st) != 0)
            return fail(Failure::CannotOpen, given, errno);
        if (S_ISDIR(t.st.st_mode))
            return fail(Failure::CannotOpen, given, EISDIR);
        if (!S_ISREG(t.st.st_mode))
            return fail(Failure::CannotOpen, given, 0, "not a regular file");
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The rename would replace a read-only file as easily as any other, so the permission
        // the kernel would check on an in-place write is checked here.
        if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
            return cannotCreate(t, errno, "the file is not writable");
    }

    int dir = ::open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t.dirSyncable = dir >= 0;
    if (dir < 0 && errno == EACCES)
        dir = ::open(t.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return cannotCreate(t, errno, "opening the folder");
    t.dir = std::make_shared<const Fd>(dir);
    if (::fstat(dir, &t.dirSt) != 0)
        return cannotCreate(t, errno, "opening the folder");
    return {};
}

int syncFolder(const Target& t) {
    if (!t.dirSyncable)
        return 0;
    const int error = syncFd(t.dirFd());
    // Some file systems cannot flush a folder at all; that is no reason to fail the write.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}

// Writing by a user who is not root clears the set-group-ID bit of an executable file; the
// bits are set again once the text is written. An error is no reason to fail: in place the
// writer need not own the file.
void keepModeBits(const Target& t, int fd) {
    if (::fchmod(fd, t.st.st_mode & 07777) != 0) {
    }
}

// Gives the new file `fd` the old one's owner and mode, and the extended attributes (ACLs among
// them) of `from`, a descriptor of the old file. Called once the text is written, for the
// reason above.
int copyAttributes(const Target& t, int from, int fd) {
    // Only root may give a file away; a member of the file's group may still keep that. A file
    // that ends up with the writer's own group is no reason to fail the write.
    if (::fchown(fd, t.st.st_uid, t.st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) != 0) {
    }
    // After fchown, which clears the set-user-ID bits.
    if (::fchmod(fd, t.st.st_mode & 07777) != 0)
        return errno;

    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0)
        return 0;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + got;
         name += std::char_traits<char>::length(name) + 1) {
        // File capabilities belong to the program that was there, not to new content.
        if (std::string_view(name) == "security.capability")
            continue;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read >= 0)
            // Best effort: an attribute the user may not set (trusted.*, security.* without
            // privilege) is lost rather than failing the write.
            (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(read), 0);
    }
    return 0;
}

// Runs the producer into `sink` and flushes it. A failure of the sink is the root cause of
// anything the producer reports after it, so it wins.
Status produceInto(const Target& t, int fd, const Former& former, const Producer& produce) {
    FdSink sink(fd);
    Status produced = produce(former, sink);
    sink.flush();
    if (sink.error() != 0)
        return cannotCreate(t, sink.error(), "writing the new text");
    return produced;
}

Status preserveTimes(const Target& t, int fd, bool atimeToo) {
    struct timespec times[2] = {t.st.st_atim, t.st.st_mtim};
    if (!atimeToo)
        times[0].tv_nsec = UTIME_OMIT;
    if (::futimens(fd, times) != 0)
        return cannotCreate(t, errno, "keeping the modification time");
    return {};
}

// Makes NAME.bak hold the former text, replacing one present: the old file itself under a
// second name when the file system allows it (the rename that follows leaves that name as its
// only one), else a synced copy.
Status keepFormerAsBak(const Target& t) {
    const std::string bak = t.name + ".bak";
    const std::string prefix = hiddenPrefix(t.name, ".");
    int error = 0;
    for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
        const std::string candidate = prefix + randomSuffix();
        if (::linkat(t.dirFd(), t.name.c_str(), t.dirFd(), candidate.c_str(), 0) == 0) {
            if (::renameat(t.dirFd(), candidate.c_str(), t.dirFd(), bak.c_str()) == 0)
                return {};
            error = errno;
            ::unlinkat(t.dirFd(), candidate.c_str(), 0);
            return cannotCreate(t, error, "replacing " + bak);
        }
        error = errno;
        if (error != EEXIST)
            break;
    }

    TempFile copy;
    Fd source(::openat(t.dirFd(), t.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return cannotCreate(t, errno, "reading the former text for " + bak);
    if ((error = copy.create(t.dirFd(), prefix, 0600)) != 0 ||
        (error = copyAll(source.get(), copy.fd())) != 0 ||
        (error = copyAttributes(t, source.get(), copy.fd())) != 0 ||
        (error = syncFd(copy.fd())) != 0 || (error = copy.giveName(prefix)) != 0 ||
        (error = copy.close()) != 0)
        return cannotCreate(t, error, "copying the former text to " + bak);
    if (::renameat(t.dirFd(), copy.name().c_str(), t.dirFd(), bak.c_str()) != 0)
        return cannotCreate(t, errno, "replacing " + bak);
    copy.release();
    return {};
}

// Rewrites the target in its own inode, which keeps its hard links (and works where the folder
// cannot be written or a rename cannot replace it). Before the first byte changes, a synced
// copy of the former text has a hidden name beside the target (".NAME.old-XXXXXX"; in $TMPDIR
// or /tmp when the folder is not writable). The producer reads the former text from that copy.
// On failure the copy is written back; the copy is removed once the target is whole again, or
// kept, and named in the error, when even that fails.
Status writeInPlace(const Target& t, const Producer& produce, const WriteOptions& options) {
    Fd tmpDir; // outlives `copy`, which removes itself through it
    TempFile copy;
    int copyDir = t.dirFd();
    std::string copyFolder = t.folder;
    const std::string copyPrefix = hiddenPrefix(t.name, ".old-");
    int error = copy.create(copyDir, hiddenPrefix(t.name, "."), 0600);
    if (error == EACCES || error == EPERM || error == EROFS) {
        if (options.keepBackup)
            return cannotCreate(t, error, "the folder cannot hold " + t.name + ".bak");
        const char* tmp = std::getenv("TMPDIR");
        copyFolder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        tmpDir = Fd(::open(copyFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!tmpDir.valid())
            return cannotCreate(t, errno, "opening " + copyFolder + " for the backup copy");
        copyDir = tmpDir.get();
        error = copy.create(copyDir, hiddenPrefix(t.name, "."), 0600);
    }
    if (error != 0 || (error = rewind(t.former.get())) != 0 ||
        (error = copyAll(t.former.get(), copy.fd())) != 0 || (error = syncFd(copy.fd())) != 0 ||
        (error = copy.giveName(copyPrefix)) != 0 || (error = syncFd(copyDir)) != 0)
        return cannotCreate(t, error, "making the backup copy");
    const std::string copyPath = joinPath(copyFolder, copy.name());

    Fd out(::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!out.valid())
        return cannotCreate(t, errno, "opening the file for writing");

    // Puts the former text back. Returns false when it could not, and the copy must stay.
    const auto restore = [&]() {
        Fd back(::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!back.valid() || ::ftruncate(back.get(), 0) != 0 || rewind(copy.fd()) != 0 ||
            copyAll(copy.fd(), back.get()) != 0)
            return false;
        keepModeBits(t, back.get());
        return preserveTimes(t, back.get(), true) && syncFd(back.get()) == 0 && back.close() == 0;
    };
    const auto failed = [&](Status status) -> Status {
        if (restore())
            return status;
        copy.release();
        FileError e = status.error();
        e.what +=
            (e.what.empty() ? "" : "; ") + std::string("the former text is kept in ") + copyPath;
        return Failed<FileError>{std::move(e)};
    };

    if (::ftruncate(out.get(), 0) != 0)
        return failed(cannotCreate(t, errno, "emptying the file"));
    Status written;
    try {
        if ((error = rewind(copy.fd())) != 0)
            written = cannotCreate(t, error, "reading the backup copy");
        else
            written = produceInto(t, out.get(), Former{copy.fd()}, produce);
    } catch (...) {
        out.reset();
        if (!restore())
            copy.release();
        throw;
    }
    if (written)
        keepModeBits(t, out.get());
    if (written && options.preserveMtime)
        written = preserveTimes(t, out.get(), false);
    if (written && (error = syncFd(out.get())) != 0)
        written = cannotCreate(t, error, "flushing the file");
    if (written && (error = out.close()) != 0)
        written = cannotCreate(t, error, "closing the file");
    out.reset();
    if (!written)
        return failed(written);

    if (options.keepBackup) {
        const std::string bak = t.name + ".bak";
        copyAttributes(t, t.former.get(), copy.fd()); // the copy was private until now
        if (::renameat(t.dirFd(), copy.name().c_str(), t.dirFd(), bak.c_str()) != 0)
            // The new text is in place and synced; only the backup is missing.
            return cannotCreate(t, errno, "the new text is written, but not " + bak);
        copy.release();
    }
    copy.close();
    return {};
}

// The normal way, first half: the new text in a new file beside the target, with the old
// file's owner, mode, extended attributes and (when asked) modification time; not flushed yet.
Status fillNewFile(const Target& t, TempFile& temp, const Producer& produce,
                   const WriteOptions& options) {
    Status written = produceInto(t, temp.fd(), Former{t.exists() ? t.former.get() : -1}, produce);
    if (!written || !t.exists())
        return written;
    if (const int error = copyAttributes(t, t.former.get(), temp.fd()))
        return cannotCreate(t, error, "giving the new file the old mode");
    if (options.preserveMtime)
        return preserveTimes(t, temp.fd(), false);
    return {};
}

// The normal way, second half, once the new file is flushed: NAME.bak when asked, then the
// rename over the target. A target that cannot be renamed over is written in place instead,
// and `wentInPlace` set.
Status putNewFile(Target& t, TempFile& temp, const WriteOptions& options, bool& wentInPlace) {
    int error = 0;
    // From here to the rename, a kill leaves the new file under its hidden name, whole.
    if ((error = temp.giveName(hiddenPrefix(t.name, "."))) != 0)
        return cannotCreate(t, error, "naming the new file");
    if ((error = temp.close()) != 0)
        return cannotCreate(t, error, "closing the new file");
    if (t.exists() && options.keepBackup) {
        if (Status kept = keepFormerAsBak(t); !kept)
            return kept;
    }
    if (::renameat(t.dirFd(), temp.name().c_str(), t.dirFd(), t.name.c_str()) == 0) {
        temp.release();
        return {};
    }
    error = errno;
    // A target on another mount than its folder (a bind-mounted file) cannot be replaced;
    // copy the finished new text into it in place instead.
    if (!t.exists() || (error != EXDEV && error != EBUSY))
        return cannotCreate(t, error, "replacing the file");
    Fd source(::openat(t.dirFd(), temp.name().c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return cannotCreate(t, errno, "reading the new file back");
    // The former text was let go once the new file held the new one; the in-place way starts
    // by copying it.
    t.former = Fd(::open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!t.former.valid())
        return cannotCreate(t, errno, "reading the former text");
    const Producer copyNew = [&](const Former&, Sink& out) -> Status {
        if (const int readError =
                readChunks(source.get(), [&](std::string_view chunk) { return out.write(chunk); }))
            return cannotCreate(t, readError, "reading the new file back");
        return {};
    };
    wentInPlace = true;
    return writeInPlace(t, copyNew, options);
}

// True when syncfs() on the file system of `fd` makes the files written there durable and
// reports a failed write-back: on the local file systems known to flush file data on it, and
// since Linux 5.8, before which syncfs() did not report write-back errors.
bool syncfsFlushesFiles(int fd) {
    static const bool reportsErrors = [] {
        struct utsname name;
        int major = 0, minor = 0;
        return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    struct statfs fs;
    if (!reportsErrors || ::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

Result<WriteReport> failed(const Status& status) {
    return Failed<FileError>{status.error()};
}

} // namespace

struct WriteBatch::Entry {
    Done done;
    std::optional<Result<WriteReport>> result; // set once final
    WriteOptions options;
    // While staged: the target and its finished new file, and what the result will report.
    Target target;
    TempFile temp;
    WriteReport report;
};

WriteBatch::WriteBatch(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        m_capacity = std::clamp<std::size_t>(limit.rlim_cur / 4, 1, m_capacity);
}

WriteBatch::~WriteBatch() = default;

bool WriteBatch::stage(const std::string& path, const Producer& produce,
                       const WriteOptions& options, Done done) {
    Entry entry;
    entry.done = std::move(done);
    entry.options = options;
    entry.result = prepare(entry, path, produce);
    const bool failedAlready = entry.result && !entry.result->ok();
    if (entry.result)
        entry.target = Target{}; // its descriptors are not needed while its result waits
    else
        ++m_staged;
    m_entries.push_back(std::move(entry));
    tellReady();
    if (m_staged >= m_capacity)
        commit();
    return !failedAlready;
}

std::optional<Result<WriteReport>> WriteBatch::prepare(Entry& entry, const std::string& path,
                                                       const Producer& produce) {
    Target& t = entry.target;
    const WriteOptions& options = entry.options;
    // Whether an earlier staged file, once renamed, changes what this write reads or writes.
    const auto touchesStaged = [&] {
        for (std::size_t i = m_told; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            const Target& s = e.target;
            if (e.result)
                continue;
            if (t.exists() && s.exists() && t.st.st_dev == s.st.st_dev &&
                t.st.st_ino == s.st.st_ino)
                return true;
            if (t.sameFolder(s) &&
                (t.name == s.name || (e.options.keepBackup && t.name == s.name + ".bak")))
                return true;
        }
        return false;
    };

    t.given = path;
    Status opened = openTarget(t, options.ifMissing);
    if (opened && touchesStaged()) {
        commit();
        t = Target{};
        t.given = path;
        opened = openTarget(t, options.ifMissing);
    }
    if (!opened)
        return failed(opened);
    // The files staged in one folder share its descriptor.
    for (std::size_t i = m_entries.size(); i-- > m_told;) {
        const Entry& e = m_entries[i];
        if (!e.result && e.target.sameFolder(t)) {
            t.dir = e.target.dir;
            t.dirSyncable = e.target.dirSyncable;
            break;
        }
    }
    entry.report.target = t.path;
    entry.report.created = !t.exists();

    // A new file gets the mode the umask (or the folder's default ACL) gives it; an existing
    // one's copy stays private until it has the old owner and mode.
    bool inPlace = t.exists() && t.st.st_nlink > 1;
    if (!inPlace) {
        const int error =
            entry.temp.create(t.dirFd(), hiddenPrefix(t.name, "."), t.exists() ? 0600 : 0666);
        if (t.exists() && (error == EACCES || error == EPERM))
            inPlace = true;
        else if (error != 0)
            return failed(cannotCreate(t, error, "creating the new file"));
    }
    if (inPlace) {
        Status written = writeInPlace(t, produce, options);
        int error = 0;
        if (written && (error = syncFolder(t)) != 0)
            written = cannotCreate(t, error, "flushing the folder");
        if (!written)
            return failed(written);
        entry.report.inPlace = true;
        return entry.report;
    }

    if (Status written = fillNewFile(t, entry.temp, produce, options); !written)
        return failed(written);
    // A staged file holds one descriptor of its own, its new file's.
    t.former.reset();
    return std::nullopt;
}

void WriteBatch::commit() {
    std::vector<Entry*> waiting;
    std::map<dev_t, std::vector<Entry*>> byFileSystem;
    for (std::size_t i = m_told; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (!e.result) {
            waiting.push_back(&e);
            byFileSystem[e.target.dirSt.st_dev].push_back(&e);
        }
    }
    m_staged = 0;

    // The new texts on disk before any of them gets a name: one flush per file system where
    // that is enough, else (and when it fails) one per file.
    for (const auto& [device, group] : byFileSystem) {
        const int any = group.front()->temp.fd();
        if (group.size() > 1 && syncfsFlushesFiles(any) && ::syncfs(any) == 0)
            continue;
        for (Entry* e : group) {
            if (const int error = syncFd(e->temp.fd())) {
                e->result = failed(cannotCreate(e->target, error, "flushing the new file"));
                e->temp.discard();
            }
        }
    }

    for (Entry* e : waiting) {
        if (e->result)
            continue;
        bool inPlace = false;
        const Status put = putNewFile(e->target, e->temp, e->options, inPlace);
        e->temp.discard();
        e->target.former.reset();
        if (!put)
            e->result = failed(put);
        e->report.inPlace = inPlace;
    }

    // Each folder flushed once, after all its renames.
    std::vector<std::pair<const Target*, int>> folders;
    for (Entry* e : waiting) {
        if (e->result)
            continue;
        const Target& t = e->target;
        auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const auto& f) { return f.first->sameFolder(t); });
        if (folder == folders.end())
            folder = folders.insert(folders.end(), {&t, syncFolder(t)});
        if (folder->second != 0)
            e->result = failed(cannotCreate(t, folder->second, "flushing the folder"));
        else
            e->result = e->report;
    }
    tellReady();
}

void WriteBatch::tellReady() {
    while (m_told < m_entries.size() && m_entries[m_told].result) {
        Entry& e = m_entries[m_told++];
        if (e.done)
            e.done(*e.result);
    }
    if (m_told == m_entries.size()) {
        m_entries.clear();
        m_told = 0;
    }
}

Result<WriteReport> writeFile(const std::string& path, const Producer& produce,
                              const WriteOptions& options) {
    // A batch of one: staged and, the batch being full, committed at once, with one fsync of
    // the new file.
    std::optional<Result<WriteReport>> result;
    WriteBatch one(1);
    one.stage(path, produce, options,
              [&result](const Result<WriteReport>& written) { result.emplace(written); });
    return std::move(*result);
}

Status writeWholeFile(const std::string& path, std::string_view bytes) {
    const auto written = writeFile(path, [bytes](const Former&, Sink& out) -> Status {
        out.write(bytes);
        return {};
    });
    if (!written)
        return Failed<FileError>{written.error()};
    return {};
}

Result<std::string> readWholeFile(const std::string& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!in.valid())
        return fail(Failure::CannotOpen, path, errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return fail(Failure::CannotOpen, path, errno);
    if (S_ISDIR(st.st_mode))
        return fail(Failure::CannotOpen, path, EISDIR);
    std::string text;
    if (S_ISREG(st.st_mode))
        text.reserve(static_cast<std::size_t>(st.st_size));
    if (const int error = readChunks(in.get(), [&](std::string_view chunk) {
            text.append(chunk);
            return true;
        }))
        return fail(Failure::CannotOpen, path, error);
    return text;
}

} // namespace lhp::files
