#pragma once
// Loading the header of one data file for the command line, and naming a failed file access in
// a message.

#include "files/file_error.h"
#include "files/identity.h"
#include "header/data_file.h"
#include "header/field_table.h"

#include <functional>
#include <string>

namespace lhp::batch {

// Told a line for the user (in English), such as that an interrupted write was mended.
using Notice = std::function<void(const std::string& message)>;

// The header of the data file at `path` (bytes) as the desktop program loads it, read whole
// through a buffer sized for small files (a catalogue of a large folder is mostly the cost of
// opening files). First an interrupted in-place write of the file is mended (see
// files::recoverInterrupted) and `notice` told what was done. Only a regular file is read, and
// the open does not block, so a FIFO named by mistake cannot hang the run. `identity` (optional)
// receives the file as it was read, for the writer to check that it is still the same.
// Failures, all CannotOpen: a missing file (osError ENOENT), a folder (EISDIR), anything else
// that is not a regular file (no osError, `what` says so), a file that cannot be opened, a read
// error part way (its errno, `what` names the byte), a copy of an interrupted write that could
// not be put back (the message names it).
files::Result<header::FieldValues> loadHeader(const std::string& path, const Notice& notice,
                                              files::FileIdentity* identity = nullptr);

// The failure of a data file that could not be read whole (`status` is not whole()).
files::FileError readFailure(const std::string& path, const header::ReadStatus& status);

// The error's message with its path shown as shownPath() shows it (no control characters, no
// bytes that are not UTF-8).
std::string describe(const files::FileError& error);

} // namespace lhp::batch
