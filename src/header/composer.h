#pragma once
// The header lines written for sixteen field values: one line per non-empty value, in
// composition order, each the field's prefix, a quote, the value unchanged and the same quote.
// A value holding a double quote (0x22) is enclosed in `alternateQuote` and takes the field's
// alternate prefix; any other value is enclosed in double quotes. Nothing is escaped.

#include "header/field_table.h"

#include <string>
#include <vector>

namespace lhp::header {

// The lines, without line terminators. Cannot fail.
std::vector<std::string> composeHeaderLines(const FieldValues& values);
// The same, taking the values: a line is made in its value's own memory when the value has
// room for the line's few added bytes (as a value read by the scanner does), so a long value
// is never held twice.
std::vector<std::string> composeHeaderLines(FieldValues&& values);

// The lines as one text, every line followed by CR LF (the clipboard's text).
std::string joinLines(const std::vector<std::string>& lines);

} // namespace lhp::header
