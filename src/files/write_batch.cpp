// The normal way of the safe writer (a new file renamed over the target) and the batch that
// stages many of them and puts them in place together. writeFile is a batch of one.

#include "files/in_place.h"
#include "files/safe_writer.h"
#include "files/target.h"
#include "files/temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace lhp::files {

using namespace detail;

namespace {

constexpr int MaxNameTries = 100;

// Makes NAME.bak hold the former text, replacing one present: the old file itself under a
// second name when the file system allows it (the rename that follows leaves that name as its
// only one), else a synced copy.
Status keepFormerAsBak(const Target& t) {
    const std::string bak = t.name + ".bak";
    const std::string prefix = tempPrefix(t.name);
    for (int attempt = 0; attempt < MaxNameTries; ++attempt) {
        const std::string candidate = prefix + randomSuffix();
        if (::linkat(t.dirFd(), t.name.c_str(), t.dirFd(), candidate.c_str(), 0) == 0) {
            if (::renameat(t.dirFd(), candidate.c_str(), t.dirFd(), bak.c_str()) == 0) {
                return {};
            }
            const int error = errno;
            ::unlinkat(t.dirFd(), candidate.c_str(), 0);
            return cannotCreate(t, error, "replacing " + t.beside(bak));
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return writeBakCopy(t, t.former.get());
}

// The normal way, first half: the new text in a new file beside the target, with the old
// file's owner, mode, extended attributes and (when asked) modification time; not flushed yet.
Status fillNewFile(const Target& t, TempFile& temp, const Producer& produce,
                   const WriteOptions& options) {
    Status written = produceInto(t, temp.fd(), Former{t.exists() ? t.former.get() : -1}, produce);
    if (!written || !t.exists()) {
        return written;
    }
    if (const int error = copyAttributes(t, t.former.get(), temp.fd())) {
        return cannotCreate(t, error, "giving the new file the old mode");
    }
    if (options.preserveMtime) {
        return preserveTimes(t, temp.fd(), false);
    }
    return {};
}

// Renames the new file over the target; a file that did not exist is never put over one that
// appeared meanwhile.
int renameOver(const Target& t, const TempFile& temp) {
    if (!t.exists()) {
        if (::renameat2(t.dirFd(), temp.name().c_str(), t.dirFd(), t.name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno != EINVAL) {
            return errno;
        }
    }
    return ::renameat(t.dirFd(), temp.name().c_str(), t.dirFd(), t.name.c_str()) == 0 ? 0 : errno;
}

// The normal way, second half, once the new file is flushed: NAME.bak when asked, then the
// rename over the target. A target that cannot be renamed over (a bind mount, a sticky folder)
// is written in place instead, and `wentInPlace` set.
Status putNewFile(Target& t, TempFile& temp, const WriteOptions& options, bool& wentInPlace) {
    int error = 0;
    // From here to the rename, a kill leaves the new file under its hidden name, whole.
    if ((error = temp.giveName(tempPrefix(t.name))) != 0) {
        return cannotCreate(t, error, "naming the new file in " + t.folder);
    }
    if (Status same = checkUnchanged(t); !same) {
        return same;
    }
    if (t.exists() && options.keepBackup) {
        if (Status kept = keepFormerAsBak(t); !kept) {
            return kept;
        }
    }
    if ((error = renameOver(t, temp)) == 0) {
        temp.release();
        return {};
    }
    if (error == EEXIST) {
        return changed(t, "it was created");
    }
    if (!t.exists() || (error != EXDEV && error != EBUSY && error != EPERM && error != EACCES)) {
        return cannotCreate(t, error, "replacing the file");
    }
    wentInPlace = true;
    return writeInPlace(t, Producer{}, options, temp.fd());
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
    if (!reportsErrors || ::fstatfs(fd, &fs) != 0) {
        return false;
    }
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
    // While staged: the target (open and locked) and its finished new file, and what the result
    // will report.
    Target target;
    TempFile temp;
    WriteReport report;
};

WriteBatch::WriteBatch(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        m_capacity = std::clamp<std::size_t>(limit.rlim_cur / 4, 1, m_capacity);
    }
}

WriteBatch::~WriteBatch() = default;

bool WriteBatch::stage(const std::string& path, const Producer& produce,
                       const WriteOptions& options, Done done) {
    Entry entry;
    entry.done = std::move(done);
    entry.options = options;
    entry.result = prepare(entry, path, produce);
    // Short of room or descriptors: what is staged goes in place, the batches get smaller, and
    // this file fails only if it cannot be written alone.
    if (entry.result && !entry.result->ok() && isShortage(entry.result->error().osError) &&
        m_staged > 0) {
        entry.temp.discard();
        entry.target = Target{};
        entry.report = WriteReport{};
        m_capacity = std::max<std::size_t>(1, m_staged / 2);
        commit();
        entry.result = prepare(entry, path, produce);
    }
    const bool failedAlready = entry.result && !entry.result->ok();
    if (entry.result) {
        entry.temp.discard();
        entry.target = Target{}; // its descriptors are not needed while its result waits
    } else {
        ++m_staged;
    }
    m_entries.push_back(std::move(entry));
    tellReady();
    if (m_staged >= m_capacity) {
        commit();
    }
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
            if (e.result) {
                continue;
            }
            if (t.exists() && s.exists() && t.st.st_dev == s.st.st_dev &&
                t.st.st_ino == s.st.st_ino) {
                return true;
            }
            if (t.sameFolder(s) &&
                (t.name == s.name || (e.options.keepBackup && t.name == s.name + ".bak"))) {
                return true;
            }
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
    if (!opened) {
        // A file the caller read that is gone now was deleted meanwhile: never created again.
        if (options.expected && opened.error().failure == Failure::CannotOpen &&
            opened.error().osError == ENOENT) {
            return failed(changed(t, "it was deleted"));
        }
        return failed(opened);
    }
    // Another run holds the file. This batch waits for it only when it holds no lock itself,
    // so that two runs never wait for each other.
    if (!lockTarget(t, false)) {
        commit();
        lockTarget(t, true);
    }
    if (Status settled = settleTarget(t, options.ifMissing, options.expected); !settled) {
        return failed(settled);
    }
    // Once per folder and batch: a run's own live files are locked, so they are safe anyway.
    if (m_cleaned.insert({t.dirSt.st_dev, t.dirSt.st_ino}).second) {
        removeStaleTemporaries(t.dirFd());
    }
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
    // one's copy stays private until it has the old owner and mode. A file whose owner or group
    // the new file could not take (another user's, for a writer who is not root) is written in
    // place, where it keeps them.
    bool inPlace = t.exists() && t.st.st_nlink > 1;
    if (!inPlace) {
        const int error =
            entry.temp.create(t.dirFd(), tempPrefix(t.name), t.exists() ? 0600 : 0666);
        if (t.exists() && (error == EACCES || error == EPERM)) {
            inPlace = true;
        } else if (error != 0) {
            return failed(cannotCreate(t, error, "creating the new file in " + t.folder));
        } else if (t.exists() && ::fchown(entry.temp.fd(), t.st.st_uid, t.st.st_gid) != 0) {
            entry.temp.discard();
            inPlace = true;
        }
    }
    if (inPlace) {
        Status written = writeInPlace(t, produce, options);
        int error = 0;
        if (written && (error = syncFolder(t)) != 0) {
            written = cannotCreate(t, error, "flushing the folder " + t.folder);
        }
        if (!written) {
            return failed(written);
        }
        entry.report.inPlace = true;
        return entry.report;
    }

    if (Status written = fillNewFile(t, entry.temp, produce, options); !written) {
        return failed(written);
    }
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
        if (group.size() > 1 && syncfsFlushesFiles(any) && ::syncfs(any) == 0) {
            continue;
        }
        for (Entry* e : group) {
            if (const int error = syncFd(e->temp.fd())) {
                e->result = failed(cannotCreate(e->target, error, "flushing the new file"));
                e->temp.discard();
            }
        }
    }

    for (Entry* e : waiting) {
        if (e->result) {
            continue;
        }
        bool inPlace = false;
        const Status put = putNewFile(e->target, e->temp, e->options, inPlace);
        e->temp.discard();
        e->target.former.reset(); // and with it the lock
        if (!put) {
            e->result = failed(put);
        }
        e->report.inPlace = inPlace;
    }

    // Each folder flushed once, after all its renames.
    std::vector<std::pair<const Target*, int>> folders;
    for (Entry* e : waiting) {
        if (e->result) {
            continue;
        }
        const Target& t = e->target;
        auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const auto& f) { return f.first->sameFolder(t); });
        if (folder == folders.end()) {
            folder = folders.insert(folders.end(), {&t, syncFolder(t)});
        }
        if (folder->second != 0) {
            e->result = failed(cannotCreate(t, folder->second, "flushing the folder " + t.folder));
        } else {
            e->result = e->report;
        }
    }
    tellReady();
}

void WriteBatch::tellReady() {
    while (m_told < m_entries.size() && m_entries[m_told].result) {
        Entry& e = m_entries[m_told++];
        if (e.done) {
            e.done(*e.result);
        }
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

} // namespace lhp::files
