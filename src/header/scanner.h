#pragma once
// Finding the header entries of a data file: after each asterisk, a key of the field table;
// then that field's value reader takes the shared position, skips to the opening quote (double
// quote or apostrophe) and gathers the value up to the same quote or the end of the source.
// The first entry of each field wins: a later one is passed over as ordinary text.

#include "header/byte_source.h"
#include "header/field_table.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lhp::header {

// One flag per field: set the first time the field's key is met in a load.
using FieldSeen = std::array<bool, fieldCount>;

// Receives each value a reader delivers (the window's applyFieldValue, or a plain store).
class FieldSink {
public:
    virtual ~FieldSink() = default;
    virtual void applyFieldValue(Field field, std::string value) = 0;
    // Whether the value of `field` is wanted at all: one that is not is passed over without
    // being gathered (the scan reads the same either way), and never delivered.
    virtual bool wants(Field) const { return true; }
};

// The scanner's decisions, in the order it makes them, for code that must agree with what a load
// reads (the checker). passed() hands over every byte the scanner consumes, in order and each
// once; an event comes right after the bytes it concerns, except keyFound(), which comes right
// after the asterisk, before the key's own bytes.
class ScanEvents {
public:
    virtual ~ScanEvents() = default;
    virtual void passed(std::string_view bytes) = 0;
    // A key of `field` after the asterisk at `offset`; `seenBefore`: the field was already read
    // in this load, so this entry is passed over as ordinary text.
    virtual void keyFound(Field field, std::size_t offset, bool seenBefore) = 0;
    // The value's opening quote (at `offset`), or the end of the source before any.
    virtual void quoteOpened(Field field, char quote, std::size_t offset) = 0;
    virtual void noQuote(Field field) = 0;
    // The value's closing quote (at `offset`), or the end of the source inside the value.
    virtual void valueClosed(Field field, std::size_t offset) = 0;
    virtual void valueUnclosed(Field field) = 0;
    // The source ended at a byte 0x1A at `offset`; whatever follows it is never read.
    virtual void endOfText(std::size_t offset) = 0;
};

// Line numbers of bytes as they go by: CR LF, LF and CR each end one line.
class LineCounter {
public:
    // Takes the next byte; true when it ended a line.
    bool take(char c) {
        const bool ends = c == '\r' || (c == '\n' && !m_afterCr);
        m_line += ends ? 1 : 0;
        m_afterCr = c == '\r';
        return ends || c == '\n';
    }
    // The 1-based line of the next byte.
    std::size_t line() const { return m_line; }

private:
    std::size_t m_line = 1;
    bool m_afterCr = false;
};

// Reads one value for `field` from the position right after its key. Does nothing when the
// field was already seen in this load; otherwise sets its flag, consumes up to and including the
// closing quote (or to the end) and delivers the value, empty when the source ends before an
// opening quote.
void readFieldValue(Field field, ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink);

// Walks the whole source once, delivering every first entry of a field to `sink`.
// `fieldSeen` should be all clear at the start of a load.
void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink);

// The same walk, telling `events` each decision. Values are not gathered: `events` sees their
// bytes go by, so a value of any length costs no memory.
void scanHeader(ByteSource& source, ScanEvents& events);

// Both: values to `sink` and decisions to `events`.
void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink, ScanEvents& events);

// A sink that keeps the values, for code with no window.
class ValueStore : public FieldSink {
public:
    void applyFieldValue(Field field, std::string value) override {
        values[index(field)] = std::move(value);
    }
    FieldValues values;
};

// Scans bytes in memory.
FieldValues scanValues(std::string_view bytes);

} // namespace lhp::header
