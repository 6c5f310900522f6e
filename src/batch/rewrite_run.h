#pragma once
// Rewriting the headers of many files: the pipeline behind `write` and `apply`. For each file:
// load its header, apply that file's edits, compose the lines and put them above the former
// text through the safe writer (or, for a dry run, work out what would change). The writes are
// staged in a batch of the safe writer and put in place together (see files::WriteBatch): a
// batch whenever it is full, the rest at finish(). What happens is told to RunEvents as it is
// known; the failures are listed again, in the order of the files, by finish().

#include "batch/field_edits.h"
#include "files/safe_writer.h"
#include "header/field_table.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lhp::batch {

// What a run tells as it goes. Messages are UTF-8 for people, paths shown with shownPath().
class RunEvents {
public:
    virtual ~RunEvents() = default;
    // About to work on a file: `done` files handled so far.
    virtual void starting(std::size_t done, const std::string& shown) = 0;
    // A file failed (or the caller added a failure); the message names it.
    virtual void failed(const std::string& message) = 0;
    // Something the user should know about a file that was written.
    virtual void warned(const std::string& message) = 0;
    // Dry run: the lines that say what writing one file would change (see RewriteRun::update).
    virtual void previewed(const std::string& lines) = 0;
};

struct RewriteOptions {
    // Work out, per file, the fields that would change, and what the real run would refuse;
    // write nothing.
    bool dryRun = false;
    // Keep the former file as FILE.bak (replaced if present).
    bool backup = false;
    bool preserveMtime = false;
    // Drop the header block the file starts with instead of stacking the new one above it.
    bool replace = false;
    // A missing file: created holding the header alone (write), or a failure (apply).
    files::IfMissing ifMissing = files::IfMissing::Create;
};

// The end of a run: its failures in the order of the files, and how many files it had.
struct RunSummary {
    std::vector<std::string> failures;
    std::size_t files = 0;
};

class RewriteRun {
public:
    // `files`: the number of files the run is about (for the summary), `events` outlives the run.
    RewriteRun(const RewriteOptions& options, std::size_t files, RunEvents& events);

    // Updates the file at `path` (bytes) with `edits` (fields without an edit keep what the file
    // holds). Returns false when the file failed already (told to failed()). True means the new
    // text is staged (or, for a dry run, previewed), or the file was already handled in this
    // run (the same device and inode: it is written once); a file that then cannot be put in
    // place is told when its batch is committed.
    //
    // Dry-run preview, per file:
    //   PATH                                  (or "PATH (new file)")
    //     Title: "old" -> "new"               one line per field whose value would change
    //     Title: wanted "x", reads "y"        an edit that would not read back as given
    // or "PATH: no field changes". The values compared are those that reading the written file
    // would give, so an emptied field that an older header block below still holds shows up.
    // Values are shown with displayValue(), '"' as \".
    bool update(const std::string& path, const FieldEdits& edits);

    // A failure found by the caller (a bad catalogue row, ...): told now and listed at the end.
    void addFailure(const std::string& message);

    // Puts the staged files in place and sums up. A run dropped without finish() writes none of
    // its staged files.
    RunSummary finish();

private:
    void fail(std::size_t order, const std::string& message);

    RewriteOptions m_options;
    std::size_t m_files;
    RunEvents& m_events;
    std::size_t m_done = 0;
    std::size_t m_calls = 0; // update() and addFailure() calls so far
    std::vector<std::pair<std::size_t, std::string>> m_failures; // (order, message)
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;                   // files handled so far
    std::set<std::string> m_created;                             // missing files staged
    // Last: dropped first, before what its callbacks use.
    files::WriteBatch m_batch;
};

} // namespace lhp::batch
