#pragma once
// The data files a command line names: files named directly, and the data files of folders
// (their names ending in one of the chosen extensions), sub-folders only when asked for.

#include "files/file_error.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::batch {

struct WalkOptions {
    bool recursive = false;
    // Extensions that make a file in a folder a data file, with or without the dot, compared
    // without regard to ASCII letter case. Empty: ".lir" and ".txt".
    std::vector<std::string> extensions;
    // A path named directly that names nothing is listed as a file (for a verb that may create
    // it, or reports it itself) instead of a failure.
    bool keepMissing = false;
    // How a path that cannot be walked is told in DataFiles::failures. Empty: describe() of
    // header_file.h (the tool's message in the user's language, with the OS reason).
    std::function<std::string(const files::FileError&)> describe;
};

struct DataFiles {
    // Files named directly, in the order given, then each folder's data files sorted by their
    // bytes, each path once. A file named directly is taken whatever its name.
    std::vector<std::string> files;
    // One message per path that could not be walked (missing, unreadable folder, a link that
    // leads back into a folder being walked); the rest is still walked.
    std::vector<std::string> failures;
};

// True when `name` ends in one of `extensions` (see WalkOptions; empty: the default ones).
bool hasDataExtension(std::string_view name, const std::vector<std::string>& extensions);

// The data files of `operands` (bytes, as given). A folder's files are given as the folder
// was written followed by '/' and the name.
DataFiles expandPaths(const WalkOptions& options, const std::vector<std::string>& operands);

} // namespace lhp::batch
