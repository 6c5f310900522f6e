#pragma once
// The text forms in which a header and its paths leave the tool: JSON strings, values and paths
// on one line for the terminal, and the JSON Lines row of `read --json` and `catalog --json`.

#include "header/field_table.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace lhp::batch {

// Appends a JSON string literal, quotes included, to `out`: '"', '\\' and control characters
// escaped (\n, \r, \t, \b, \f, else \u00XX); everything else passed through. `utf8` must be
// valid UTF-8.
void appendJsonString(std::string& out, std::string_view utf8);
std::string jsonString(std::string_view utf8);

// The code points that stand for single bytes 0x80..0xFF in JSON text: U+F0080..U+F00FF.
inline constexpr char32_t kByteStandIns = 0xF0000;

// A path (bytes) as UTF-8 text that gives the same bytes back: a byte that is not part of a
// UTF-8 character (a name in code page 932) is written as its stand-in character (see
// kByteStandIns), which JSON tools and spreadsheets pass through unchanged; so are the bytes of
// a character of the stand-ins' own range, so that no two paths give the same text.
std::string pathAsText(std::string_view path);
// The bytes of a path written by pathAsText: each stand-in becomes its byte again; anything
// else, a byte that is not UTF-8 included, stays as it is.
std::string pathFromText(std::string_view text);
// pathAsText(path) as a JSON string.
std::string jsonPath(std::string_view path);

// Text that must stay on one line: '\\' -> "\\\\", CR -> "\\r", LF -> "\\n", TAB -> "\\t", other
// control characters and DEL -> "\\xHH". `utf8` must be valid UTF-8.
std::string escapeLine(std::string_view utf8);

// A code page 932 value for the terminal: toDisplayUtf8, then escapeLine.
std::string displayValue(std::string_view cp932);

// toDisplayUtf8(cp932) in pieces of about a megabyte: each is handed to `appendPiece`, which
// appends it to `buffer` (escaped as it likes), and `drain` is called whenever the buffer holds
// more than about a megabyte. Pieces end between characters, so the pieces joined are the
// whole value's text: a long value is never converted in one go.
void streamDisplayUtf8(std::string& buffer, std::string_view cp932,
                       void (*appendPiece)(std::string&, std::string_view),
                       const std::function<void(std::string&)>& drain);

// displayValue(cp932) appended to `buffer` in pieces, with `drain` called whenever the buffer
// holds more than about a megabyte (as streamHeaderJson does), so that a long value is never
// held twice.
void streamDisplayValue(std::string& buffer, std::string_view cp932,
                        const std::function<void(std::string&)>& drain);

// A path (bytes) for a message or a line of output: a path that is not UTF-8 is taken as a name
// in code page 932 (a byte that is neither shows as U+FFFD), then escapeLine, so that no control
// character of a file name reaches the terminal.
std::string shownPath(std::string_view path);

// One JSON Lines row (no line break), {"file": FILE, "fields": {"Title": "...", ...}} with the
// sixteen fields in composition order, values in UTF-8, invalid bytes as U+FFFD, appended to
// `buffer`. `fileJson` is the path already as a JSON string (jsonPath, or jsonString of a name
// for people). The row is appended with `drain` called whenever the buffer holds more than
// about a megabyte (it hands the text on and empties the buffer). A long value goes out in
// pieces, so that the row never needs more than the value itself and the buffer.
// `fields`: only these, in this order (empty: all sixteen).
void streamHeaderJson(std::string& buffer, std::string_view fileJson,
                      const header::FieldValues& values,
                      const std::function<void(std::string&)>& drain,
                      std::span<const header::Field> fields = {});

} // namespace lhp::batch
