#pragma once
// Mending an in-place write that was interrupted (a kill, a crash, a power cut): the writer
// keeps a synced copy of the former text, with a record of the write, under a name found from
// the target alone, until the new text is synced. Callers run recoverInterrupted() on a file
// before they read or write it.

#include "files/file_error.h"

#include <string>

namespace lhp::files {

// Looks for the copy an interrupted in-place write of `path` left (beside the file, or in
// $XDG_RUNTIME_DIR, $TMPDIR or /tmp when the folder could not hold it) and mends the file:
// the former text is put back unless the file holds the complete new text, and the copy is
// removed. Waits while a live write of this tool holds the file. Returns what it did, a line in
// English to show the user ("restored the former text of PATH after an interrupted write"), or
// "" when there was nothing to mend. A failure names the copy, which stays.
Result<std::string> recoverInterrupted(const std::string& path);

} // namespace lhp::files
