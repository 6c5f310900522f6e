#pragma once
// Replacing a file so that a crash or kill at any moment leaves either the old or the new text,
// whole (writeFile), or many files at once at the cost of few flushes (WriteBatch). The steps:
// resolve symbolic links to the final target (the link stays a link); refuse a target that is not a
// regular file or that the user may not write; write a new file in the same folder, give it the old
// mode, owner and extended attributes, flush it to disk, rename it over the target and flush the
// folder. A file with several hard links keeps them: it is rewritten in place, but only once a
// synced backup copy of its former text exists beside it (removed after the new text is synced). On
// any failure the target is as it was and no temporary file remains.
//
// What a kill (or a crash) at any moment leaves, for a target NAME:
// - the normal way: NAME holds the old text or the new text, whole. The new file has no name
//   while it is written (O_TMPFILE), so nothing else remains, with one exception: in the instant
//   between naming the finished, synced file and the rename, a hidden ".NAME.XXXXXX" holding the
//   new text whole. On a file system without O_TMPFILE the new file has that hidden name from
//   the start, so a kill while writing can leave it partly written (NAME is still the old text).
// - in place (several hard links, a folder the user cannot write, a target that cannot be
//   renamed over): NAME holds the old or the new text whole, or, while the new text is being
//   written into it, anything; from before NAME changes until the new text is synced, a hidden
//   copy ".NAME.old-XXXXXX" holds the old text whole. That copy is made, synced and given its
//   name before NAME changes, so a copy with that name is always complete. It lies beside NAME,
//   or in $TMPDIR (else /tmp) when the folder is not writable. It is removed once the new text
//   is synced. The producer reads the former text from that copy.
// - keepBackup on the normal way: in the instant between linking the old file to a hidden
//   ".NAME.XXXXXX" and renaming that to NAME.bak, the hidden name holds the old text whole.
// Errors after the first byte of an in-place write put the old text back from the copy; if even
// that fails, the copy is kept and its path is in FileError::what.

#include "files/file_error.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
// writeFile itself as CannotCreate, so the producer may simply stop and return success.
using Producer = std::function<Status(const Former& former, Sink& out)>;

struct WriteOptions {
    IfMissing ifMissing = IfMissing::Create;
    // Keep the former text as NAME.bak beside the file written (after links were resolved),
    // replacing one present. Nothing is kept for a file that did not exist.
    bool keepBackup = false;
    // Keep the target's modification time.
    bool preserveMtime = false;
};

// Replaces the file at `path` with the bytes `produce` writes. Failures:
// - the target cannot be read (missing with IfMissing::Fail, a folder, no read permission):
//   CannotOpen, nothing written;
// - the target or its folder cannot be written (read-only file for a user who is not root,
//   missing folder, a full disk, a failed flush): CannotCreate, target unchanged.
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
// Targets that take the in-place way (several hard links, a folder the user cannot write) are
// written at once by stage(), as writeFile writes them; one that cannot be renamed over is
// written in place during commit(). Staging a target that an earlier staged file will change
// (the same file again, through a link or not, or its NAME.bak with keepBackup) first commits
// the batch, so the later write sees the earlier one, as with writeFile one after the other.
//
// Each stage() call gets exactly one result, through its `done`, and the results come in
// staging order: a result known at once (a failure, an in-place write) waits until the results
// of the files staged before it are known. `done` must not call the batch.
//
// What a kill (or a crash) during a batch leaves: each target holds its old or its new text,
// whole; targets renamed before the kill hold the new text, the others the old. Staged files
// have no name until their turn to be renamed comes, so a kill before then leaves nothing
// behind; each file then has the same short windows as writeFile (above): the hidden
// ".NAME.XXXXXX" between naming and renaming, ".NAME.old-XXXXXX" for an in-place write, and with
// keepBackup the hidden name before NAME.bak. On a file system without O_TMPFILE every staged
// file has its hidden name from the start, so a kill there can leave one ".NAME.XXXXXX" for each
// file staged and not yet renamed, maybe partly written (the targets are still whole).
//
// Note: syncfs() flushes everything waiting on the file system, other programs' writes too; a
// batch committed while another program writes much to the same disk waits for that as well.
class WriteBatch {
public:
    // Told the result of one stage() call, once it is final. The report's `inPlace` says which
    // way the file went.
    using Done = std::function<void(const Result<WriteReport>& result)>;

    // Staged files are committed automatically once `capacity` of them wait, which bounds the
    // open descriptors: one per staged file, and one per folder. The capacity is kept below a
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
};

// Convenience: replaces the file at `path` with `bytes` (IfMissing::Create).
Status writeWholeFile(const std::string& path, std::string_view bytes);

// Reads a whole file. Missing file: CannotOpen with osError ENOENT; a folder: CannotOpen with
// EISDIR.
Result<std::string> readWholeFile(const std::string& path);

} // namespace lhp::files
