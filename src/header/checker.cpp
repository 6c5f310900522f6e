#include "header/checker.h"

#include "header/scanner.h"
#include "text/codec.h"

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
    }

    void noQuote(Field field) override {
        m_mode = Mode::Scanning;
        add(FindingKind::NoQuoteOnLine, m_keyLine, field,
            fieldName(field) + " has no quote after it: its value is empty");
    }

    void valueClosed(Field field, std::size_t) override {
        m_mode = Mode::Scanning;
        m_closedField = field;
        m_closedQuote = m_quote;
        m_closedHoldsOther = m_valueHoldsOther;
        m_closeLine = m_line;
        m_keyInTail = false;
        m_afterClose.start();
    }

    void valueUnclosed(Field field) override {
        m_mode = Mode::Scanning;
        add(FindingKind::UnclosedValue, m_openLine, field,
            "the value of " + fieldName(field) +
                " is never closed: it runs to the end of the file");
    }

    void endOfText(std::size_t offset) override {
        finishTails();
        if (offset + 1 < m_textSize) {
            const std::uint64_t after = m_textSize - offset - 1;
            add(FindingKind::EndOfText, m_line, std::nullopt,
                "a byte 0x1A ends the text here: the " + std::to_string(after) +
                    (after == 1 ? " byte after it is never read"
                                : " bytes after it are never read"));
        }
    }

    // After the scan: completes what waits for the rest of a line.
    void finish() { finishTails(); }

private:
    // What the scanner is doing with the bytes that go by.
    enum class Mode { Scanning, SeekingQuote, InValue };
    // What the current line holds so far: blanks only, then a semicolon, then asterisks.
    enum class Head { Start, Semicolon, Stars, Other };

    void take(char c) {
        const Head before = m_head;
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
        if (m_mode == Mode::InValue && c != m_quote && (c == doubleQuote || c == apostrophe)) {
            m_valueHoldsOther = true;
        }
        ++m_offset;
    }

    void add(FindingKind kind, std::size_t line, std::optional<Field> field, std::string message) {
        Finding finding{kind, line, field, std::move(message)};
        if (m_lookAlike.active) {
            m_held.push_back(std::move(finding)); // after the look-alike on the line above
        } else {
            m_found(finding);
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
            m_found(Finding{FindingKind::NotAKey, m_lookAlikeLine, std::nullopt,
                            message + ": this line is not read as a header entry"});
        }
        for (const Finding& held : m_held) {
            m_found(held);
        }
        m_held.clear();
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
    // Findings of the look-alike's line, held until it is decided (at most one line's worth).
    std::vector<Finding> m_held;
    std::array<std::size_t, fieldCount> m_firstLine{};
};

} // namespace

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
        break;
    }
    return "end-of-text";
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
