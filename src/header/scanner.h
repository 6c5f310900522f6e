#pragma once
// Finding the header entries of a data file: after each asterisk, a key of the field table;
// then that field's value reader takes the shared position, skips to the opening quote (double
// quote or apostrophe) and gathers the value up to the same quote or the end of the source.
// The first entry of each field wins: a later one is passed over as ordinary text.

#include "header/byte_source.h"
#include "header/field_table.h"

#include <array>
#include <string>

namespace lhp::header {

// One flag per field: set the first time the field's key is met in a load.
using FieldSeen = std::array<bool, fieldCount>;

// Receives each value a reader delivers (the window's applyFieldValue, or a plain store).
class FieldSink {
public:
    virtual ~FieldSink() = default;
    virtual void applyFieldValue(Field field, std::string value) = 0;
};

// Reads one value for `field` from the position right after its key. Does nothing when the
// field was already seen in this load; otherwise sets its flag, consumes up to and including the
// closing quote (or to the end) and delivers the value, empty when the source ends before an
// opening quote.
void readFieldValue(Field field, ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink);

// Walks the whole source once, delivering every first entry of a field to `sink`.
// `fieldSeen` should be all clear at the start of a load.
void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink);

// A sink that keeps the values, for code with no window.
class ValueStore : public FieldSink {
public:
    void applyFieldValue(Field field, std::string value) override {
        values[index(field)] = std::move(value);
    }
    FieldValues values;
};

// Scans the file at `path` into sixteen values (empty for fields not found). As the window's
// load does, a file that cannot be opened or read simply yields what was read up to there;
// `opened` tells whether the file could be opened at all.
FieldValues loadHeaderValues(const std::string& path, bool* opened = nullptr);

// Scans bytes in memory.
FieldValues scanValues(std::string_view bytes);

} // namespace lhp::header
