#include "files/safe_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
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
    explicit FdSink(int fd) : m_fd(fd) { m_buffer.reserve(ChunkSize); }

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
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        m_fd.reset();
        if (!m_name.empty())
            ::unlinkat(m_dir, m_name.c_str(), 0);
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
    Fd former; // open for reading when the file exists
    struct stat st {};
    Fd dir;
    bool dirSyncable = false; // opened only with O_PATH, which cannot be flushed

    bool exists() const { return former.valid(); }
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
    t.dir = Fd(dir);
    return {};
}

int syncFolder(const Target& t) {
    if (!t.dirSyncable)
        return 0;
    const int error = syncFd(t.dir.get());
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

// Gives the new file the old one's owner, mode and extended attributes (ACLs among them).
// Called once the text is written, for the reason above.
int copyAttributes(const Target& t, int fd) {
    // Only root may give a file away; a member of the file's group may still keep that. A file
    // that ends up with the writer's own group is no reason to fail the write.
    if (::fchown(fd, t.st.st_uid, t.st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), t.st.st_gid) != 0) {
    }
    // After fchown, which clears the set-user-ID bits.
    if (::fchmod(fd, t.st.st_mode & 07777) != 0)
        return errno;

    const ssize_t size = ::flistxattr(t.former.get(), nullptr, 0);
    if (size <= 0)
        return 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(t.former.get(), names.data(), names.size());
    if (got <= 0)
        return 0;
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + got;
         name += std::char_traits<char>::length(name) + 1) {
        // File capabilities belong to the program that was there, not to new content.
        if (std::string_view(name) == "security.capability")
            continue;
        const ssize_t length = ::fgetxattr(t.former.get(), name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        const ssize_t read = ::fgetxattr(t.former.get(), name, value.data(), value.size());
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
        if (::linkat(t.dir.get(), t.name.c_str(), t.dir.get(), candidate.c_str(), 0) == 0) {
            if (::renameat(t.dir.get(), candidate.c_str(), t.dir.get(), bak.c_str()) == 0)
                return {};
            error = errno;
            ::unlinkat(t.dir.get(), candidate.c_str(), 0);
            return cannotCreate(t, error, "replacing " + bak);
        }
        error = errno;
        if (error != EEXIST)
            break;
    }

    TempFile copy;
    Fd source(::openat(t.dir.get(), t.name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return cannotCreate(t, errno, "reading the former text for " + bak);
    if ((error = copy.create(t.dir.get(), prefix, 0600)) != 0 ||
        (error = copyAll(source.get(), copy.fd())) != 0 ||
        (error = copyAttributes(t, copy.fd())) != 0 || (error = syncFd(copy.fd())) != 0 ||
        (error = copy.giveName(prefix)) != 0 || (error = copy.close()) != 0)
        return cannotCreate(t, error, "copying the former text to " + bak);
    if (::renameat(t.dir.get(), copy.name().c_str(), t.dir.get(), bak.c_str()) != 0)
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
    int copyDir = t.dir.get();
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
        copyAttributes(t, copy.fd()); // the copy was private until now
        if (::renameat(t.dir.get(), copy.name().c_str(), t.dir.get(), bak.c_str()) != 0)
            // The new text is in place and synced; only the backup is missing.
            return cannotCreate(t, errno, "the new text is written, but not " + bak);
        copy.release();
    }
    copy.close();
    return {};
}

// The normal way: a new file beside the target, renamed over it.
Status replaceByRename(const Target& t, TempFile& temp, const Producer& produce,
                       const WriteOptions& options, bool& wentInPlace) {
    Status written = produceInto(t, temp.fd(), Former{t.exists() ? t.former.get() : -1}, produce);
    if (!written)
        return written;
    int error = 0;
    if (t.exists() && (error = copyAttributes(t, temp.fd())) != 0)
        return cannotCreate(t, error, "giving the new file the old mode");
    if (t.exists() && options.preserveMtime && !(written = preserveTimes(t, temp.fd(), false)))
        return written;
    if ((error = syncFd(temp.fd())) != 0)
        return cannotCreate(t, error, "flushing the new file");
    // From here to the rename, a kill leaves the new file under its hidden name, whole.
    if ((error = temp.giveName(hiddenPrefix(t.name, "."))) != 0)
        return cannotCreate(t, error, "naming the new file");
    if ((error = temp.close()) != 0)
        return cannotCreate(t, error, "closing the new file");
    if (t.exists() && options.keepBackup && !(written = keepFormerAsBak(t)))
        return written;
    if (::renameat(t.dir.get(), temp.name().c_str(), t.dir.get(), t.name.c_str()) != 0) {
        error = errno;
        // A target on another mount than its folder (a bind-mounted file) cannot be replaced;
        // copy the finished new text into it in place instead.
        if (!t.exists() || (error != EXDEV && error != EBUSY))
            return cannotCreate(t, error, "replacing the file");
        Fd source(::openat(t.dir.get(), temp.name().c_str(), O_RDONLY | O_CLOEXEC));
        if (!source.valid())
            return cannotCreate(t, errno, "reading the new file back");
        const Producer copyNew = [&](const Former&, Sink& out) -> Status {
            if (const int readError = readChunks(
                    source.get(), [&](std::string_view chunk) { return out.write(chunk); }))
                return cannotCreate(t, readError, "reading the new file back");
            return {};
        };
        wentInPlace = true;
        return writeInPlace(t, copyNew, options);
    }
    temp.release();
    return {};
}

} // namespace

Result<WriteReport> writeFile(const std::string& path, const Producer& produce,
                              const WriteOptions& options) {
    Target t;
    t.given = path;
    if (Status opened = openTarget(t, options.ifMissing); !opened)
        return Failed<FileError>{opened.error()};

    WriteReport report;
    report.target = t.path;
    report.created = !t.exists();

    // A new file gets the mode the umask (or the folder's default ACL) gives it; an existing
    // one's copy stays private until it has the old owner and mode.
    TempFile temp;
    int error = 0;
    bool inPlace = t.exists() && t.st.st_nlink > 1;
    if (!inPlace) {
        error = temp.create(t.dir.get(), hiddenPrefix(t.name, "."), t.exists() ? 0600 : 0666);
        if (t.exists() && (error == EACCES || error == EPERM))
            inPlace = true;
        else if (error != 0)
            return cannotCreate(t, error, "creating the new file");
    }

    Status written = inPlace ? writeInPlace(t, produce, options)
                             : replaceByRename(t, temp, produce, options, inPlace);
    if (!written)
        return Failed<FileError>{written.error()};
    report.inPlace = inPlace;
    if ((error = syncFolder(t)) != 0)
        return cannotCreate(t, error, "flushing the folder");
    return report;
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
