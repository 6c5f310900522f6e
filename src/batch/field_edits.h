#pragma once
// What a rewrite does to each field, and where those edits come from: the command line's
// --set/--clear, the user profile (the user defaults button), a catalogue row.

#include "base/result.h"
#include "header/field_edits.h"
#include "header/field_table.h"
#include "settings/profile.h"
#include "text/codec.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::batch {

using header::applyEdits;
using header::FieldEdits;
using header::overlayEdits;

// The profile's Name, Homepage, mail and generator as edits of Lirndby, HomePage, E-Mail and
// MidiDevice (the user defaults button).
FieldEdits profileEdits(const settings::Profile& profile);

// `edits` with the values of `ifEmpty` added for the fields that are empty in `current` and
// that `edits` leaves alone (--set-if-empty under --set, --clear and --defaults).
FieldEdits withEditsWhereEmpty(FieldEdits edits, const FieldEdits& ifEmpty,
                               const header::FieldValues& current);

// Names of the fields whose new value holds both quote characters: such a value is written in
// apostrophes and reads back only up to its first apostrophe.
std::vector<std::string> fieldsWithBothQuotes(const FieldEdits& edits);

// A field name of the field table ("Title", "e-mail"; ASCII letter case is free), or the message
// naming the unknown name and the known ones (UTF-8).
Result<header::Field, std::string> parseFieldName(std::string_view name);
// The fields of a comma-separated list of names, in the order given; all sixteen, in their
// order, for an empty list. On failure, the message of the first unknown name.
Result<std::vector<header::Field>, std::string> parseFieldList(std::string_view list);

// "FIELD: U+1F600 (😀) cannot be written in code page 932"; for U+001A, that it would end the
// text.
std::string encodeErrorMessage(header::Field field, const text::EncodeError& error);
// The same for a value named otherwise (a key of the profile: "Name: ...").
std::string encodeErrorMessage(std::string_view name, const text::EncodeError& error);

} // namespace lhp::batch
