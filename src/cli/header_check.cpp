#include "cli/header_check.h"

#include "header/scanner.h"
#include "text/codec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lhp::cli {

namespace {

using header::Field;

constexpr char asterisk = '*';
constexpr char doubleQuote = '"';
constexpr char apostrophe = '\'';
constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char endOfText = 0x1A;

// How far ahead the rest of a line is looked at (a header line is far shorter).
constexpr std::size_t lineLookahead = 4096;
// How much of a look-alike tag a message shows.
constexpr std::size_t tagShown = 40;

bool isQuote(char c) {
    return c == doubleQuote || c == apostrophe;
}
bool isBreak(char c) {
    return c == cr || c == lf;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string fieldName(Field field) {
    return std::string(header::info(field).name);
}

std::string quoteName(char quote) {
    return quote == apostrophe ? "apostrophe" : "double quote";
}

// The bytes of `view` up to its first line break.
std::string_view restOfLine(std::string_view view) {
    return view.substr(0, std::min(view.find_first_of("\r\n"), view.size()));
}

// At most `limit` bytes of `bytes`, cut before a double-byte character that would not fit.
std::string_view cutAtCharacter(std::string_view bytes, std::size_t limit) {
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t width = text::isLeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return bytes.substr(0, std::min(end, bytes.size()));
}

// True when some asterisk in `bytes` is followed by a key.
bool holdsKey(std::string_view bytes) {
    for (std::size_t at = bytes.find(asterisk); at != std::string_view::npos;
         at = bytes.find(asterisk, at + 1)) {
        if (header::lookupKey(bytes.substr(at + 1))) {
            return true;
        }
    }
    return false;
}

// Walks the source as scanHeader and readFieldValue do, noting line numbers on the way.
class Walker {
public:
    explicit Walker(header::ByteSource& source) : m_source(source) {}

    std::vector<Finding> run() {
        char c = 0;
        while (take(c)) {
            if (c != asterisk) {
                continue;
            }
            const std::size_t line = m_line;
            const bool lineStartsEntry = m_head == Head::Stars;
            const auto match = header::lookupKey(m_source.peek(header::longestKey));
            if (!match) {
                if (lineStartsEntry) {
                    noteLookAlike();
                }
                continue; // scanning goes on right after the asterisk
            }
            skip(match->length);
            readValue(match->field, line);
        }
        std::stable_sort(m_findings.begin(), m_findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return std::move(m_findings);
    }

    std::size_t line() const { return m_line; }

private:
    // What the current line holds so far: blanks only, then a semicolon, then asterisks.
    enum class Head { Start, Semicolon, Stars, Other };

    // Consumes one byte; false at the end of the source.
    bool take(char& c) {
        const std::string_view bytes = m_source.available();
        if (bytes.empty()) {
            return false;
        }
        c = bytes.front();
        m_source.advance(1);
        if (c == lf) {
            if (!m_afterCr) {
                ++m_line;
            }
            m_head = Head::Start;
        } else if (c == cr) {
            ++m_line;
            m_head = Head::Start;
        } else if (m_head == Head::Start && isBlank(c)) {
        } else if (m_head == Head::Start && c == ';') {
            m_head = Head::Semicolon;
        } else if ((m_head == Head::Semicolon || m_head == Head::Stars) && c == asterisk) {
            m_head = Head::Stars;
            ++m_stars;
        } else {
            m_head = Head::Other;
        }
        if (m_head != Head::Stars) {
            m_stars = 0;
        }
        m_afterCr = c == cr;
        return true;
    }

    void skip(std::size_t n) {
        char c = 0;
        for (std::size_t i = 0; i < n && take(c); ++i) {
        }
    }

    void add(FindingKind kind, std::size_t line, std::optional<Field> field, std::string message) {
        m_findings.push_back(Finding{kind, line, field, std::move(message)});
    }

    // The line began with ";*" and what follows the asterisk is no key. Only a line that also
    // holds a quote looks like an entry; a further asterisk right here gets its own attempt.
    void noteLookAlike() {
        const std::string_view rest = restOfLine(m_source.peek(lineLookahead));
        if (!rest.empty() && rest.front() == asterisk) {
            return;
        }
        const std::size_t quoteAt = rest.find_first_of("\"'");
        if (quoteAt == std::string_view::npos) {
            return;
        }
        const std::string_view tag = rest.substr(0, quoteAt);
        std::string message = "\";";
        message.append(m_stars, asterisk);
        message += text::toDisplayUtf8(cutAtCharacter(tag, tagShown));
        message += tag.size() > tagShown ? "...\" is no key" : "\" is no key";
        if (!tag.empty() && isBlank(tag.front())) {
            message += " (a blank follows the asterisk)";
        }
        add(FindingKind::NotAKey, m_line, std::nullopt,
            message + ": this line is not read as a header entry");
    }

    void readValue(Field field, std::size_t keyLine) {
        const std::size_t i = header::index(field);
        if (m_seen[i]) {
            add(FindingKind::RepeatedField, keyLine, field,
                fieldName(field) + " is named again: the entry on line " +
                    std::to_string(m_firstLine[i]) + " wins and this one is passed over");
            return;
        }
        m_seen[i] = true;
        m_firstLine[i] = keyLine;

        char quote = 0;
        bool crossedLine = false;
        char c = 0;
        while (take(c)) {
            if (isQuote(c)) {
                quote = c;
                break;
            }
            crossedLine = crossedLine || isBreak(c);
        }
        if (!quote) {
            add(FindingKind::NoQuoteOnLine, keyLine, field,
                fieldName(field) + " has no quote after it: its value is empty");
            return;
        }
        if (crossedLine) {
            add(FindingKind::NoQuoteOnLine, keyLine, field,
                fieldName(field) + " has no quote on its line: its value is taken from line " +
                    std::to_string(m_line));
        }

        const std::size_t openLine = m_line;
        const char other = quote == doubleQuote ? apostrophe : doubleQuote;
        bool holdsOther = false;
        while (take(c)) {
            if (c == quote) {
                checkBothQuotes(field, quote, holdsOther);
                return;
            }
            holdsOther = holdsOther || c == other;
        }
        add(FindingKind::UnclosedValue, openLine, field,
            "the value of " + fieldName(field) +
                " is never closed: it runs to the end of the file");
    }

    // Right after a closing quote. A value written with both quote characters ends its line
    // with the quote it was opened with, past the one that closed it early.
    void checkBothQuotes(Field field, char quote, bool valueHoldsOther) {
        std::string_view rest = restOfLine(m_source.peek(lineLookahead));
        while (!rest.empty() && isBlank(rest.back())) {
            rest.remove_suffix(1);
        }
        if (rest.empty() || rest.back() != quote || holdsKey(rest)) {
            return;
        }
        const char other = quote == doubleQuote ? apostrophe : doubleQuote;
        if (!valueHoldsOther && rest.find(other) == std::string_view::npos) {
            return;
        }
        add(FindingKind::BothQuotes, m_line, field,
            "the value of " + fieldName(field) +
                " holds both quote characters: it is read only up to the " + quoteName(quote) +
                " inside it");
    }

    header::ByteSource& m_source;
    std::size_t m_line = 1;
    bool m_afterCr = false;
    Head m_head = Head::Start;
    std::size_t m_stars = 0;
    std::array<bool, header::fieldCount> m_seen{};
    std::array<std::size_t, header::fieldCount> m_firstLine{};
    std::vector<Finding> m_findings;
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

std::vector<Finding> checkHeader(header::ByteSource& source) {
    return Walker(source).run();
}

FileCheck checkHeaderFile(const std::string& path) {
    FileCheck result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.osError = errno;
        return result;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        result.osError = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        return result;
    }
    result.opened = true;
    header::FdSource source(fd, 64 * 1024);
    Walker walker(source);
    result.findings = walker.run();

    // The source stops at a byte 0x1A (or a read error) and hides what follows.
    const auto stoppedAt = static_cast<off_t>(source.offset());
    char byte = 0;
    if (S_ISREG(status.st_mode) && stoppedAt + 1 < status.st_size &&
        ::pread(fd, &byte, 1, stoppedAt) == 1 && byte == endOfText) {
        const auto after = static_cast<unsigned long long>(status.st_size - stoppedAt - 1);
        result.findings.push_back(Finding{
            FindingKind::EndOfText, walker.line(), std::nullopt,
            "a byte 0x1A ends the text here: the " + std::to_string(after) +
                (after == 1 ? " byte after it is never read" : " bytes after it are never read")});
    }
    ::close(fd);
    return result;
}

} // namespace lhp::cli
