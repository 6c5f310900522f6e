#pragma once
// What in a data file's header will surprise someone who reads or edits it: entries that the
// scanner passes over or reads differently from how they look. The walk follows the scanner's
// rules step for step (the same key look-up, the same shared position, the first entry of a
// field wins, 0x1A ends the text), so every finding agrees with what `read` loads.

#include "header/byte_source.h"
#include "header/field_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::cli {

enum class FindingKind {
    RepeatedField, // a later entry of a field already read: passed over
    NoQuoteOnLine, // a key with no quote on its line: the value comes from a later line, or is
                   // empty
    UnclosedValue, // a value whose closing quote never comes: it runs to the end
    BothQuotes,    // a value that holds both quote characters: read back only in part
    NotAKey,       // a line like ";*Titel"..."": looks like an entry, is none
    EndOfText,     // a byte 0x1A with bytes after it: they are never read
};

// The kind's name in JSON output ("repeated-field", ...).
std::string_view kindName(FindingKind kind);

struct Finding {
    FindingKind kind;
    std::size_t line = 0; // 1-based; CR LF, LF and CR each end a line
    std::optional<header::Field> field;
    std::string message; // UTF-8, for people
};

// The findings of the text in `source`, in the order of the lines they concern. A byte 0x1A
// cannot be seen through a ByteSource (it ends the source), so EndOfText is checkHeaderFile's.
std::vector<Finding> checkHeader(header::ByteSource& source);

struct FileCheck {
    bool opened = false; // false: the file could not be opened (missing, a folder, no access)
    int osError = 0;     // when not opened: errno of the failed call (EISDIR for a folder)
    std::vector<Finding> findings;
};

// Checks the file at `path`, including a byte 0x1A that ends the reading before the file ends.
FileCheck checkHeaderFile(const std::string& path);

} // namespace lhp::cli
