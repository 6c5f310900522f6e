#pragma once
// The plan of an apply run: every row of a catalogue checked and turned into the edits of one
// file before anything is written. A row is bad when its file cannot be read or written, its
// path is empty or holds a NUL byte, or a cell holds a character code page 932 cannot hold; the
// caller decides whether bad rows stop the run.

#include "base/result.h"
#include "batch/catalogue.h"
#include "batch/field_edits.h"
#include "batch/header_file.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::batch {

// One file to rewrite, as the catalogue asks.
struct FilePlan {
    std::string path;     // resolved (see PlanOptions::folder), bytes
    std::size_t line = 0; // the first row naming the file
    FieldEdits edits;     // only the fields whose bytes change
    bool changes = false;
};

struct ApplyPlan {
    std::vector<FilePlan> files;       // in catalogue order, each file once
    std::vector<std::string> problems; // one message per bad row, "NAME:LINE: ..."
};

struct PlanOptions {
    // The folder relative paths of the catalogue resolve against (the catalogue file's own
    // folder); empty: the current folder.
    std::string folder;
    // Called before each row's file is read: rows done so far, the row's path for people.
    std::function<void(std::size_t done, const std::string& shown)> progress;
    // Told what was mended before a file was read (see loadHeader).
    Notice notice;
};

// The folder the relative paths of the catalogue at `cataloguePath` resolve against: the
// folder the file is in; empty (the current folder) for "-" and a name without a folder.
std::string catalogueFolder(std::string_view cataloguePath);

// Plans the rows of `catalogue` (`name` for messages). The `*` rows give their non-empty cells
// to every other row. The same file named again (also through another name or a link) gets the
// later row's edits on top of the earlier ones. Fails, so that nothing is written, when a `*`
// row is bad or when the catalogue, read as UTF-8 only by assumption, holds a file's code page
// 932 bytes as other text.
Result<ApplyPlan, std::string> planApply(const Catalogue& catalogue, std::string_view name,
                                         const PlanOptions& options);

} // namespace lhp::batch
