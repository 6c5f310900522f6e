#pragma once
// What in a data file's header will surprise someone who reads or edits it: entries that a load
// passes over or reads differently from how they look. The checker is told each decision of
// the scanner (see ScanEvents), so every finding agrees with what a load reads, and it counts
// lines on the bytes as they go by. Findings are handed on one by one, in the order of the
// lines they concern. They are held back only while something before them is undecided: the
// rest of a line that looks like an entry, and, from the text's first byte 0x80 or above,
// whether the text is UTF-8 (at most encodingProbe bytes; code page 932 text settles that at its
// first Japanese character).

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
    RepeatedField,    // a later entry of a field already read: passed over
    NoQuoteOnLine,    // a key with no quote on its line: the value comes from a later line, or is
                      // empty
    UnclosedValue,    // a value whose closing quote never comes: it runs to the end
    BothQuotes,       // a value that holds both quote characters: read back only in part
    NotAKey,          // a line like ";*Titel"..."": looks like an entry, is none
    EndOfText,        // a byte 0x1A with bytes after it: they are never read
    ByteOrderMark,    // the text starts with a UTF-8 or UTF-16 byte-order mark: it is no code
                      // page 932 text
    LooksLikeUtf8,    // the text is UTF-8 with multi-byte characters (see encodingProblem)
    SwallowedEntries, // a value closed on a later line holds lines that look like entries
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

// Why a text is no code page 932 text, told from its first bytes.
enum class EncodingProblem {
    Utf8Bom,       // it starts with EF BB BF
    Utf16Bom,      // it starts with FF FE or FE FF
    LooksLikeUtf8, // its first encodingProbe bytes are valid UTF-8 and hold a multi-byte character
};

// How much of a text decides whether it looks like UTF-8. Code page 932 text is almost never
// valid UTF-8 once it holds a few Japanese characters (most of their first bytes, 0x81-0x9F, are
// UTF-8 continuation bytes), so a real code page 932 file is told apart within its first
// characters; a UTF-8 file is taken as one when nothing in its first 64 KiB speaks against it.
// Only text whose every non-ASCII character is a half-width katakana pair that also forms UTF-8
// (C2-DF then A1-BF) is mistaken for UTF-8.
inline constexpr std::size_t encodingProbe = 64 * 1024;

// Reads a text's first bytes, one at a time, and decides whether it looks like code page 932.
// The text ends at its first byte 0x1A, as for every reader: pass only the bytes before it.
class EncodingProbe {
public:
    // Takes the next byte; does nothing once decided.
    void take(char c);
    // No more bytes come: decides on those taken. `whole`: the text ends there (else it goes
    // on, and a character cut by the last byte taken is not held against UTF-8).
    void end(bool whole);
    // True once the answer is known: a byte-order mark, a byte that is not UTF-8, the whole
    // probe taken, or end().
    bool decided() const { return m_decided; }
    // Once decided: the problem, if any.
    std::optional<EncodingProblem> problem() const { return m_problem; }
    // A byte 0x80 or above has been taken: until decided, the text may yet turn out UTF-8.
    bool sawHighByte() const { return m_sawHigh; }

private:
    void decide();

    std::size_t m_taken = 0;
    unsigned char m_first[3] = {};
    std::size_t m_need = 0; // continuation bytes still due
    unsigned char m_lead = 0;
    bool m_second = false; // the next byte is the second of its sequence
    bool m_multiByte = false;
    bool m_invalid = false;
    bool m_sawHigh = false;
    bool m_decided = false;
    std::optional<EncodingProblem> m_problem;
};

// Whether the text that starts with `start` is no code page 932 text: a byte-order mark, or
// UTF-8 with a multi-byte character in its first encodingProbe bytes. `complete`: `start` is
// the whole text, so a character cut at its end counts against UTF-8 (otherwise the cut is the
// probe's, and says nothing). The text ends at its first byte 0x1A. For the write verbs, which
// refuse such files, and the checker.
std::optional<EncodingProblem> encodingProblem(std::string_view start, bool complete);

// What the problem means for the file, in English, for messages: "it starts with a UTF-8
// byte-order mark", ...
std::string_view describe(EncodingProblem problem);

// Checks the text in `source`, whose whole length (past a byte 0x1A that ends the source) is
// `textSize` bytes, handing each finding to `found`.
void checkHeader(ByteSource& source, std::uint64_t textSize, const FindingCallback& found);

// Checks the data file at `path`. Findings made before a read error are handed on; the status
// tells whether the file was read whole.
ReadStatus checkDataFile(const std::string& path, const FindingCallback& found);

} // namespace lhp::header
