#pragma once
// Edits to the sixteen fields of a header, and which values may be written at all.

#include "base/result.h"
#include "header/field_table.h"
#include "text/codec.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lhp::header {

// A byte 0x1A ends a data file's text for every reader: a value holding one would hide the rest
// of the file, so no value may hold it.
constexpr char endOfText = 0x1A;

// What to do with each field when a header is rewritten: a value to set (empty: the field is
// emptied), or nothing, meaning the field keeps what the file holds.
using FieldEdits = std::array<std::optional<std::string>, fieldCount>;

// `values` with every present edit applied.
FieldValues applyEdits(FieldValues values, const FieldEdits& edits);
// `base` with every present edit of `over` on top.
FieldEdits overlayEdits(FieldEdits base, const FieldEdits& over);

// The first byte 0x1A of a value (code page 932 bytes), reported as the character U+001A at its
// byte offset; nothing when the value may be written.
std::optional<text::EncodeError> endOfTextIn(std::string_view cp932);

// A value given as UTF-8 (an argument, a catalogue cell), in code page 932. Fails on the first
// character code page 932 cannot hold and on U+001A (see endOfText).
Result<std::string, text::EncodeError> encodeValue(std::string_view utf8);

// A field whose edit holds a byte 0x1A, with the error, or nothing.
struct EditProblem {
    Field field;
    text::EncodeError error;
};
std::optional<EditProblem> unwritableEdit(const FieldEdits& edits);

} // namespace lhp::header
