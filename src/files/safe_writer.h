#pragma once
// Replacing a file so that a crash or kill at any moment leaves either the old or the new text,
// whole. The steps: resolve symbolic links to the final target (the link stays a link); refuse
// a target that is not a regular file or that the user may not write; write a new file in the
// same folder, give it the old mode and owner, flush it to disk, rename it over the target and
// flush the folder. A file with several hard links keeps them: it is rewritten in place, but only
// once a synced backup copy of its former text exists beside it (removed after the new text is
// synced). On any failure the target is as it was and no temporary file remains.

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
    std::string target;        // the regular file written, after links were resolved
    bool created = false;      // the target did not exist before
    bool inPlace = false;      // written in place after a backup (hard links, unwritable folder)
};

// Produces the new text from the former one. A failed Status abandons the write (the target is
// left untouched) and becomes writeFile's result; a failed Sink::write() is reported by
// writeFile itself as CannotCreate, so the producer may simply stop and return success.
using Producer = std::function<Status(const Former& former, Sink& out)>;

struct WriteOptions {
    IfMissing ifMissing = IfMissing::Create;
    // Keep the former text as PATH.bak (replaced if present) before the target is replaced.
    bool keepBackup = false;
    // Keep the target's modification time.
    bool preserveMtime = false;
};

// Replaces the file at `path` with the bytes `produce` writes. Failures:
// - the target cannot be read (missing with IfMissing::Fail, a folder, no read permission):
//   CannotOpen, nothing written;
// - the target or its folder cannot be written (read-only file for a user who is not root,
//   missing folder, a full disk, a failed flush): CannotCreate, target unchanged.
// `path` in the error is `path` as given.
Result<WriteReport> writeFile(const std::string& path, const Producer& produce,
                              const WriteOptions& options = {});

// Convenience: replaces the file at `path` with `bytes` (IfMissing::Create).
Status writeWholeFile(const std::string& path, std::string_view bytes);

// Reads a whole file. Missing file: CannotOpen with osError ENOENT.
Result<std::string> readWholeFile(const std::string& path);

} // namespace lhp::files
