#include "header/checker.h"

#include "header/field_edits.h"
#include "header/scanner.h"
#include "text/codec.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lhp::header {

namespace {

constexpr char asterisk = '*';
constexpr char doubleQuote = '"';
constexpr char apostrophe = '\'';
constexpr char cr = '\r';
constexpr char lf = '\n';

// How much of the rest of a line is looked at (a header line is far shorter).
constexpr std::size_t lineLookahead = 4096;
// How much of a look-alike tag a message shows.
constexpr std::size_t tagShown = 40;

bool isBreak(char c) {
    return c == cr || c == lf;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string fieldName(Field field) {
    return std::string(info(field).name);
}

std::string quoteName(char quote) {
    return quote == apostrophe ? "apostrophe" : "double quote";
}

// The rest of a line, gathered as its bytes go by: up to its line break, or lineLookahead
// bytes, whichever comes first.
struct LineTail {
    bool active = false;
    std::string bytes;

    void start() {
        active = true;
        bytes.clear();
    }
    // Takes one byte; true when the tail is complete (the byte is a break or the tail is full).
    bool take(char c) {
        if (isBreak(c)) {
            return true;
        }
        bytes += c;
        return bytes.size() >= lineLookahead;
    }
};

// The length of the UTF-8 sequence that `lead` starts, or 0 when it starts none.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Whether `second` may follow `lead` in UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool validSecond(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second < 0xA0;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second < 0x90;
    default:
        return true;
    }
}

class Checker : public ScanEvents {
public:
    Checker(std::uint64_t textSize, const FindingCallback& found)
        : m_textSize(textSize), m_found(found) {}

    void passed(std::string_view bytes) override {
        for (const char c : bytes) {
            take(c);
        }
    }

    void keyFound(Field field, std::size_t offset, bool seenBefore) override {
        m_keyAt = offset;
        m_keyInTail = true;
        const std::size_t i = index(field);
        if (seenBefore) {
            add(FindingKind::RepeatedField, m_line, field,
                fieldName(field) + " is named again: the entry on line " +
                    std::to_string(m_firstLine[i]) + " wins and this one is passed over");
            return;
        }
        m_firstLine[i] = m_line;
        m_keyLine = m_line;
        m_mode = Mode::SeekingQuote;
    }

    void quoteOpened(Field field, char quote, std::size_t) override {
        if (m_line != m_keyLine) {
            add(FindingKind::NoQuoteOnLine, m_keyLine, field,
                fieldName(field) + " has no quote on its line: its value is taken from line " +
                    std::to_string(m_line));
        }
        m_mode = Mode::InValue;
        m_quote = quote;
        m_openLine = m_line;
        m_valueHoldsOther = false;
        m_swallowedFirst = 0;
        m_swallowedLast = 0;
    }

    void noQuote(Field field) override {
        m_mode = Mode::Scanning;
        add(FindingKind::NoQuoteOnLine, m_keyLine, field,
            fieldName(field) + " has no quote after it: its value is empty");
    }

    void valueClosed(Field field, std::size_t) override {
        finishEntryTail();
        const bool swallowed = m_swallowedFirst != 0;
        if (swallowed) {
            add(FindingKind::SwallowedEntries, m_openLine, field,
                "the value of " + fieldName(field) + " is closed only on line " +
                    std::to_string(m_line) + ": it swallows " +
                    (m_swallowedFirst == m_swallowedLast
                         ? "the entry on line " + std::to_string(m_swallowedFirst) +
                               ", which is read as part of it"
                         : "the entries on lines " + std::to_string(m_swallowedFirst) + "–" +
                               std::to_string(m_swallowedLast) + ", which are read as part of it"));
        }
        m_mode = Mode::Scanning;
        m_closedField = field;
        m_closedQuote = m_quote;
        m_closedHoldsOther = m_valueHoldsOther;
        m_closeLine = m_line;
        m_keyInTail = false;
        // A value that swallowed entry lines ends where some other entry's quote stood: what
        // follows it on its line tells nothing about the quotes it was written with.
        if (!swallowed) {
            m_afterClose.start();
        }
    }

    void valueUnclosed(Field field) override {
        m_entryTail.active = false;
        m_mode = Mode::Scanning;
        add(FindingKind::UnclosedValue, m_openLine, field,
            "the value of " + fieldName(field) +
                " is never closed: it runs to the end of the file");
    }

    void endOfText(std::size_t offset) override {
        finishTails();
        endEncoding();
        if (offset + 1 < m_textSize) {
            const std::uint64_t after = m_textSize - offset - 1;
            add(FindingKind::EndOfText, m_line, std::nullopt,
                "a byte 0x1A ends the text here: the " + std::to_string(after) +
                    (after == 1 ? " byte after it is never read"
                                : " bytes after it are never read"));
        }
    }

    // After the scan: completes what waits for the rest of a line or of the text.
    void finish() {
        finishTails();
        endEncoding();
    }

private:
    // What the scanner is doing with the bytes that go by.
    enum class Mode { Scanning, SeekingQuote, InValue };
    // What the current line holds so far: blanks only, then a semicolon, then asterisks.
    enum class Head { Start, Semicolon, Stars, Other };

    void take(char c) {
        const Head before = m_head;
        const std::size_t lineOfByte = m_line;
        if (!m_probe.decided()) {
            const bool sawHigh = m_probe.sawHighByte();
            m_probe.take(c);
            if (!sawHigh && m_probe.sawHighByte()) {
                m_encodingLine = lineOfByte;
            }
            if (m_probe.decided()) {
                encodingDecided();
            }
        }
        if (m_lines.take(c)) {
            m_head = Head::Start;
        } else if (m_head == Head::Start && isBlank(c)) {
        } else if (m_head == Head::Start && c == ';') {
            m_head = Head::Semicolon;
        } else if ((m_head == Head::Semicolon || m_head == Head::Stars) && c == asterisk) {
            m_head = Head::Stars;
            ++m_stars;
            m_headStarScanned = m_mode == Mode::Scanning;
        } else {
            m_head = Head::Other;
        }
        m_line = m_lines.line();

        if (m_lookAlike.active && m_lookAlike.take(c)) {
            finishLookAlike();
        }
        if (m_afterClose.active && m_afterClose.take(c)) {
            finishAfterClose();
        }
        // The first byte after the asterisks that begin a line: an asterisk the scanner looked
        // at and found no key after.
        if (before == Head::Stars && m_head != Head::Stars && m_headStarScanned &&
            !(m_keyInTail && m_keyAt + 1 == m_offset)) {
            m_lookAlikeStars = m_stars;
            m_lookAlikeLine = m_line;
            m_lookAlike.start();
            if (m_lookAlike.take(c)) {
                finishLookAlike();
            }
        }
        if (m_head != Head::Stars) {
            m_stars = 0;
        }
        // Inside a value, a line that begins like an entry: ";*" and a key.
        if (m_mode == Mode::InValue && before == Head::Stars && m_head != Head::Stars) {
            m_entryTail.start();
            m_entryTailLine = lineOfByte;
        }
        if (m_entryTail.active) {
            if (isBreak(c) || c == doubleQuote || c == apostrophe) {
                finishEntryTail();
            } else {
                m_entryTail.bytes += c;
                if (m_entryTail.bytes.size() >= longestKey) {
                    finishEntryTail();
                }
            }
        }
        if (m_mode == Mode::InValue && c != m_quote && (c == doubleQuote || c == apostrophe)) {
            m_valueHoldsOther = true;
        }
        ++m_offset;
    }

    // Hands a finding on, or holds it while an earlier line's finding is still undecided. A
    // finding made late about its line (`firstOnLine`: a look-alike, the encoding) goes before
    // the findings of that line already held.
    void add(FindingKind kind, std::size_t line, std::optional<Field> field, std::string message,
             bool firstOnLine = false) {
        Finding finding{kind, line, field, std::move(message)};
        if (!holding()) {
            m_found(finding);
            return;
        }
        const auto at = firstOnLine ? std::find_if(m_held.begin(), m_held.end(),
                                                   [&](const Finding& f) { return f.line >= line; })
                                    : std::find_if(m_held.begin(), m_held.end(),
                                                   [&](const Finding& f) { return f.line > line; });
        m_held.insert(at, std::move(finding));
    }

    // Findings wait while a look-alike's line is incomplete, and while the text may still turn
    // out to be UTF-8 (from its first byte 0x80 or above, for at most encodingProbe bytes).
    bool holding() const {
        return m_lookAlike.active || (!m_probe.decided() && m_probe.sawHighByte());
    }

    void release() {
        if (holding()) {
            return;
        }
        for (const Finding& held : m_held) {
            m_found(held);
        }
        m_held.clear();
    }

    void encodingDecided() {
        if (const auto problem = m_probe.problem()) {
            if (*problem == EncodingProblem::LooksLikeUtf8) {
                add(FindingKind::LooksLikeUtf8, m_encodingLine, std::nullopt,
                    "the text looks like UTF-8, not code page 932: from this line on its "
                    "characters read as mojibake",
                    true);
            } else {
                add(FindingKind::ByteOrderMark, 1, std::nullopt,
                    "the file is no code page 932 text: " + std::string(describe(*problem)), true);
            }
        }
        release();
    }

    void endEncoding() {
        if (!m_probe.decided()) {
            m_probe.end(true);
            encodingDecided();
        }
    }

    // The bytes after ";*" on a line inside a value, up to a key's length: a key there makes the
    // line an entry that the value swallows.
    void finishEntryTail() {
        if (!m_entryTail.active) {
            return;
        }
        m_entryTail.active = false;
        if (lookupKey(m_entryTail.bytes)) {
            m_swallowedFirst = m_swallowedFirst == 0 ? m_entryTailLine : m_swallowedFirst;
            m_swallowedLast = m_entryTailLine;
        }
    }

    // A line that began with ";*" and whose asterisk had no key after it looks like an entry
    // when it also holds a quote.
    void finishLookAlike() {
        m_lookAlike.active = false;
        const std::string_view rest = m_lookAlike.bytes;
        const std::size_t quoteAt = rest.find_first_of("\"'");
        if (quoteAt != std::string_view::npos) {
            const std::string_view tag = rest.substr(0, quoteAt);
            std::string message = "\";";
            message.append(m_lookAlikeStars, asterisk);
            message += text::toDisplayUtf8(tag.substr(0, text::characterBoundary(tag, tagShown)));
            message += tag.size() > tagShown ? "...\" is no key" : "\" is no key";
            if (!tag.empty() && isBlank(tag.front())) {
                message += " (a blank follows the asterisk)";
            }
            add(FindingKind::NotAKey, m_lookAlikeLine, std::nullopt,
                message + ": this line is not read as a header entry", true);
        }
        release();
    }

    // Right after a closing quote, the rest of its line. A value written with both quote
    // characters ends its line with the quote it was opened with, past the one that closed it
    // early.
    void finishAfterClose() {
        m_afterClose.active = false;
        std::string_view rest = m_afterClose.bytes;
        while (!rest.empty() && isBlank(rest.back())) {
            rest.remove_suffix(1);
        }
        if (rest.empty() || rest.back() != m_closedQuote || m_keyInTail) {
            return;
        }
        const char other = m_closedQuote == doubleQuote ? apostrophe : doubleQuote;
        if (!m_closedHoldsOther && rest.find(other) == std::string_view::npos) {
            return;
        }
        add(FindingKind::BothQuotes, m_closeLine, m_closedField,
            "the value of " + fieldName(m_closedField) +
                " holds both quote characters: it is read only up to the " +
                quoteName(m_closedQuote) + " inside it");
    }

    void finishTails() {
        if (m_lookAlike.active) {
            finishLookAlike();
        }
        if (m_afterClose.active) {
            finishAfterClose();
        }
    }

    std::uint64_t m_textSize;
    const FindingCallback& m_found;
    std::size_t m_offset = 0; // of the next byte
    LineCounter m_lines;
    std::size_t m_line = 1; // m_lines.line(), at hand
    Head m_head = Head::Start;
    std::size_t m_stars = 0;
    bool m_headStarScanned = false;
    Mode m_mode = Mode::Scanning;
    std::size_t m_keyAt = 0;
    bool m_keyInTail = false; // a key was found since the last value closed
    std::size_t m_keyLine = 0;
    char m_quote = 0;
    std::size_t m_openLine = 0;
    bool m_valueHoldsOther = false;
    Field m_closedField = Field::Title;
    char m_closedQuote = 0;
    bool m_closedHoldsOther = false;
    std::size_t m_closeLine = 0;
    LineTail m_afterClose;
    LineTail m_lookAlike;
    std::size_t m_lookAlikeStars = 0;
    std::size_t m_lookAlikeLine = 0;
    LineTail m_entryTail;
    std::size_t m_entryTailLine = 0;
    std::size_t m_swallowedFirst = 0; // lines inside the current value that look like entries
    std::size_t m_swallowedLast = 0;
    EncodingProbe m_probe;
    std::size_t m_encodingLine = 1; // of the first byte 0x80 or above
    // Findings held until what comes before them is decided (see holding()), in line order.
    std::vector<Finding> m_held;
    std::array<std::size_t, fieldCount> m_firstLine{};
};

} // namespace

void EncodingProbe::take(char c) {
    if (m_decided) {
        return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (m_taken < 3) {
        m_first[m_taken] = byte;
    }
    ++m_taken;
    m_sawHigh = m_sawHigh || byte >= 0x80;
    if (m_taken == 2 && ((m_first[0] == 0xFF && m_first[1] == 0xFE) ||
                         (m_first[0] == 0xFE && m_first[1] == 0xFF))) {
        m_problem = EncodingProblem::Utf16Bom;
        m_decided = true;
        return;
    }
    if (m_taken == 3 && m_first[0] == 0xEF && m_first[1] == 0xBB && m_first[2] == 0xBF) {
        m_problem = EncodingProblem::Utf8Bom;
        m_decided = true;
        return;
    }
    if (!m_invalid) {
        if (m_need == 0) {
            if (byte >= 0x80) {
                const std::size_t length = utf8Length(byte);
                m_invalid = length == 0;
                m_need = length == 0 ? 0 : length - 1;
                m_lead = byte;
                m_second = true;
            }
        } else if ((byte & 0xC0) != 0x80 || (m_second && !validSecond(m_lead, byte))) {
            m_invalid = true;
        } else {
            m_second = false;
            --m_need;
            m_multiByte = m_multiByte || m_need == 0;
        }
    }
    // Not UTF-8: known for good once past the bytes a byte-order mark could still claim.
    if ((m_invalid && (m_taken >= 3 || (m_taken == 2 && m_first[0] != 0xEF))) ||
        m_taken >= encodingProbe) {
        decide();
    }
}

void EncodingProbe::end(bool whole) {
    if (m_decided) {
        return;
    }
    // A character cut by the end of the whole text is no UTF-8; one cut by the caller says
    // nothing.
    m_invalid = m_invalid || (whole && m_need > 0);
    decide();
}

void EncodingProbe::decide() {
    m_decided = true;
    if (!m_invalid && m_multiByte) {
        m_problem = EncodingProblem::LooksLikeUtf8;
    }
}

std::optional<EncodingProblem> encodingProblem(std::string_view start, bool complete) {
    EncodingProbe probe;
    const std::size_t end = start.find(endOfText);
    if (end != std::string_view::npos) {
        start = start.substr(0, end);
        complete = true;
    }
    for (const char c : start) {
        if (probe.decided()) {
            break;
        }
        probe.take(c);
    }
    probe.end(complete);
    return probe.problem();
}

std::string_view describe(EncodingProblem problem) {
    switch (problem) {
    case EncodingProblem::Utf8Bom:
        return "it starts with a UTF-8 byte-order mark: it is UTF-8, not code page 932";
    case EncodingProblem::Utf16Bom:
        return "it starts with a UTF-16 byte-order mark: it is UTF-16, not code page 932";
    case EncodingProblem::LooksLikeUtf8:
        break;
    }
    return "it looks like UTF-8, not code page 932";
}

std::string_view kindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::RepeatedField:
        return "repeated-field";
    case FindingKind::NoQuoteOnLine:
        return "no-quote-on-line";
    case FindingKind::UnclosedValue:
        return "unclosed-value";
    case FindingKind::BothQuotes:
        return "both-quotes";
    case FindingKind::NotAKey:
        return "not-a-key";
    case FindingKind::EndOfText:
        return "end-of-text";
    case FindingKind::ByteOrderMark:
        return "byte-order-mark";
    case FindingKind::LooksLikeUtf8:
        return "looks-like-utf8";
    case FindingKind::SwallowedEntries:
        break;
    }
    return "swallowed-entries";
}

void checkHeader(ByteSource& source, std::uint64_t textSize, const FindingCallback& found) {
    Checker checker(textSize, found);
    scanHeader(source, checker);
    checker.finish();
}

ReadStatus checkDataFile(const std::string& path, const FindingCallback& found) {
    DataFile file(path);
    if (file.isOpen()) {
        FdSource source(file.fd(), 64 * 1024);
        checkHeader(source, static_cast<std::uint64_t>(file.status().identity.size), found);
        file.noteEnd(source);
    }
    return file.status();
}

} // namespace lhp::header
