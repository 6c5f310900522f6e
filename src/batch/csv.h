#pragma once
// Comma-separated values as RFC 4180 has them, on bytes: the structural bytes (comma, double
// quote, CR, LF) are ASCII and never the second byte of a code page 932 or UTF-8 character, so
// the same code reads and writes catalogues in either encoding.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::batch::csv {

// Every row ends with CR LF, the last one too.
inline constexpr std::string_view rowEnd = "\r\n";

// Appends `cell` to `out`, enclosed in double quotes (with its own double quotes doubled) when
// it holds a comma, a double quote, CR or LF; unchanged otherwise.
void appendCell(std::string& out, std::string_view cell);

// The two halves of appendCell for a cell that goes out in pieces: whether the whole cell is
// enclosed, and one piece of an enclosed cell's content (its double quotes doubled).
bool needsQuotes(std::string_view cell);
void appendQuotedPiece(std::string& out, std::string_view piece);

// One row as read. `line` is the 1-based line on which the row starts (a quoted cell may hold
// line breaks, so the next row can start several lines further down). When `error` is not
// empty the row is malformed: `cells` is then incomplete and only the message counts.
struct Row {
    std::size_t line = 0;
    std::vector<std::string> cells;
    std::string error;
};

// Splits `text` (without a byte-order mark) into rows. Rows may end with CR LF, LF or CR;
// empty lines are passed over. A malformed row (a quote inside an unquoted cell, text after a
// closing quote) is returned with its error and reading goes on at the next line; a quoted cell
// that is never closed swallows the rest of the text, so it is the last row returned.
std::vector<Row> parse(std::string_view text);

} // namespace lhp::batch::csv
