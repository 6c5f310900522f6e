#pragma once
// What in a data file's header will surprise someone who reads or edits it: entries that a load
// passes over or reads differently from how they look. The checker is told each decision of
// the scanner (see ScanEvents), so every finding agrees with what a load reads, and it counts
// lines on the bytes as they go by. Findings are handed on one by one, in the order of the
// lines they concern; the checker keeps no list of them.

#include "header/byte_source.h"
#include "header/data_file.h"
#include "header/field_table.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lhp::header {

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
    std::optional<Field> field;
    std::string message; // UTF-8, for people
};

using FindingCallback = std::function<void(const Finding&)>;

// Checks the text in `source`, whose whole length (past a byte 0x1A that ends the source) is
// `textSize` bytes, handing each finding to `found`.
void checkHeader(ByteSource& source, std::uint64_t textSize, const FindingCallback& found);

// Checks the data file at `path`. Findings made before a read error are handed on; the status
// tells whether the file was read whole.
ReadStatus checkDataFile(const std::string& path, const FindingCallback& found);

} // namespace lhp::header
