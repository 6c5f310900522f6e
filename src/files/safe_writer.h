#pragma once
// Replacing a file so that a crash or kill at any moment leaves either the old or the new text,
// whole (writeFile), or many files at once at the cost of few flushes (WriteBatch). Links are
// followed to the final target (the link stays a link); only a regular file the user may write is
// replaced; the new file takes over the old mode, owner and extended attributes. A file with
// several hard links, in a folder the user cannot write, whose owner a new file could not keep,
// or that cannot be renamed over, is rewritten in place after a synced copy of its former text
// exists; recoverInterrupted() (files/recovery.h) mends one whose in-place write was cut short.
// Runs of this tool lock each target (flock) while they write it, and nothing is written over a
// file that changed since the caller read it (WriteOptions::expected). On any failure the target
// is as it was. docs/safe-writing.md tells what a kill at each step leaves behind.

#include "files/file_error.h"
#include "files/identity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lhp::files {

// Where the new text goes. write() reports failure by returning false; the writer remembers the
// error and every later write() is a no-op.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(std::string_view bytes) = 0;
};

// The former text of the target: a readable file descriptor positioned at its start, or -1 when
// the target does not exist yet.
struct Former {
    int fd = -1;
    bool exists() const { return fd >= 0; }
};

enum class IfMissing {
    Create, // a missing target is created (the save dialog, the settings file)
    Fail,   // a missing target is "cannot open" (the opened file, which must still be there)
};

// What writeFile did, for callers that report it.
struct WriteReport {
    std::string target;   // the regular file written, after links were resolved
    bool created = false; // the target did not exist before
    bool inPlace = false; // written in place after a backup (hard links, unwritable folder)
};

// Produces the new text from the former one. A failed Status abandons the write (the target is
// left untouched) and becomes writeFile's result; a failed Sink::write() is reported by
// writeFile itself as CannotCreate, so the producer may simply stop and return success. A batch
// short of disk space or descriptors may run a producer a second time, on a fresh Former.
using Producer = std::function<Status(const Former& former, Sink& out)>;

struct WriteOptions {
    IfMissing ifMissing = IfMissing::Create;
    // Keep the former text as NAME.bak beside the file written (after links were resolved),
    // replacing one present. Nothing is kept for a file that did not exist.
    bool keepBackup = false;
    // Keep the target's modification time.
    bool preserveMtime = false;
    // The file as the caller read it. When set, the target must still be that file, unchanged
    // (same device, inode, size, modification and change times), when it is locked and again
    // right before it is replaced; else nothing is written and the result is Failure::Changed.
    // A file read that is gone then fails so too, whatever `ifMissing` says.
    std::optional<FileIdentity> expected = std::nullopt;
};

// Replaces the file at `path` with the bytes `produce` writes. Failures:
// - the target cannot be read (missing with IfMissing::Fail, a folder, no read permission):
//   CannotOpen, nothing written;
// - the target or its folder cannot be written (read-only file for a user who is not root,
//   missing folder, a full disk, a failed flush): CannotCreate, target unchanged;
// - the target changed (see WriteOptions::expected; without it: replaced, appended to, deleted
//   or created by someone else between the lock and the rename): Changed, target unchanged.
// FileError::what says which step failed, on which path, and where a kept copy of the former
// text is, if one had to be kept.
// A folder that cannot be flushed after the rename is reported too (CannotCreate), although
// the new text is then in place: it may not survive a crash.
// `path` in the error is `path` as given.
Result<WriteReport> writeFile(const std::string& path, const Producer& produce,
                              const WriteOptions& options = {});

// Many files replaced as writeFile replaces one, but flushed together: for runs over thousands
// of small files, where one flush (fsync) per file costs far more than everything else.
//
// stage() does all that writeFile does up to the flush: the same checks, errors, links, mode,
// owner and extended attributes, and the new text written into a new file with no name beside
// the target. It stops there; the new file stays open. commit() then flushes all staged files
// with one syncfs() per file system, renames each over its target in staging order, exactly as
// writeFile does, and flushes each folder once. Each file is flushed on its own (fsync) instead
// where a file system holds a single staged file, where syncfs() may not make file data durable
// or report a failed write-back (file systems other than ext2/3/4, XFS, Btrfs, F2FS and tmpfs;
// Linux before 5.8), and when syncfs() fails; a file that cannot be flushed fails
// (CannotCreate) and is not renamed.
//
// Targets that take the in-place way (several hard links, a folder the user cannot write, an
// owner the new file could not keep) are written at once by stage(), as writeFile writes them; one
// that cannot be renamed over is written in place during commit(). Staging a target that an earlier
// staged file will change (the same file again, through a link or not, or its NAME.bak with
// keepBackup) first commits the batch, so the later write sees the earlier one, as with writeFile
// one after the other.
//
// Each stage() call gets exactly one result, through its `done`, and the results come in
// staging order: a result known at once (a failure, an in-place write) waits until the results
// of the files staged before it are known. `done` must not call the batch.
//
// A staged file keeps its target open and locked until it is renamed; a batch that meets a
// target another run holds first commits what it has staged, then waits. On ENOSPC or EMFILE
// while staging, the batch commits what it holds, goes on with smaller batches, and a file fails
// only if it cannot be written alone.
//
// Note: syncfs() flushes everything waiting on the file system, other programs' writes too; a
// batch committed while another program writes much to the same disk waits for that as well.
class WriteBatch {
public:
    // Told the result of one stage() call, once it is final. The report's `inPlace` says which
    // way the file went.
    using Done = std::function<void(const Result<WriteReport>& result)>;

    // Staged files are committed automatically once `capacity` of them wait, which bounds the
    // open descriptors: two per staged file, and one per folder. The capacity is kept below a
    // quarter of the process's limit of open files.
    static constexpr std::size_t DefaultCapacity = 256;

    explicit WriteBatch(std::size_t capacity = DefaultCapacity);
    // Abandons the staged files: their targets stay as they are, their new files vanish, and
    // their results, and any result still waiting behind them, are not told.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Stages the file at `path` (see above); `produce` runs before stage() returns. Returns
    // false when the file has already failed (`done` tells why, in its turn); true when it is
    // staged or written in place. An exception from `produce` passes on: nothing is staged for
    // that call, its target is as it was, and `done` is not called.
    bool stage(const std::string& path, const Producer& produce, const WriteOptions& options,
               Done done);

    // Puts every staged file in place and tells all results not yet told. Does nothing when
    // nothing is staged.
    void commit();

    // Files staged and not yet committed.
    std::size_t staged() const { return m_staged; }

private:
    struct Entry;

    // Opens the target of `entry` and writes its new text; the result when it is final already.
    std::optional<Result<WriteReport>> prepare(Entry& entry, const std::string& path,
                                               const Producer& produce);
    void tellReady();

    std::size_t m_capacity;
    std::size_t m_staged = 0;
    std::size_t m_told = 0;       // entries whose result was told
    std::vector<Entry> m_entries; // in staging order, since the last time all were told
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_cleaned; // folders rid of stale files
};

// The identity of the regular file `path` names (after links), for callers that must not write
// one file twice in a run: two paths name the same file when their identities are sameFile().
// CannotOpen when there is no such regular file.
Result<FileIdentity> identityOf(const std::string& path);

// Convenience: replaces the file at `path` with `bytes` (IfMissing::Create).
Status writeWholeFile(const std::string& path, std::string_view bytes);

// Reads a whole file. Missing file: CannotOpen with osError ENOENT; a folder: CannotOpen with
// EISDIR.
Result<std::string> readWholeFile(const std::string& path);

} // namespace lhp::files
