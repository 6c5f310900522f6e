/*
 * Tests the header checker: checkHeader reads a byte source and calls back once per finding, which
 * carries a line number, a kind, an optional field and a message. check() runs bytes through a
 * MemorySource with a chosen read size and buffer size, and seen() reduces the findings to
 * comparable (line, kind, field) triples. Each case runs with one read, one-byte reads and
 * seven-byte reads, so findings may not depend on where reads split the text. Further tests pin
 * the message wording, the encodingProblem decision on the first encodingProbe bytes, and that
 * findings are handed out while the scan goes on.
 */
#include "header/byte_source.h"
#include "header/checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lhp::header;

namespace {

// The parts of a finding the cases compare; the message is checked in its own test.
struct Seen {
    std::size_t line;
    FindingKind kind;
    std::optional<Field> field;

    // Defaulted equality lets EXPECT_EQ compare whole vectors of Seen.
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a failing Seen; "-" stands for a finding with no field.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{line " << seen.line << ", " << kindName(seen.kind) << ", "
               << (seen.field ? info(*seen.field).name : "-") << "}";
}

// By default all bytes come in one read of a 256 KiB buffer; a smaller chunk splits the text
// across reads. The size passed to checkHeader is the whole text's length.
std::vector<Finding> check(std::string_view bytes, std::size_t chunk = SIZE_MAX,
                           std::size_t bufferSize = 256 * 1024) {
    MemorySource source(bytes, chunk, bufferSize);
    std::vector<Finding> findings;
    checkHeader(source, bytes.size(), [&](const Finding& f) { findings.push_back(f); });
    return findings;
}

std::vector<Seen> seen(const std::vector<Finding>& findings) {
    std::vector<Seen> out;
    for (const Finding& f : findings) {
        out.push_back({f.line, f.kind, f.field});
    }
    return out;
}

struct CheckCase {
    const char* name;
    std::string bytes;
    std::vector<Seen> expected;
};

using K = FindingKind;

const CheckCase checkCases[] = {
    {"a clean header", ";*Title\"t\"\r\n;*Composer'c'\r\ncde\r\n", {}},
    {"repeated field",
     ";*Title\"a\"\r\n;*Genre\"g\"\r\n;*Title\"b\"\r\n",
     {{3, K::RepeatedField, Field::Title}}},
    {"two repeats, each its own line",
     ";*Title\"a\"\n;*Title\"b\"\r;*Title\"c\"",
     {{2, K::RepeatedField, Field::Title}, {3, K::RepeatedField, Field::Title}}},
    {"quote on a later line", ";*Title\r\n\"t\"\r\n", {{1, K::NoQuoteOnLine, Field::Title}}},
    {"no quote at all", "cde\r\n;*Comment\r\nfg\r\n", {{2, K::NoQuoteOnLine, Field::Comment}}},
    {"value never closed",
     ";*Title\"t\"\r\n;*Comment\"runs\r\non\r\n",
     {{2, K::UnclosedValue, Field::Comment}}},
    {"both quotes", ";*Title'a\"b'c'\r\n;*Comment\"it's\"\r\n", {{1, K::BothQuotes, Field::Title}}},
    {"both quotes, but a key follows on the line", ";*Title'a\"b' *Genre'g'\r\n", {}},
    {"look-alikes",
     ";*Titel\"x\"\r\n;* Title\"y\"\r\n;**Comentt'z'\r\n;*Nokey\r\n",
     {{1, K::NotAKey, std::nullopt}, {2, K::NotAKey, std::nullopt}, {3, K::NotAKey, std::nullopt}}},
    {"a look-alike inside a value is part of the value",
     ";*Comment\"a\r\n;*Titel\"x\r\n\"\r\n",
     {}},
    {"a repeated key inside a value is part of the value", ";*Title\"a;*Title'b'\"\r\n", {}},
    {"a look-alike and a repeat on one line, in line order",
     ";*Title\"a\"\r\n;*Titel\"x\" *Title\"y\"\r\n",
     {{2, K::NotAKey, std::nullopt}, {2, K::RepeatedField, Field::Title}}},
    {"findings in line order across a value taken from a later line",
     ";*Genre\r\n\r\n\"g\" *Genre\"h\"\r\n",
     {{1, K::NoQuoteOnLine, Field::Genre}, {3, K::RepeatedField, Field::Genre}}},
    {"CR LF, LF and CR each end one line",
     "a\r\nb\nc\rd\r\r\n;*Title\"a\"*Title\"b\"",
     {{6, K::RepeatedField, Field::Title}}},
    {"0x1A with bytes after it",
     std::string(";*Title\"t\"\r\n\x1a;*Title\"u\"\r\n"),
     {{2, K::EndOfText, std::nullopt}}},
    {"0x1A as the last byte hides nothing", std::string(";*Title\"t\"\r\n\x1a"), {}},
    {"0x1A inside an unclosed value",
     std::string(";*Title\"t\r\n\x1a\"\r\n"),
     {{1, K::UnclosedValue, Field::Title}, {2, K::EndOfText, std::nullopt}}},
    {"UTF-8 byte-order mark",
     "\xEF\xBB\xBF;*Title\"t\"\r\n",
     {{1, K::ByteOrderMark, std::nullopt}}},
    {"UTF-16 byte-order marks, little and big end",
     std::string("\xFF\xFE;\0*\0T\0i\0t\0l\0e\0\"\0t\0\"\0", 22),
     {{1, K::ByteOrderMark, std::nullopt}}},
    {"UTF-16, big end", std::string("\xFE\xFF\0;\0*\0T", 8), {{1, K::ByteOrderMark, std::nullopt}}},
    // 月光 in UTF-8 (E6 9C 88, E5 85 89).
    {"UTF-8 text",
     ";*Title\"\xE6\x9C\x88\xE5\x85\x89\"\r\n",
     {{1, K::LooksLikeUtf8, std::nullopt}}},
    {"UTF-8 from line 3: the findings around it stay in line order",
     ";*Title\"a\"\r\n;*Title\"b\"\r\n;*Comment\"\xE6\x9C\x88\"\r\n;*Title\"c\"\r\n",
     {{2, K::RepeatedField, Field::Title},
      {3, K::LooksLikeUtf8, std::nullopt},
      {4, K::RepeatedField, Field::Title}}},
    // 月光 in code page 932 (8C 8E, 8C F5): 0x8C is no UTF-8 lead byte.
    {"code page 932 text",
     ";*Title\"\x8C\x8E\x8C\xF5\"\r\n;*Title\"x\"",
     {{2, K::RepeatedField, Field::Title}}},
    {"a UTF-8 character cut by the end of the text is no UTF-8",
     ";*Comment'\xE6\x9C\x88\xE5\x85",
     {{1, K::UnclosedValue, Field::Comment}}},
    {"UTF-8 after 0x1A is never read",
     std::string(";*Title\"t\"\x1a\xE6\x9C\x88"),
     {{1, K::EndOfText, std::nullopt}}},
    {"a value closed on a later line swallows the entry there",
     ";*Title\"abc\r\n;*Composer\"c\"\r\n",
     {{1, K::SwallowedEntries, Field::Title}}},
    {"swallowed entries on several lines, one of them a Japanese key",
     ";*Genre\"\r\n;*Comment'x'\r\nplain\r\n;*\x8D\xEC\x8B\xC8\"y\"\r\n;*Title\"t\"\r\n",
     {{1, K::SwallowedEntries, Field::Genre}}},
    {"a value on several lines without entry lines is fine",
     ";*Comment\"line one\r\n;*Titel and ;*Title\r\n; *Title\r\nline two\"\r\n",
     {}},
};

// The findings agree with the scanner's reading and do not depend on how the text arrives.
TEST(Checker, FindingsWithTheirLines) {
    // The same expected findings hold for a 64-byte buffer fed one or seven bytes per read.
    for (const auto& c : checkCases) {
        EXPECT_EQ(seen(check(c.bytes)), c.expected) << c.name;
        EXPECT_EQ(seen(check(c.bytes, 1, 64)), c.expected) << c.name << ", one byte per read";
        EXPECT_EQ(seen(check(c.bytes, 7, 64)), c.expected) << c.name << ", seven per read";
    }
}

TEST(Checker, MessagesNameWhatTheReaderWillSee) {
    // Each text yields exactly one finding, so the message under test is not mixed with others.
    struct MessageCase {
        std::string bytes;
        std::string message;
    };
    const MessageCase cases[] = {
        {";*Title\"a\"\r\n;*Title\"b\"",
         "Title is named again: the entry on line 1 wins and this one is passed over"},
        {";*Genre\r\n\r\n\"g\"", "Genre has no quote on its line: its value is taken from line 3"},
        {";*Comment", "Comment has no quote after it: its value is empty"},
        {";*Comment'x", "the value of Comment is never closed: it runs to the end of the file"},
        {";*Title'a\"b'c'",
         "the value of Title holds both quote characters: it is read only up to the apostrophe "
         "inside it"},
        {";* Title\"y\"",
         "\";* Title\" is no key (a blank follows the asterisk): this line is not read as a "
         "header entry"},
        {";**Titel \x83\x5c\"y\"",
         "\";**Titel ソ\" is no key: this line is not read as a header entry"},
        // A long tag is cut before the double-byte character that would pass 40 bytes.
        {";*" + std::string(39, 'x') + "\x83\x5c\"y\"",
         "\";*" + std::string(39, 'x') +
             "...\" is no key: this line is not read as a header "
             "entry"},
        {std::string("a\x1a"
                     "bcd"),
         "a byte 0x1A ends the text here: the 3 bytes after it are never read"},
        {std::string("a\x1a"
                     "b"),
         "a byte 0x1A ends the text here: the 1 byte after it is never read"},
        {";*Title\"abc\r\n;*Composer\"c\"",
         "the value of Title is closed only on line 2: it swallows the entry on line 2, which is "
         "read as part of it"},
        {";*Comment\"a\r\n;*Genre'g'\r\nb\r\n;*Title'x'\r\nc\"",
         "the value of Comment is closed only on line 5: it swallows the entries on lines "
         "2\u20134, "
         "which are read as part of it"},
        {"\xEF\xBB\xBF",
         "the file is no code page 932 text: it starts with a UTF-8 byte-order mark: it is UTF-8, "
         "not code page 932"},
        {"a\r\nb \xC3\xA9",
         "the text looks like UTF-8, not code page 932: from this line on its characters read as "
         "mojibake"},
    };
    // Asserted rather than expected, so findings[0] is never read from an empty list.
    for (const auto& c : cases) {
        const std::vector<Finding> findings = check(c.bytes);
        ASSERT_EQ(findings.size(), 1u) << c.bytes;
        EXPECT_EQ(findings[0].message, c.message);
    }
}

TEST(Checker, EncodingProblemFromTheStart) {
    // complete tells whether start is the whole text. A character cut at the end counts as UTF-8
    // only when more could follow and a whole character was already seen.
    struct EncodingCase {
        const char* name;
        std::string start;
        bool complete;
        std::optional<EncodingProblem> expected;
    };
    using P = EncodingProblem;
    // encodingProbe - 3 letters leave room for exactly one three-byte character inside the probe;
    // with three more letters the character lies wholly past it.
    const std::string ascii(encodingProbe - 3, 'a');
    const EncodingCase cases[] = {
        {"empty", "", true, std::nullopt},
        {"ASCII", ";*Title\"t\"\r\n", true, std::nullopt},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", true, P::Utf8Bom},
        {"UTF-16 little end", "\xFF\xFE;", false, P::Utf16Bom},
        {"UTF-16 big end", "\xFE\xFF", true, P::Utf16Bom},
        {"FF alone", "\xFF;", true, std::nullopt},
        {"UTF-8", "t \xE6\x9C\x88", true, P::LooksLikeUtf8},
        {"two-byte UTF-8 (é)", "caf\xC3\xA9", true, P::LooksLikeUtf8},
        {"a character cut by the probe's end", "\xE6\x9C\x88\xE5\x85", false, P::LooksLikeUtf8},
        {"a character cut by the text's end", "\xE6\x9C\x88\xE5\x85", true, std::nullopt},
        {"nothing whole seen", "\xE5\x85", false, std::nullopt},
        {"code page 932", "\x8C\x8E\x8C\xF5", true, std::nullopt},
        {"UTF-8, then code page 932", "\xE6\x9C\x88 \x8C\x8E", true, std::nullopt},
        {"overlong", "\xC0\xAF", true, std::nullopt},
        {"overlong three bytes", "\xE0\x80\xAF", true, std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", true, std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", true, std::nullopt},
        {"four bytes", "\xF0\x9F\x8E\xB5", true, P::LooksLikeUtf8},
        {"0x1A ends the text", "a\x1a\xE6\x9C\x88", false, std::nullopt},
        {"UTF-8 within the probe, code page 932 past it", ascii + "\xE6\x9C\x88\x8C\x8E", true,
         P::LooksLikeUtf8},
        {"UTF-8 only past the probe", ascii + "aaa\xE6\x9C\x88", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // encodingProblem looks only at the bytes given; a start that ends early with complete set
        // is judged as a finished text.
        EXPECT_EQ(encodingProblem(c.start, c.complete), c.expected) << c.name;
    }
}

// The checker decides on the same bytes: UTF-8 past the first 64 KiB is not held against a file.
TEST(Checker, EncodingOnlyFromTheProbe) {
    const std::string ascii(encodingProbe - 3, 'a');
    EXPECT_EQ(seen(check(ascii + "\xE6\x9C\x88")),
              (std::vector<Seen>{{1, K::LooksLikeUtf8, std::nullopt}}));
    // One more letter pushes the character's last byte past the probe, so no whole character is
    // seen in it and nothing is reported.
    EXPECT_EQ(seen(check(ascii + "a\xE6\x9C\x88")), std::vector<Seen>{});
}

// Findings are handed on as they are made: a file of many repeated entries is checked with no
// list of them held.
TEST(Checker, FindingsStreamOutOneByOne) {
    // Each entry is 11 bytes long; 1001 of them give 1000 repeats, since the first names Title for
    // the first time.
    std::string bytes = ";*Title\"\"\r\n";
    for (int i = 0; i < 1000; ++i) {
        bytes += ";*Title\"\"\r\n";
    }
    MemorySource source(bytes);
    std::size_t count = 0;
    std::size_t lastLine = 0;
    // The callback checks each finding as it is handed out; none is collected.
    checkHeader(source, bytes.size(), [&](const Finding& f) {
        EXPECT_EQ(f.kind, FindingKind::RepeatedField);
        EXPECT_EQ(f.line, lastLine == 0 ? 2 : lastLine + 1);
        // The findings of a line come before the scan has passed the next one.
        EXPECT_LT(source.offset(), f.line * 11);
        lastLine = f.line;
        ++count;
    });
    // One finding for each entry after the first.
    EXPECT_EQ(count, 1000u);
}

} // namespace
