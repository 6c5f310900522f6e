#include "header/byte_source.h"
#include "header/checker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lhp::header;

namespace {

struct Seen {
    std::size_t line;
    FindingKind kind;
    std::optional<Field> field;

    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{line " << seen.line << ", " << kindName(seen.kind) << ", "
               << (seen.field ? info(*seen.field).name : "-") << "}";
}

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
};

// The findings agree with the scanner's reading and do not depend on how the text arrives.
TEST(Checker, FindingsWithTheirLines) {
    for (const auto& c : checkCases) {
        EXPECT_EQ(seen(check(c.bytes)), c.expected) << c.name;
        EXPECT_EQ(seen(check(c.bytes, 1, 64)), c.expected) << c.name << ", one byte per read";
        EXPECT_EQ(seen(check(c.bytes, 7, 64)), c.expected) << c.name << ", seven per read";
    }
}

TEST(Checker, MessagesNameWhatTheReaderWillSee) {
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
    };
    for (const auto& c : cases) {
        const std::vector<Finding> findings = check(c.bytes);
        ASSERT_EQ(findings.size(), 1u) << c.bytes;
        EXPECT_EQ(findings[0].message, c.message);
    }
}

// Findings are handed on as they are made: a file of many repeated entries is checked with no
// list of them held.
TEST(Checker, FindingsStreamOutOneByOne) {
    std::string bytes = ";*Title\"\"\r\n";
    for (int i = 0; i < 1000; ++i) {
        bytes += ";*Title\"\"\r\n";
    }
    MemorySource source(bytes);
    std::size_t count = 0;
    std::size_t lastLine = 0;
    checkHeader(source, bytes.size(), [&](const Finding& f) {
        EXPECT_EQ(f.kind, FindingKind::RepeatedField);
        EXPECT_EQ(f.line, lastLine == 0 ? 2 : lastLine + 1);
        // The findings of a line come before the scan has passed the next one.
        EXPECT_LT(source.offset(), f.line * 11);
        lastLine = f.line;
        ++count;
    });
    EXPECT_EQ(count, 1000u);
}

} // namespace
