/*
 * Rewrites a file's text in its own inode, with a copy that lets an interrupted write be mended
 * later. writeInPlace first makes the whole new text, then writes a copy that starts with a record
 * and holds the former text after it. The record gives the target path, device, inode, former
 * size, checksum and modification time, and the new size and checksum. The copy gets a fixed name
 * beside the target or in a spare folder, and only then is the target emptied and rewritten; a
 * failure puts the former text back or leaves the copy named. recoverInterrupted looks for that
 * copy under the same fixed names, tells from the target's size and checksum whether the write
 * finished, never started or stopped halfway, puts the former text back in the last case and
 * removes the copy. Because of the fixed name, a waiting copy makes the next write of that target
 * refuse.
 */
#include "files/in_place.h"

#include "files/recovery.h"
#include "files/temp_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace lhp::files::detail {
namespace {

// Every record starts with this line; readRecord rejects a copy whose head does not begin with it
// followed by "\ntarget ".
constexpr char RecordMagic[] = "lirn-header in-place copy 1";
// readRecord stops looking for the record's closing blank line after 64 KiB, so a file without a
// record is not read whole.
constexpr std::size_t MaxRecord = 64 << 10;

// What the copy of an in-place write records ahead of the former text: enough to find the target
// again and to tell, from the target alone, whether it holds the former text, the whole new
// text, or neither.
struct Record {
    // Stored as hex in the rendered record, so a path holding newlines cannot break the line
    // format.
    std::string target;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t oldSize = 0;
    std::uint64_t oldSum = 0;
    // The former file's modification time, put back when recovery restores the former text.
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::int64_t newSize = 0;
    std::uint64_t newSum = 0;
};

// Two lowercase hex digits per byte, high half first: the bytes "/a" give "2f61".
std::string hex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += Digits[static_cast<unsigned char>(c) >> 4];
        out += Digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Only an even count of lowercase hex digits is accepted; anything else gives nullopt, which
// readRecord takes as no record.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string render(const Record& r) {
    // Only the eight numbers go through this fixed buffer; the path, whatever its length, is
    // appended as hex outside it.
    char numbers[512];
    std::snprintf(
        numbers, sizeof numbers,
        "device %" PRIu64 "\ninode %" PRIu64 "\nold-size %" PRId64 "\nold-sum %" PRIx64
        "\nold-mtime %" PRId64 " %" PRId64 "\nnew-size %" PRId64 "\nnew-sum %" PRIx64 "\n\n",
        r.device, r.inode, r.oldSize, r.oldSum, r.mtimeSec, r.mtimeNsec, r.newSize, r.newSum);
    // The record ends with the blank line readRecord searches for; the hex target holds no
    // newline, so the first "\n\n" is the record's end.
    return std::string(RecordMagic) + "\ntarget " + hex(r.target) + "\n" + numbers;
}

// Reads the record at the start of `fd`; leaves `fd` at the former text after it.
std::optional<Record> readRecord(int fd) {
    if (rewind(fd) != 0) {
        return std::nullopt;
    }
    std::string head;
    std::size_t end = std::string::npos;
    char buffer[4096];
    // Reads 4 KiB at a time until the blank line appears; a read error or end of file before it
    // means there is no record.
    while (end == std::string::npos && head.size() < MaxRecord) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        head.append(buffer, static_cast<std::size_t>(n));
        end = head.find("\n\n");
    }
    // The loop may have read past the record into the former text, so the position is set to just
    // after the blank line.
    if (end == std::string::npos || ::lseek(fd, static_cast<off_t>(end + 2), SEEK_SET) < 0) {
        return std::nullopt;
    }
    // The last record line keeps its newline and everything after it is dropped, so sscanf sees
    // the record alone.
    head.resize(end + 1);
    const std::string magic = std::string(RecordMagic) + "\ntarget ";
    if (head.compare(0, magic.size(), magic) != 0) {
        return std::nullopt;
    }
    const std::size_t pathEnd = head.find('\n', magic.size());
    Record r;
    const auto target = unhex(std::string_view(head).substr(magic.size(), pathEnd - magic.size()));
    if (!target) {
        return std::nullopt;
    }
    r.target = *target;
    // All eight numbers must parse; a record with fewer, such as a partly written one, gives
    // nullopt.
    if (std::sscanf(head.c_str() + pathEnd + 1,
                    "device %" SCNu64 "\ninode %" SCNu64 "\nold-size %" SCNd64 "\nold-sum %" SCNx64
                    "\nold-mtime %" SCNd64 " %" SCNd64 "\nnew-size %" SCNd64 "\nnew-sum %" SCNx64,
                    &r.device, &r.inode, &r.oldSize, &r.oldSum, &r.mtimeSec, &r.mtimeNsec,
                    &r.newSize, &r.newSum) != 8) {
        return std::nullopt;
    }
    return r;
}

// The folders where a copy goes when the target's folder cannot hold it, in the order tried.
std::vector<std::string> spareFolders() {
    std::vector<std::string> folders;
    // Only absolute values are taken; an unset or relative variable is skipped, and /tmp always
    // comes last.
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value == '/') {
            folders.emplace_back(value);
        }
    }
    folders.emplace_back("/tmp");
    return folders;
}

// The copy's name beside the target, or in a spare folder (keyed by the target's device and
// inode, which an in-place write keeps).
std::string copyNameBeside(const std::string& name) {
    // The name is cut to 200 bytes, so with the dot and the suffix the copy's name is at most 209
    // bytes.
    return "." + name.substr(0, 200) + ".lhp-old";
}
std::string copyNameElsewhere(std::uint64_t device, std::uint64_t inode) {
    // The target's device and inode, which an in-place write keeps, let recovery find the copy
    // again; for example device 2049 and inode 131 end the name in "-2049-131".
    return "lirn-header-old-" + std::to_string(device) + "-" + std::to_string(inode);
}

// Gives an anonymous (or named) new file exactly `name` in `dir`, never replacing a file there.
int giveExactName(TempFile& file, int dir, const std::string& name) {
    // A named temp file is renamed with RENAME_NOREPLACE and then released, so TempFile no longer
    // removes it; an anonymous one is linked in through /proc/self/fd. Both fail with EEXIST when
    // the name is taken.
    if (!file.name().empty()) {
        return ::renameat2(dir, file.name().c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0
                   ? (file.release(), 0)
                   : errno;
    }
    const std::string procPath = "/proc/self/fd/" + std::to_string(file.fd());
    return ::linkat(AT_FDCWD, procPath.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                           : errno;
}

// The copy of the former text, while an in-place write needs it.
struct Copy {
    // dir borrows either this descriptor or the target's folder descriptor, so it stays valid for
    // as long as the Copy lives.
    Fd spareDir; // the spare folder's descriptor, when the copy is not beside the target
    int dir = -1;
    std::string folder;
    std::string name;
    TempFile file;
    off_t textStart = 0; // where the former text starts, after the record
    // Set only once the copy has its fixed name; remove() unlinks that name only then, and
    // otherwise just discards the temp file.
    bool named = false;

    std::string path() const { return joinPath(folder, name); }
    // Removes the copy once it is not needed.
    void remove() {
        if (named) {
            ::unlinkat(dir, name.c_str(), 0);
            (void)syncFd(dir);
        }
        named = false;
        file.discard();
    }
    // Places the copy at its former text, just after the record, for putting that text back.
    int seekText() const { return ::lseek(file.fd(), textStart, SEEK_SET) < 0 ? errno : 0; }
};

// Creates the copy's file beside the target, or in the first spare folder that takes it.
int createCopy(const Target& t, Copy& copy) {
    // The target's folder is tried first; only a permission error or a read-only file system moves
    // on to the spare folders, and any other error, such as a full disk, is returned as is.
    copy.dir = t.dirFd();
    copy.folder = t.folder;
    copy.name = copyNameBeside(t.name);
    int error = copy.file.create(copy.dir, tempPrefix(t.name), 0600);
    if (error != EACCES && error != EPERM && error != EROFS) {
        return error;
    }
    const FileIdentity id = t.identity();
    for (const std::string& folder : spareFolders()) {
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) {
            error = errno;
            continue;
        }
        // A folder that refuses the temp file is skipped; when none takes it, the last error is
        // returned.
        if ((error = copy.file.create(dir.get(), tempPrefix("lirn-header-old"), 0600)) != 0) {
            continue;
        }
        copy.spareDir = std::move(dir);
        copy.dir = copy.spareDir.get();
        copy.folder = folder;
        // In a spare folder the name comes from the target's identity, since copies of targets
        // from different folders meet there.
        copy.name = copyNameElsewhere(id.device, id.inode);
        return 0;
    }
    return error;
}

// Puts the text of `from` (from its current position) into the target in place, with the
// target's mode bits and, when asked, times. Returns 0 or errno; `step` names what failed.
int putText(const Target& t, int from, const struct timespec* times, const char*& step) {
    // Opened without O_CREAT or O_TRUNC, so the existing inode is rewritten and a target that has
    // gone fails here.
    Fd out(::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    int error = 0;
    if (!out.valid()) {
        step = "opening the file for writing";
        return errno;
    }
    // The file is emptied before the copy starts, so a write failing midway leaves a short file,
    // which the caller's copy covers.
    if (::ftruncate(out.get(), 0) != 0) {
        step = "emptying the file";
        return errno;
    }
    if ((error = copyAll(from, out.get())) != 0) {
        step = "writing the new text";
        return error;
    }
    keepModeBits(t, out.get());
    // Only with times given; their first entry decides whether the access time is set or left
    // alone.
    if (times != nullptr && ::futimens(out.get(), times) != 0) {
        step = "keeping the modification time";
        return errno;
    }
    if ((error = syncFd(out.get())) != 0) {
        step = "flushing the file";
        return error;
    }
    // A close error is checked because some file systems report a failed write only there.
    if ((error = out.close()) != 0) {
        step = "closing the file";
        return error;
    }
    return 0;
}

} // namespace

// The producer writes through the buffered sink; a sink error outranks the producer's status
// because the new text is then incomplete.
Status produceInto(const Target& t, int fd, const Former& former, const Producer& produce) {
    FdSink sink(fd);
    Status produced = produce(former, sink);
    sink.flush();
    if (sink.error() != 0) {
        return cannotCreate(t, sink.error(), "writing the new text");
    }
    return produced;
}

// The copy is made under a temp name in the target's folder, filled, synced and named before the
// final rename, so NAME.bak never holds a partial copy.
Status writeBakCopy(const Target& t, int from) {
    const std::string bak = t.name + ".bak";
    TempFile copy;
    int error = 0;
    if ((error = copy.create(t.dirFd(), tempPrefix(t.name), 0600)) != 0 ||
        (error = rewind(from)) != 0 || (error = copyAll(from, copy.fd())) != 0 ||
        (error = copyAttributes(t, from, copy.fd())) != 0) {
        return cannotCreate(t, error, "copying the former text to " + t.beside(bak));
    }
    if (Status timed = preserveTimes(t, copy.fd(), true); !timed) {
        return timed;
    }
    if ((error = syncFd(copy.fd())) != 0 || (error = copy.giveName(tempPrefix(t.name))) != 0) {
        return cannotCreate(t, error, "copying the former text to " + t.beside(bak));
    }
    if (::renameat(t.dirFd(), copy.name().c_str(), t.dirFd(), bak.c_str()) != 0) {
        return cannotCreate(t, errno, "replacing " + t.beside(bak));
    }
    copy.release();
    return {};
}

Status writeInPlace(Target& t, const Producer& produce, const WriteOptions& options, int newText) {
    int error = 0;
    Copy copy;
    // A backup needs the target's folder writable even when the copy goes to a spare folder, so
    // this is checked with the effective ids before anything is made.
    if (options.keepBackup && (error = ::faccessat(t.dirFd(), ".", W_OK, AT_EACCESS)) != 0) {
        return cannotCreate(t, errno, "the folder cannot hold " + t.beside(t.name + ".bak"));
    }
    if ((error = createCopy(t, copy)) != 0) {
        return cannotCreate(t, error, "making a copy of the former text");
    }

    // The new text first, in a file of its own: the target is not touched until it is whole,
    // and its size and checksum go into the copy's record.
    TempFile scratch;
    // A negative newText means no new text is ready yet; the producer then writes it into a
    // scratch file in the copy's folder, reading the former text from its start.
    if (newText < 0) {
        if ((error = scratch.create(copy.dir, tempPrefix(t.name), 0600)) != 0 ||
            (error = rewind(t.former.get())) != 0) {
            return cannotCreate(t, error, "making a file for the new text in " + copy.folder);
        }
        if (Status written = produceInto(t, scratch.fd(), Former{t.former.get()}, produce);
            !written) {
            return written;
        }
        // scratch must outlive every later use of newText, which is its descriptor.
        newText = scratch.fd();
    }
    Record record;
    record.target = t.path;
    record.device = t.identity().device;
    record.inode = t.identity().inode;
    record.mtimeSec = t.st.st_mtim.tv_sec;
    record.mtimeNsec = t.st.st_mtim.tv_nsec;
    // sumOf rewinds each descriptor itself; the new text is summed first, then the former one.
    if ((error = sumOf(newText, record.newSize, record.newSum)) != 0 ||
        (error = sumOf(t.former.get(), record.oldSize, record.oldSum)) != 0) {
        return cannotCreate(t, error, "reading the new and the former text back");
    }

    const std::string head = render(record);
    // The record's length is where the former text starts in the copy; seekText goes there.
    copy.textStart = static_cast<off_t>(head.size());
    // The record and the whole former text are synced before the copy is named, so a named copy is
    // always whole.
    if ((error = writeAll(copy.file.fd(), head.data(), head.size())) != 0 ||
        (error = rewind(t.former.get())) != 0 ||
        (error = copyAll(t.former.get(), copy.file.fd())) != 0 ||
        (error = syncFd(copy.file.fd())) != 0) {
        return cannotCreate(t, error, "making a copy of the former text in " + copy.folder);
    }
    // Naming comes after the sync; under the fixed name, an existing copy blocks every new write
    // of this target until recovery removes it.
    if ((error = giveExactName(copy.file, copy.dir, copy.name)) != 0) {
        if (error == EEXIST) {
            return cannotCreate(t, 0,
                                "an earlier write was interrupted and its copy of the former text "
                                "waits in " +
                                    copy.path() + "; recover it first");
        }
        return cannotCreate(t, error, "naming the copy of the former text " + copy.path());
    }
    copy.named = true;
    // EINVAL is let through, since a folder's file system may not support fsync.
    if ((error = syncFd(copy.dir)) != 0 && error != EINVAL) {
        copy.remove();
        return cannotCreate(t, error, "flushing the folder of " + copy.path());
    }
    // Nothing changes the target if it changed since it was settled on.
    if (Status same = checkUnchanged(t); !same) {
        // From here on, each early return removes the copy, so a refused write leaves no copy to
        // block later writes.
        copy.remove();
        return same;
    }
    // The backup is taken from the former text before the target is touched.
    if (options.keepBackup) {
        if (Status kept = writeBakCopy(t, t.former.get()); !kept) {
            copy.remove();
            return kept;
        }
    }

    const char* step = "";
    // The access time is left as it is; the former modification time is used only with
    // --preserve-mtime.
    struct timespec times[2] = {{0, UTIME_OMIT}, t.st.st_mtim};
    if ((error = rewind(newText)) != 0 ||
        (error = putText(t, newText, options.preserveMtime ? times : nullptr, step)) != 0) {
        // Puts the former text back; when even that fails, the copy stays and is named.
        const char* ignored = "";
        // Putting the former text back restores both of its times.
        struct timespec oldTimes[2] = {t.st.st_atim, t.st.st_mtim};
        // The restoring step's own failure is not reported; the returned error is the one from
        // writing the new text.
        if (copy.seekText() == 0 && putText(t, copy.file.fd(), oldTimes, ignored) == 0) {
            copy.remove();
            return cannotCreate(t, error, step);
        }
        // The copy already has its fixed name; releasing it keeps the file on disk for
        // recoverInterrupted.
        copy.file.release();
        return cannotCreate(t, error,
                            std::string(step) + ": " + std::strerror(error) +
                                "; the former text is kept in " + copy.path() +
                                ", with a record of the write in front of it");
    }
    copy.remove();
    return {};
}

} // namespace lhp::files::detail

namespace lhp::files {

using namespace detail;

// Returns an empty string when there is nothing to mend, a sentence saying what was done, or a
// failure. Candidates are checked in the order createCopy tries folders, and the first regular
// file with a matching owner and identity decides.
Result<std::string> recoverInterrupted(const std::string& path) {
    Target t;
    t.given = path;
    // When the target cannot be opened, a waiting copy is still looked for so the error can name
    // it; with none, the open failure is not returned.
    if (Status opened = openTarget(t, IfMissing::Fail); !opened) {
        // Nothing to mend unless a copy waits; then it is named with the reason.
        struct stat st;
        std::string waiting;
        if (!t.name.empty() &&
            ::access(joinPath(t.folder, copyNameBeside(t.name)).c_str(), F_OK) == 0) {
            waiting = joinPath(t.folder, copyNameBeside(t.name));
        }
        for (const std::string& folder : spareFolders()) {
            // Falls back to stat on the path, since the target could not be opened; spare folders
            // are searched only while nothing has been found.
            if (waiting.empty() && ::stat(path.c_str(), &st) == 0) {
                const std::string elsewhere =
                    joinPath(folder, copyNameElsewhere(st.st_dev, st.st_ino));
                if (::access(elsewhere.c_str(), F_OK) == 0) {
                    waiting = elsewhere;
                }
            }
        }
        if (waiting.empty()) {
            return std::string();
        }
        FileError error = opened.error();
        error.what += (error.what.empty() ? "" : "; ") +
                      std::string("an interrupted write left the former text in ") + waiting;
        return Failed<FileError>{std::move(error)};
    }
    // A live in-place write holds the lock until its copy is gone.
    lockTarget(t, true);
    if (Status settled = settleTarget(t, IfMissing::Fail, std::nullopt); !settled) {
        return Failed<FileError>{settled.error()};
    }
    const FileIdentity id = t.identity();
    struct Candidate {
        std::string folder;
        std::string name;
    };
    // Beside the target first, then each spare folder in spareFolders order, matching where
    // createCopy put the copy.
    std::vector<Candidate> candidates{{t.folder, copyNameBeside(t.name)}};
    for (const std::string& folder : spareFolders()) {
        candidates.push_back({folder, copyNameElsewhere(id.device, id.inode)});
    }
    for (const Candidate& c : candidates) {
        const std::string copyPath = joinPath(c.folder, c.name);
        // O_NOFOLLOW refuses a symlink under the copy's name and O_NONBLOCK keeps open from
        // waiting on a FIFO; the S_ISREG check then skips anything that is not a regular file.
        Fd copy(::open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!copy.valid() || ::fstat(copy.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        const auto kept = [&](const std::string& why) {
            return fail(Failure::CannotCreate, path, 0,
                        why + "; the former text is kept in " + copyPath +
                            ", with a record of the write in front of it");
        };
        // Only a copy this user or the file's owner made is trusted with the file's text.
        if (st.st_uid != ::geteuid() && st.st_uid != t.st.st_uid) {
            continue;
        }
        const std::optional<Record> record = readRecord(copy.get());
        if (!record) {
            return kept("a copy left by an interrupted write cannot be read");
        }
        // In a spare folder a mismatch just moves on; beside the target, the copy belongs to a
        // file since replaced, and recovery stops with the copy kept.
        if (record->device != id.device || record->inode != id.inode) {
            // A copy for a file that was since replaced under the same name: not this file's.
            if (c.folder == t.folder) {
                return kept("a copy left by an interrupted write belongs to a file replaced since");
            }
            continue;
        }
        // readRecord left the position at the former text; it is kept for the checksum pass and
        // for putting the text back.
        const off_t textStart = ::lseek(copy.get(), 0, SEEK_CUR);
        std::int64_t size = 0, copySize = 0;
        std::uint64_t sum = 0;
        int error = sumOf(t.former.get(), size, sum);
        if (error != 0) {
            return Failed<FileError>{FileError{Failure::CannotOpen, path, error, "reading it"}};
        }
        std::string done;
        // Whole new text first: if the record's new size is 120 and the target holds 120 bytes
        // with the new checksum, the write had finished and the target is kept.
        if (size == record->newSize && sum == record->newSum) {
            done = "kept the new text of " + path + ": an interrupted write had finished it";
        } else if (size == record->oldSize && sum == record->oldSum) {
            done = path + " still held its former text after an interrupted write";
        } else {
            // Neither text matches, so the write stopped halfway; the copy's former text must
            // match the recorded size and checksum before it is written back, so a damaged copy
            // never overwrites the target.
            Checksum check;
            if (::lseek(copy.get(), textStart, SEEK_SET) < 0 ||
                (error = readChunks(copy.get(),
                                    [&](std::string_view chunk) {
                                        check.feed(chunk);
                                        copySize += static_cast<std::int64_t>(chunk.size());
                                        return true;
                                    })) != 0 ||
                copySize != record->oldSize || check.value() != record->oldSum) {
                return kept("the copy left by an interrupted write is damaged");
            }
            const char* step = "";
            // The former modification time comes from the record, and the access time is left
            // alone.
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {record->mtimeSec, record->mtimeNsec}};
            if (::lseek(copy.get(), textStart, SEEK_SET) < 0 ||
                (error = putText(t, copy.get(), times, step)) != 0) {
                return kept(std::string(step) + ": " + std::strerror(error));
            }
            done = "restored the former text of " + path + " after an interrupted write";
        }
        // The folder is opened before the unlink so the removal can be flushed after it.
        Fd dir(::open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (::unlink(copyPath.c_str()) != 0) {
            return fail(Failure::CannotCreate, path, errno, "removing " + copyPath);
        }
        if (dir.valid()) {
            (void)syncFd(dir.get());
        }
        return done;
    }
    // No copy was found under any name, so there was nothing to mend.
    return std::string();
}

} // namespace lhp::files
