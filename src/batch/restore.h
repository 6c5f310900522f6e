#pragma once
// Undoing a rewrite: the backups that `write --backup` and `apply --backup` keep (FILE.bak beside
// each file written) found and put back in place of their files.

#include "batch/data_files.h"
#include "files/file_error.h"

#include <string>
#include <vector>

namespace lhp::batch {

// The backup the safe writer keeps of the file at `path` (bytes): NAME.bak beside the file that
// links lead to, `path` + ".bak" when `path` is no link (or names nothing).
std::string backupPathFor(const std::string& path);

// A backup and the file it is put back into (bytes).
struct Backup {
    std::string target;
    std::string backup;
};

// A backup found, or why a path named none (`problem`, for people, non-empty).
struct FoundBackup {
    Backup backup;
    std::string problem;
};

// The backups that `paths` name, in their order: FILE.bak names itself, FILE names
// backupPathFor(FILE), which must exist; a folder names every NAME.bak in it whose NAME is a
// data file name as `options` says (.lir or .txt unless extensions are given), walked as
// expandPaths walks folders (sub-folders with `recursive`).
std::vector<FoundBackup> findBackups(const WalkOptions& options,
                                     const std::vector<std::string>& paths);

// Puts the text of `backup.backup` in place of `backup.target` through the safe writer, which
// must still find the target as it was when this began (nothing is written over a file someone
// changes meanwhile; a missing target is created), then removes the backup. An interrupted
// in-place write of the target is mended first. Failures: the backup cannot be read
// (CannotOpen), the target cannot be written (as files::writeFile says), the backup cannot be
// removed once the target holds its text (CannotCreate naming the backup).
files::Status restoreBackup(const Backup& backup);

} // namespace lhp::batch
