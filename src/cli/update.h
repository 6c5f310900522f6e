#pragma once
// Rewriting the headers of many files: the pipeline behind `write` and `apply`. For each file:
// load its header as `read` does, apply that file's edits, compose the lines and put them above
// the former text through the safe writer (or, for a dry run, show what would change). The
// writes are staged in a batch of the safe writer and put in place together (see
// files::WriteBatch): a batch whenever it is full, the rest at finish(). Each failure is
// reported once it is known (a file that cannot be read at once, one that cannot be put in
// place when its batch is committed) and listed again, in the order of the files, at the end.

#include "cli/common.h"
#include "cli/progress.h"
#include "files/safe_writer.h"
#include "header/data_file.h"
#include "header/field_table.h"
#include "header/header_writer.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lhp::cli {

// The header of the data file at `path` (bytes), as the desktop program would load it, read
// through a buffer of `bufferSize` bytes (header::smallFileBuffer for catalogues). A missing
// file: CannotOpen with osError ENOENT. A folder, anything but a regular file, a file that
// cannot be opened, or a read error part way: CannotOpen with the reason. (The desktop program
// reads such a file silently as far as it can; the command line refuses it.) `identity`
// (optional) receives the file's identity as read.
files::Result<header::FieldValues> loadFileHeader(const std::string& path,
                                                  std::size_t bufferSize = 256 * 1024,
                                                  header::FileIdentity* identity = nullptr);

// The failure of a data file that could not be read whole (`status` is not whole()).
files::FileError readFailure(const std::string& path, const header::ReadStatus& status);

struct UpdateOptions {
    // Print, per file, the fields that would change; write nothing.
    bool dryRun = false;
    // Keep the former file as FILE.bak (replaced if present).
    bool backup = false;
    bool preserveMtime = false;
    // Drop the header block the file starts with instead of stacking the new one above it.
    bool replace = false;
    // No progress bar.
    bool quiet = false;
    // A missing file: created holding the header alone (write), or a failure (apply).
    files::IfMissing ifMissing = files::IfMissing::Create;
};

// One run over many files. Output: dry-run previews on stdout; failures and warnings on stderr;
// a progress bar on stderr when the run is long and stderr is a terminal (see Progress).
class UpdateRun {
public:
    UpdateRun(const UpdateOptions& options, std::size_t total);

    // Updates the file at `path` (bytes, as given) with `edits` (fields without an edit keep
    // what the file holds). Returns false when the file failed already; its message is already
    // printed. True means the new text is staged (or, for a dry run, shown): a file that then
    // cannot be put in place is reported when its batch is committed.
    //
    // Dry-run output, per file:
    //   PATH                                  (or "PATH (new file)")
    //     Title: "old" -> "new"               one line per field whose value would change
    //     Title: wanted "x", reads "y"        an edit that would not read back as given
    // or "PATH: no field changes". The values compared are those that reading the written file
    // would give, so an emptied field that an older header block below still holds shows up.
    // Values are shown with displayValue(), '"' as \".
    bool update(const std::string& path, const FieldEdits& edits);

    // A failure found by the caller (a bad catalogue row, ...): printed now and listed at the end.
    void addFailure(const std::string& message);

    // Files handled so far (done or failed).
    std::size_t done() const { return m_done; }

    // Ends the run: puts the staged files in place; when anything failed, prints
    // "lirn-header: N of M files failed:" and the failures' messages, one per line in the order
    // of the calls that met them, and returns ExitFileFailed; otherwise ExitOk. A run dropped
    // without finish() writes none of its staged files.
    int finish();

private:
    // Prints `message` and keeps it for the list, at the place of call number `order`.
    void fail(std::size_t order, const std::string& message);

    UpdateOptions m_options;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_calls = 0; // update() and addFailure() calls so far
    std::vector<std::pair<std::size_t, std::string>> m_failures; // (order, message)
    Progress m_progress;
    // Last: dropped first, before what its callbacks use.
    files::WriteBatch m_batch;
};

// The values the file at `path` would read back as once `lines` are written above its former
// text with `replace`, computed without writing (streaming, bounded memory). `exists` is false
// for a file about to be created.
header::ValuesAfter valuesAfterWrite(const std::string& path, bool exists,
                                     const std::vector<std::string>& lines, bool replace);

} // namespace lhp::cli
