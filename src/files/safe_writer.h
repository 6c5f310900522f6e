#pragma once
// Replacing a file so that a crash or kill at any moment leaves either the old or the new text,
// whole. The steps: resolve symbolic links to the final target (the link stays a link); refuse
// a target that is not a regular file or that the user may not write; write a new file in the
// same folder, give it the old mode, owner and extended attributes, flush it to disk, rename it
// over the target and flush the folder. A file with several hard links keeps them: it is rewritten
// in place, but only once a synced backup copy of its former text exists beside it (removed after
// the new text is synced). On any failure the target is as it was and no temporary file remains.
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
#include <string>
#include <string_view>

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

// Convenience: replaces the file at `path` with `bytes` (IfMissing::Create).
Status writeWholeFile(const std::string& path, std::string_view bytes);

// Reads a whole file. Missing file: CannotOpen with osError ENOENT; a folder: CannotOpen with
// EISDIR.
Result<std::string> readWholeFile(const std::string& path);

} // namespace lhp::files
