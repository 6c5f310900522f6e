// The in-memory settings copy: loading, look-up, the value types, writing and rendering.

#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace lhp::settings {
namespace {

using namespace std::string_view_literals;

// Selects which typed read readAs performs, so one table can cover text, integer and flag reads.
enum class Kind { Text, Integer, Flag };

// One load case: the file text is parsed, then a single read of the given kind is made with the
// given fallback, and its answer is compared as text.
struct ReadCase {
    const char* name;
    std::string_view file;
    const char* section;
    std::string_view key;
    Kind kind;
    const char* fallback; // text, decimal integer, or "true"/"false"
    std::string expected; // same form as the fallback
};

// Each kind's answer is turned into the same text form as the fallback: integers through
// to_string, flags as "true" or "false". This lets one EXPECT_EQ compare all the kinds.
std::string readAs(const IniStore& store, const ReadCase& c) {
    switch (c.kind) {
    case Kind::Text:
        return store.readText(c.section, c.key, c.fallback);
    case Kind::Integer:
        // The integer fallback is written in decimal, so stoi turns "299" into the default that
        // the read returns when the key is missing or not a number.
        return std::to_string(store.readInteger(c.section, c.key, std::stoi(c.fallback)));
    case Kind::Flag:
        return store.readFlag(c.section, c.key, std::string_view(c.fallback) == "true") ? "true"
                                                                                        : "false";
    }
    // This line is reached only if the switch is left without a return; an empty result would then
    // match no expected value.
    return {};
}

// Each case isolates one loading rule: case folding, blank stripping, duplicate keys and sections,
// comments, line endings, NUL, control and high bytes, double-byte keys, and odd section or key
// names. For a case where the read should not match, the fallback "-" is chosen so the default
// shows through.
const ReadCase loadCases[] = {
    {"capitalised key answers a lower-case read", "[window]\r\nHeight=400\r\n", "window", "height",
     Kind::Integer, "299", "400"},
    {"blanks in brackets and around '=' are stripped", "[  UserInfo  ]\r\n  Name \t=  Taro  \r\n",
     "UserInfo", "Name", Kind::Text, "Name", "Taro"},
    {"empty value is the empty text, not the default", "[UserInfo]\r\nName=\r\n", "UserInfo",
     "Name", Kind::Text, "Name", ""},
    {"hexadecimal 0x190 is 400", "[window]\r\nHeight=0x190\r\n", "window", "height", Kind::Integer,
     "299", "400"},
    {"integer with blanks around it in the file", "[window]\r\nHeight=   12 \t\r\n", "window",
     "height", Kind::Integer, "299", "12"},
    {"flag 2 is true", "[UserInfo]\r\npath=2\r\n", "UserInfo", "path", Kind::Flag, "false", "true"},
    {"flag of letters is the default", "[UserInfo]\r\npath=yes\r\n", "UserInfo", "path", Kind::Flag,
     "false", "false"},
    {"second of two keys wins", "[UserInfo]\r\nName=first\r\nName=second\r\n", "UserInfo", "Name",
     Kind::Text, "Name", "second"},
    {"key case differs between the duplicates", "[UserInfo]\r\nNAME=first\r\nname=second\r\n",
     "UserInfo", "Name", Kind::Text, "Name", "second"},
    {"value holding '=' is read whole", "[UserInfo]\r\nmail=a@b.jp?x=1&y==2\r\n", "UserInfo",
     "mail", Kind::Text, "@", "a@b.jp?x=1&y==2"},
    {"section name case is ignored", "[USERinfo]\r\nName=x\r\n", "UserInfo", "Name", Kind::Text,
     "Name", "x"},
    {"last of two sections wins", "[UserInfo]\r\nName=a\r\n[window]\r\n[userinfo]\r\nName=b\r\n",
     "UserInfo", "Name", Kind::Text, "Name", "b"},
    {"a key only in an earlier section of the name is not found",
     "[UserInfo]\r\nName=a\r\n[UserInfo]\r\nmail=m\r\n", "UserInfo", "Name", Kind::Text, "Name",
     "Name"},
    {"missing section gives the default", "[window]\r\nName=x\r\n", "UserInfo", "Name", Kind::Text,
     "Name", "Name"},
    {"missing key gives the default", "[UserInfo]\r\nmail=x\r\n", "UserInfo", "Name", Kind::Text,
     "Name", "Name"},
    {"lines before the first section are dropped", "Name=x\r\n[UserInfo]\r\nmail=m\r\n", "UserInfo",
     "Name", Kind::Text, "Name", "Name"},
    {"comment line is dropped", "[UserInfo]\r\n;Name=x\r\n", "UserInfo", ";Name", Kind::Text, "-",
     "-"},
    {"comment after leading blanks is dropped", "[UserInfo]\r\n  ;Name=x\r\n", "UserInfo", ";Name",
     Kind::Text, "-", "-"},
    {"a line without '=' matches no key", "[UserInfo]\r\nName\r\n", "UserInfo", "Name", Kind::Text,
     "-", "-"},
    {"LF alone ends a line", "[UserInfo]\nName=lf\nmail=m\n", "UserInfo", "Name", Kind::Text, "-",
     "lf"},
    {"CR alone ends a line", "[UserInfo]\rName=cr\rmail=m", "UserInfo", "mail", Kind::Text, "-",
     "m"},
    {"no line break at the end", "[UserInfo]\r\nName=end", "UserInfo", "Name", Kind::Text, "-",
     "end"},
    {"NUL ends the text", "[UserInfo]\r\nName=ab\0cd\r\nmail=m\r\n"sv, "UserInfo", "Name",
     Kind::Text, "-", "ab"},
    {"nothing after a NUL is read", "[UserInfo]\r\nName=ab\0cd\r\nmail=m\r\n"sv, "UserInfo", "mail",
     Kind::Text, "-", "-"},
    {"control bytes at both ends are stripped", "[UserInfo]\r\n\x01Name\x1f=\t\x7fv\x7f\x1a\r\n",
     "UserInfo", "Name", Kind::Text, "-", "\x7fv\x7f"},
    // High bytes are never blanks, even where char is signed.
    {"bytes 0x80 and above are kept at the ends", "[UserInfo]\r\nName=\xa0\x83\x5e\xa0\r\n",
     "UserInfo", "Name", Kind::Text, "-", "\xa0\x83\x5e\xa0"},
    // ア (83 41) and ヂ (83 61) differ only in a trail byte that looks like a letter.
    {"double-byte key found exactly", "[UserInfo]\r\n\x83\x41=a\r\n", "UserInfo", "\x83\x41",
     Kind::Text, "-", "a"},
    {"trail byte of a double-byte key is not folded", "[UserInfo]\r\n\x83\x41=a\r\n", "UserInfo",
     "\x83\x61", Kind::Text, "-", "-"},
    {"single-byte letters after a double-byte character are folded",
     "[UserInfo]\r\n\x83\x41name=a\r\n", "UserInfo", "\x83\x41NAME", Kind::Text, "-", "a"},
    {"unclosed bracket line is an ordinary line", "[UserInfo]\r\n[Name=x\r\n", "UserInfo", "[Name",
     Kind::Text, "-", "x"},
    {"empty section name", "[]\r\nk=v\r\n", "", "k", Kind::Text, "-", "v"},
    {"section name holding ']'", "[a]b]\r\nk=v\r\n", "a]b", "k", Kind::Text, "-", "v"},
    {"empty key", "[s]\r\n = v\r\n", "s", "", Kind::Text, "-", "v"},
};

TEST(IniLoad, EdgeCases) {
    for (const ReadCase& c : loadCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAs(IniStore::parse(c.file), c), c.expected);
    }
}

// Parsing keeps only the lines inside sections, minus comments and blank lines. Rendering writes
// each section as its name in brackets, its lines with CR LF, and one empty line after them, so
// "Name = Taro " comes back as "Name=Taro".
TEST(IniLoad, SaveDropsCommentsBlankLinesAndTextBeforeTheFirstSection) {
    const IniStore store = IniStore::parse("stray=1\n\n; note\r\n[ UserInfo ]\r\n"
                                           "   \r\n; hand-written comment\r\n"
                                           "Name = Taro \r\nfree text\r\n\r\n\r\n[window]\nTop=1");
    EXPECT_EQ(store.render(), "[UserInfo]\r\nName=Taro\r\nfree text\r\n\r\n"
                              "[window]\r\nTop=1\r\n\r\n");
}

TEST(IniLoad, EmptyAndBlankTextsLoadAsNothing) {
    // The last input starts with a NUL, so nothing after it is read and the "[s]" section never
    // loads.
    for (const std::string_view bytes : {""sv, "\r\n\n\r"sv, " \t\r\n"sv, "\0[s]\r\nk=v"sv}) {
        EXPECT_EQ(IniStore::parse(bytes).render(), "");
    }
}

// The input has two sections named b, a free line and a value holding '='. Rendering, parsing and
// rendering again gives the same text, so rendered output is stable under reload.
TEST(IniLoad, LoadingRenderedTextGivesItBack) {
    const IniStore first = IniStore::parse("[b]\r\nx = 1\r\n[a]\nfree\n y=2=3 \n[b]\nz=\n");
    const std::string rendered = first.render();
    EXPECT_EQ(IniStore::parse(rendered).render(), rendered);
}

struct IntegerCase {
    std::string_view value;
    std::int32_t expected;
};

constexpr std::int32_t fb = 7; // the fallback
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// The table covers decimal, '$' and 'x' or '0x' hexadecimal with an optional sign in front, the
// 32-bit limits, overflow, and malformed text. Every rejected value yields the fallback 7 rather
// than a partial parse, e.g. "12abc" gives 7, not 12.
const IntegerCase integerCases[] = {
    {"400", 400},
    {"+5", 5},
    {"-5", -5},
    {"0", 0},
    {"-0", 0},
    {"007", 7},
    {"00000000000000000000012", 12},
    {"$FF", 255},
    {"$ff", 255},
    {"x10", 16},
    {"X10", 16},
    {"0x1f", 31},
    {"0X1F", 31},
    {"0x000000000000000001", 1},
    // A sign may stand before any form.
    {"-$10", -16},
    {"+0x10", 16},
    {"-x10", -16},
    {"2147483647", int32Max},
    {"-2147483648", int32Min},
    {"$7FFFFFFF", int32Max},
    {"-$80000000", int32Min},
    {"-0x80000000", int32Min},
    // Out of range either way.
    {"2147483648", fb},
    {"-2147483649", fb},
    {"99999999999999999999999", fb},
    {"$80000000", fb},
    {"$FFFFFFFF", fb},
    {"-0x80000001", fb},
    {"0x100000000", fb},
    // Not a number.
    {"", fb},
    {"abc", fb},
    {"12abc", fb},
    {"1 2", fb},
    {"1.5", fb},
    {"1e3", fb},
    {"$", fb},
    {"x", fb},
    {"0x", fb},
    {"-", fb},
    {"+", fb},
    {"+-1", fb},
    {"--1", fb},
    {"$-1", fb},
    {"0x-1", fb},
    {"0x0x1", fb},
    {"$G", fb},
    {"0b101", fb},
    {"h10", fb},
    {"\x82\x50\x82\x51", fb}, // "１２", full-width digits
    // Kept literally in memory; blanks only go away when the file is loaded again.
    {" 12", fb},
    {"12 ", fb},
};

TEST(IniValues, IntegerSyntax) {
    for (const IntegerCase& c : integerCases) {
        SCOPED_TRACE(std::string("value \"") + std::string(c.value) + "\"");
        IniStore store;
        // Writing "Height" and reading "height" also checks that the look-up ignores the case of
        // the key.
        ASSERT_TRUE(store.writeText("window", "Height", c.value).ok());
        EXPECT_EQ(store.readInteger("window", "height", fb), c.expected);
    }
}

// Each written integer is stored as its decimal text, and it parses back to the same value after
// render and load, including both 32-bit limits.
TEST(IniValues, IntegersWrittenReadBack) {
    for (const std::int32_t value : {0, 1, -1, 299, -32768, int32Max, int32Min}) {
        IniStore store;
        ASSERT_TRUE(store.writeInteger("window", "Top", value).ok());
        EXPECT_EQ(store.readText("window", "Top", "-"), std::to_string(value));
        EXPECT_EQ(IniStore::parse(store.render()).readInteger("window", "top", fb), value);
    }
}

// value is nullptr when the key is left unwritten, which separates a missing key from an empty
// one.
struct FlagCase {
    const char* value; // nullptr: key missing
    bool fallback;
    bool expected;
};

// Any value that parses as a non-zero integer is true and zero is false; text that is not a
// number, "true" and the empty text all give the fallback, exactly as a missing key does.
const FlagCase flagCases[] = {
    {"1", false, true},      {"0", true, false},    {"2", false, true},    {"-1", false, true},
    {"$0", true, false},     {"0x10", false, true}, {"abc", false, false}, {"abc", true, true},
    {"true", false, false},  {"", true, true},      {"", false, false},    {nullptr, true, true},
    {nullptr, false, false},
};

TEST(IniValues, Flags) {
    for (const FlagCase& c : flagCases) {
        SCOPED_TRACE(std::string("value ") + (c.value ? c.value : "(missing)") + ", fallback " +
                     (c.fallback ? "true" : "false"));
        IniStore store;
        if (c.value) {
            ASSERT_TRUE(store.writeText("UserInfo", "path", c.value).ok());
        }
        EXPECT_EQ(store.readFlag("UserInfo", "path", c.fallback), c.expected);
    }
}

// Flags are stored as "1" and "0", in the order they were written.
TEST(IniValues, FlagsAreWrittenAsOneAndZero) {
    IniStore store;
    ASSERT_TRUE(store.writeFlag("UserInfo", "on", true).ok());
    ASSERT_TRUE(store.writeFlag("UserInfo", "off", false).ok());
    EXPECT_EQ(store.render(), "[UserInfo]\r\non=1\r\noff=0\r\n\r\n");
}

// When duplicates exist, the write replaces the last line whose key matches without regard to case
// and spells it as the caller did, "NAME". The earlier duplicate and the other lines keep their
// places.
TEST(IniWrite, ReplacesTheLastMatchingLineWithTheWritersSpelling) {
    IniStore store =
        IniStore::parse("[UserInfo]\r\nName=first\r\nmail=m\r\nname=second\r\ngenerator=g\r\n");
    ASSERT_TRUE(store.writeText("USERINFO", "NAME", "third").ok());
    EXPECT_EQ(store.render(),
              "[UserInfo]\r\nName=first\r\nmail=m\r\nNAME=third\r\ngenerator=g\r\n\r\n");
}

TEST(IniWrite, CapitalisedKeyReplacesTheLowerCaseLine) {
    IniStore store = IniStore::parse("[window]\r\nheight=1\r\nwidth=2\r\n");
    ASSERT_TRUE(store.writeInteger("window", "Height", 400).ok());
    EXPECT_EQ(store.render(), "[window]\r\nHeight=400\r\nwidth=2\r\n\r\n");
}

// The new key goes after the last line of the last section named "s" (found without regard to
// case, so "[S]"), not the first one.
TEST(IniWrite, NewKeyGoesToTheEndOfTheLastSectionOfTheName) {
    IniStore store = IniStore::parse("[s]\r\na=1\r\n[t]\r\nb=2\r\n[S]\r\nc=3\r\n[u]\r\n");
    ASSERT_TRUE(store.writeText("s", "d", "4").ok());
    EXPECT_EQ(store.render(),
              "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n\r\n[S]\r\nc=3\r\nd=4\r\n\r\n[u]\r\n\r\n");
}

// New sections are added after the loaded ones, in the order of their first write; the later write
// to "B" finds the section created as "b" and replaces its key there.
TEST(IniWrite, NewSectionsFollowTheLoadedOnesInOrderOfFirstWrite) {
    IniStore store = IniStore::parse("[window]\r\nTop=1\r\n");
    ASSERT_TRUE(store.writeText("b", "k", "1").ok());
    ASSERT_TRUE(store.writeText("a", "k", "2").ok());
    ASSERT_TRUE(store.writeText("B", "k", "3").ok());
    EXPECT_EQ(store.render(), "[window]\r\nTop=1\r\n\r\n[b]\r\nk=3\r\n\r\n[a]\r\nk=2\r\n\r\n");
}

// A line without '=' is kept as free text and never counts as the key, so the write appends a new
// "k=v" line after it.
TEST(IniWrite, LinesWithoutEqualsSignSurviveAndAreNotReplaced) {
    IniStore store = IniStore::parse("[s]\r\nk\r\n");
    ASSERT_TRUE(store.writeText("s", "k", "v").ok());
    EXPECT_EQ(store.render(), "[s]\r\nk\r\nk=v\r\n\r\n");
}

// Comments are dropped at load time, so a write to any section renders without them while the
// values around stay in order.
TEST(IniWrite, CommentDisappearsWhileTheValuesAroundItStay) {
    IniStore store = IniStore::parse("[UserInfo]\r\nName=Taro\r\n; my own note\r\nmail=t@x\r\n");
    ASSERT_TRUE(store.writeText("UserInfo", "generator", "GS").ok());
    EXPECT_EQ(store.render(), "[UserInfo]\r\nName=Taro\r\nmail=t@x\r\ngenerator=GS\r\n\r\n");
}

// One refused write: section, key and value are checked against the error the write returns.
struct RefusedCase {
    const char* name;
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

// Each case would render to a line that loads back as something else: a line break or NUL splits
// or cuts the line, '=' in the key moves the split point, a leading ';' makes a comment, and "[x"
// with "y]" renders as the section line "[x=y]".
const RefusedCase refusedCases[] = {
    {"CR in the value", "UserInfo", "Name", "a\rb"},
    {"LF in the value", "UserInfo", "Name", "a\nb"},
    {"CR LF at the end of the value", "UserInfo", "Name", "ab\r\n"},
    {"NUL in the value", "UserInfo", "Name", "a\0b"sv},
    {"LF in the key", "UserInfo", "Na\nme", "v"},
    {"NUL in the key", "UserInfo", "Name\0"sv, "v"},
    {"CR in the section", "User\rInfo", "Name", "v"},
    {"LF in the section", "UserInfo\n", "Name", "v"},
    {"'=' in the key", "UserInfo", "a=b", "v"},
    {"key that makes a comment", "UserInfo", ";Name", "v"},
    {"key that makes a comment after blanks", "UserInfo", " \t;Name", "v"},
    {"line that loads as a section", "UserInfo", "[x", "y]"},
    {"line that loads as a section after blanks", "UserInfo", "  [x", "y]  "},
};

// Each refusal must name the section and key, give a reason, and leave the copy exactly as it was,
// both in its rendered text and in the earlier value.
TEST(IniWrite, RefusesWhatWouldLoadBackDifferentlyAndKeepsTheCopy) {
    const std::string_view file = "[UserInfo]\r\nName=Taro\r\n[window]\r\nTop=1\r\n";
    for (const RefusedCase& c : refusedCases) {
        SCOPED_TRACE(c.name);
        IniStore store = IniStore::parse(file);
        const std::string before = store.render();
        const auto written = store.writeText(c.section, c.key, c.value);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().section, c.section);
        EXPECT_EQ(written.error().key, c.key);
        EXPECT_FALSE(written.error().reason.empty());
        EXPECT_EQ(store.render(), before);
        EXPECT_EQ(store.readText("UserInfo", "Name", "-"), "Taro");
    }
}

struct RoundTripCase {
    const char* name;
    std::string_view key;
    std::string_view value;
    std::string_view afterLoad;
};

// Accepted values and what the next load gives for them.
const RoundTripCase roundTripCases[] = {
    {"plain", "Name", "Taro", "Taro"},
    {"empty", "Name", "", ""},
    {"double-byte text", "Name", "\x83\x5e\x83\x8d\x83\x45", "\x83\x5e\x83\x8d\x83\x45"}, // タロウ
    {"'=' in the value", "mail", "a@b?c=d", "a@b?c=d"},
    {"';' at the start of the value", "Name", ";x", ";x"},
    {"a value like a section line", "Name", "[x]", "[x]"},
    {"a key starting with '[' without ']' at the end", "[x", "y", "y"},
    {"blanks inside", "Name", "a \t b", "a \t b"},
    {"blanks around: stripped by the load", "Name", "  Taro \t", "Taro"},
    {"only blanks", "Name", "   ", ""},
};

// The in-memory read returns the value exactly as written, blanks included; the read after render
// and parse gives afterLoad.
TEST(IniWrite, AcceptedValuesReadBackAfterRenderAndLoad) {
    for (const RoundTripCase& c : roundTripCases) {
        SCOPED_TRACE(c.name);
        IniStore store;
        ASSERT_TRUE(store.writeText("UserInfo", c.key, c.value).ok());
        EXPECT_EQ(store.readText("UserInfo", c.key, "-"), c.value);
        EXPECT_EQ(IniStore::parse(store.render()).readText("UserInfo", c.key, "-"), c.afterLoad);
    }
}

} // namespace
} // namespace lhp::settings
