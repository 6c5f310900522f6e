#pragma once
// Loading the header of one data file for the command line, and naming a failed file access in
// a message.

#include "files/file_error.h"
#include "header/field_table.h"

#include <string>

struct stat;

namespace lhp::batch {

// The header of the regular file at `path` (bytes) as the desktop program loads it, with one
// open and a buffer sized for small files (a catalogue of a large folder is mostly the cost of
// opening files). The open does not block, so a FIFO named by mistake cannot hang the run.
// `status` (optional) receives the file's status. Failures, all CannotOpen: a missing file
// (osError ENOENT), a folder (EISDIR), anything else that is not a regular file (a FIFO, a
// device: no osError, `what` says so), a file that cannot be opened.
files::Result<header::FieldValues> loadHeader(const std::string& path,
                                              struct stat* status = nullptr);

// The error's message with its path shown as shownPath() shows it (no control characters, no
// bytes that are not UTF-8).
std::string describe(const files::FileError& error);

} // namespace lhp::batch
