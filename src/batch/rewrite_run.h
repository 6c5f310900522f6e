#pragma once
// Rewriting the headers of many files: the pipeline behind `write` and `apply`. For each file:
// load its header, apply that file's edits, compose the lines and put them in place of the header
// block the file starts with (or above it) through the safe writer (or, for a dry run, work out
// what would change). A file whose new text would be its former text is left alone, and one whose
// leading block holds a value that is never closed, or that does not look like code page 932
// text, is refused unless forced. The writes are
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
    // A preview that shows a long value comes in several calls in a row, its pieces in order.
    virtual void previewed(const std::string& lines) = 0;
};

struct RewriteOptions {
    // Work out, per file, the fields that would change, and what the real run would refuse;
    // write nothing.
    bool dryRun = false;
    // Keep the former file as FILE.bak (see backupPathFor). A backup already there is the first
    // original and stays as it is.
    bool backup = false;
    bool preserveMtime = false;
    // Put the new lines in place of the header block the file starts with (else above it).
    bool replace = true;
    // Write a file even when its leading block holds a value that is never closed or its text
    // does not look like code page 932.
    bool force = false;
    // A missing file: created holding the header alone, or a failure.
    files::IfMissing ifMissing = files::IfMissing::Fail;
    // Add to the failure of a missing file that --create would make it.
    bool offerCreate = false;
};

// The end of a run: its failures in the order of the files, and what became of the others.
struct RunSummary {
    std::vector<std::string> failures;
    std::size_t files = 0;
    std::size_t written = 0;              // put in place (dry run: that would be)
    std::size_t unchanged = 0;            // whose new text would be their former one: not written
    std::size_t backups = 0;              // backups made
    std::vector<std::string> backupsKept; // older backups left as they were (shown paths)
};

class RewriteRun {
public:
    // `files`: the number of files the run is about (for the summary), `events` outlives the run.
    RewriteRun(const RewriteOptions& options, std::size_t files, RunEvents& events);

    // Updates the file at `path` (bytes) with `edits` (fields without an edit keep what the file
    // holds), and `ifEmpty` where the file's field is empty and `edits` leaves it alone. Returns
    // false when the file failed already (told to failed()). True means the new text is staged
    // (or, for a dry run, previewed), the file is unchanged, or it was already handled in this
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
    bool update(const std::string& path, const FieldEdits& edits, const FieldEdits& ifEmpty = {});

    // A failure found by the caller (a bad catalogue row, ...): told now and listed at the end.
    void addFailure(const std::string& message);
    // A file the caller found unchanged without asking update().
    void addUnchanged() { ++m_unchanged; }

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
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;    // files handled so far
    std::set<std::string> m_created;                             // missing files staged
    std::size_t m_written = 0;
    std::size_t m_unchanged = 0;
    std::size_t m_backups = 0;
    std::vector<std::string> m_backupsKept;
    // Last: dropped first, before what its callbacks use.
    files::WriteBatch m_batch;
};

} // namespace lhp::batch
