/*
 * Tests the code page 932 codec in lhp::text. decode() turns bytes into UTF-16, and the cases show
 * each byte it cannot read becoming an escape unit. encode() and encodeUtf8() turn text back into
 * bytes or report the first character they cannot hold, and toDisplayUtf8() renders text for
 * showing. checkRoundTrip() is the shared core: it uses byteLength() to walk decoded text unit by
 * unit and compares each original code with its re-encoded bytes, letting a code differ only under
 * a lead that isDuplicateLead() names. The exhaustive, random and table tests either feed it or
 * compare hex() strings, so a failure prints the bytes involved.
 */
#include "text/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lhp::text {
namespace {

// Renders bytes as two upper-case hex digits each, with no separator, so "\xED\x40" gives "ED40";
// the four-char buffer holds the two digits and the NUL snprintf adds.
std::string hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out;
}

std::string hex(std::u16string_view text) {
    std::string out;
    char buffer[8];
    for (char16_t unit : text) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
        out += buffer;
    }
    return out;
}

// How many code page 932 bytes a unit that decode() produced stands for: the single-byte
// characters are ASCII and half-width katakana, every other character is a double-byte code.
std::size_t byteLength(char16_t unit) {
    // Escapes count one byte because decode() gives each undecodable byte its own unit, as the
    // cases below show with 0x80 coming back as U+DC80.
    return isEscape(unit) || unit < 0x80 || (unit >= 0xFF61 && unit <= 0xFF9F) ? 1 : 2;
}

// Lead bytes of the codes that re-encode as another code of the same character.
bool isDuplicateLead(unsigned char lead) {
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead == 0xFA;
}

// Checks that `original` survives decode then encode byte for byte, except that a duplicate
// double-byte code may come back as the other code of its character. Returns how many codes
// came back changed.
int checkRoundTrip(const std::string& original) {
    // Worked case: ED 40 decodes to one unit and byteLength gives 2. encode yields FA 5C, so the
    // compare at offset 0 differs; ED is a duplicate lead, so the result is 1.
    const std::u16string text = decode(original);
    const auto encoded = encode(text);
    // With no encoded bytes there is nothing to compare, so the failure is recorded and 0 keeps
    // the caller's tally to codes actually compared.
    if (!encoded.ok()) {
        ADD_FAILURE() << hex(original) << ": encode fails at " << encoded.error().position;
        return 0;
    }
    // Decoding the output again must give the same text, which shows that any changed code still
    // names the same character.
    EXPECT_EQ(decode(*encoded), text) << hex(original);
    // Equal sizes are a precondition for the walk below, which reads both strings at the same
    // offsets; on a mismatch it returns before any out-of-step compare.
    if (encoded->size() != original.size()) {
        ADD_FAILURE() << hex(original) << " came back as " << hex(*encoded);
        return 0;
    }
    int changed = 0;
    std::size_t offset = 0;
    // Both strings decode to the same text, so each unit stands for the same number of bytes in
    // each, and one offset steps through both.
    for (char16_t unit : text) {
        const std::size_t length = byteLength(unit);
        if (encoded->compare(offset, length, original, offset, length) != 0) {
            ++changed;
            // A changed single-byte unit, or a change under any other lead, fails here.
            EXPECT_TRUE(length == 2 && isDuplicateLead(original[offset]))
                << hex(original) << " came back as " << hex(*encoded) << ", changed at " << offset;
        }
        offset += length;
    }
    // If byteLength misjudged a unit the offset would drift; ending exactly at the size shows that
    // every byte was accounted for.
    EXPECT_EQ(offset, original.size()) << hex(original);
    return changed;
}

// Tries every lead isLeadByte() accepts with every trail from 0x40 to 0xFC except 0x7F, so each
// candidate double-byte code is decoded once.
TEST(Codec, EveryValidDoubleByteCodeReencodesToACodeOfTheSameCharacter) {
    int valid = 0;
    int changed = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string text = decode(code);
            // An unassigned or invalid pair decodes to an escape followed by the trail as a
            // character of its own (85 40 gives U+DC85 '@'), so anything other than one ordinary
            // unit is skipped rather than counted.
            if (text.size() != 1 || isEscape(text[0]))
                continue;
            ++valid;
            changed += checkRoundTrip(code);
        }
    }
    // JIS X 0208, NEC row 13, the NEC-selected and the IBM extensions, and the user area.
    EXPECT_EQ(valid, 9604);
    // The two counts pin the tables: adding, losing or remapping a code changes one of them even
    // if every round trip still passes.
    EXPECT_EQ(changed, 398);
}

TEST(Codec, DuplicateCodesComeBackAsTheirCharactersOtherCode) {
    struct Case {
        const char* bytes;
        const char* reencoded;
    };
    const Case cases[] = {
        {"\xED\x40", "\xFA\x5C"}, // 纊, NEC-selected IBM extension
        {"\x87\x90", "\x81\xE0"}, // ≒, NEC row 13
        {"\xFA\x4A", "\x87\x54"}, // Ⅰ
        {"\xFA\x54", "\x81\xCA"}, // ¬
        {"\xFA\x58", "\x87\x8A"}, // ㈱
        {"\xFA\x5B", "\x81\xE6"}, // ∵
    };
    // encode(decode()) must pick the other code of the character; comparing hex() strings prints
    // both codes when it does not.
    for (const Case& c : cases) {
        const auto encoded = encode(decode(c.bytes));
        ASSERT_TRUE(encoded.ok()) << hex(c.bytes);
        EXPECT_EQ(hex(*encoded), hex(c.reencoded)) << hex(c.bytes);
    }
}

TEST(Codec, RandomBytesSurviveDecodeThenEncode) {
    // A fixed seed draws the same strings on every run, so a failure repeats with the same input.
    std::mt19937 random(932);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> low(0x00, 0x7F);
    std::uniform_int_distribution<int> percent(0, 99);
    int changed = 0;
    int escapes = 0;
    for (int i = 0; i < 4000; ++i) {
        const int kind = percent(random);
        // kind picks the length. Below 20 it is kind % 4, from 0 to 3, so the empty string is
        // included. From 20 to 94 it is 4 + kind % 60, from 4 to 63 (kind 50 gives 54, kind 80
        // gives 24). From 95 to 99 it is 2000.
        const std::size_t length = kind < 20 ? kind % 4 : kind < 95 ? 4 + kind % 60 : 2000;
        std::string bytes;
        for (std::size_t j = 0; j < length; ++j)
            bytes += static_cast<char>(percent(random) < 70 ? high(random) : low(random));
        changed += checkRoundTrip(bytes);
        for (char16_t unit : decode(bytes))
            escapes += isEscape(unit);
    }
    // The strings must have exercised both the escapes and the duplicate codes.
    EXPECT_GT(escapes, 1000);
    // Floors on both counts show that the random input reached the escape and duplicate paths;
    // with the fixed seed they are deterministic.
    EXPECT_GT(changed, 10);
}

// Each case is checked both ways: the bytes must decode to the text, and the text must encode back
// to exactly the bytes. Escapes, trail bytes 0x5C and escaped leads therefore all return
// unchanged.
TEST(Codec, DecodesTheseBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"backslash, not yen", "\x5C", u"\\"},
        {"tilde, not overline", "\x7E", u"~"},
        {"control codes keep their places", "\x1A\x1C\x7F", u"\x1A\x1C\x7F"},
        {"half-width katakana", "\xB1\xDF", u"\uFF71\uFF9F"},
        {"wave dash as full-width tilde", "\x81\x60", u"\uFF5E"},         // ～
        {"full-width reverse solidus", "\x81\x5F", u"\uFF3C"},            // ＼
        {"parallel to", "\x81\x61", u"\u2225"},                           // ∥
        {"full-width hyphen-minus", "\x81\x7C", u"\uFF0D"},               // －
        {"backslash as trail byte", "\x83\x5C\x95\x5C", u"\u30BD\u8868"}, // ソ表
        {"user area start", "\xF0\x40", u"\uE000"},
        {"user area end", "\xF9\xFC", u"\uE757"},
        {"0x80", "\x80", u"\xDC80"},
        {"0xA0", "\xA0", u"\xDCA0"},
        {"0xFD", "\xFD", u"\xDCFD"},
        {"0xFE", "\xFE", u"\xDCFE"},
        {"0xFF between hiragana", "\x82\xA0\xFF\x82\xA2", u"\u3042\xDCFF\u3044"}, // あ, い
        {"lone lead byte at the end", "A\x81", u"A\xDC81"},
        {"lead byte before a quote", "\x81\x22x", u"\xDC81\"x"},
        {"lead byte before CR LF", "\x9F\r\n", u"\xDC9F\r\n"},
        {"lead byte before 0x7F", "\xE0\x7F", u"\xDCE0\x7F"},
        {"unassigned 8540", "\x85\x40", u"\xDC85@"},
        {"unassigned 81AD", "\x81\xAD", u"\xDC81\uFF6D"},
        {"unassigned EF40", "\xEF\x40", u"\xDCEF@"},
        // A duplicate code after an escaped lead byte must come back as itself: its other code
        // would pair with the lead byte (EE FA, 82 87 and 84 81 are characters).
        {"escaped lead byte before ED60", "\xEE\xED\x60", u"\xDCEE\u50F4"}, // 僴
        {"escaped lead byte before FA4A", "\x82\xFA\x4A", u"\xDC82\u2160"}, // Ⅰ
        {"escaped lead byte before FA54", "\x84\xFA\x54", u"\xDC84\uFFE2"}, // ¬
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing hex() of both sides prints units on failure, and SCOPED_TRACE adds the case
        // name.
        EXPECT_EQ(hex(decode(c.bytes)), hex(c.text));
        const auto encoded = encode(c.text);
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(hex(*encoded), hex(c.bytes));
    }
}

// These mappings run one way: decode() of the bytes does not yield this text, so only encode() is
// checked. An escape unit goes back out as the byte it stands for.
TEST(Codec, EncodesWhatInputMethodsType) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string bytes;
    };
    // The escape literals are split because a hex escape takes every following hex digit:
    // u"\xDC80a" would be read as one unit, not two.
    const Case cases[] = {
        {"wave dash", u"\u301C", "\x81\x60"},
        {"minus sign", u"\u2212", "\x81\x7C"},
        {"yen sign", u"\u00A5", "\x5C"},
        {"not sign", u"\u00AC", "\x81\xCA"},
        {"escapes among text",
         u"\xDC80"
         u"a\xDCFF",
         "\x80"
         "a\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = encode(c.text);
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(hex(*encoded), hex(c.bytes));
    }
}

TEST(Codec, EncodeReportsWhatCodePage932CannotHold) {
    struct Case {
        const char* name;
        std::u16string text;
        const char* codePoint;
        std::size_t position;
    };
    // A 10000-unit prefix checks that the position is counted in UTF-16 units across a long text.
    const std::u16string longPrefix(10000, u'\u3042');
    // position is the index of the first failing UTF-16 unit. A surrogate pair is named as its
    // code point, and a high surrogate before an escape unit pairs with it (U+10080) instead of
    // leaving the escape to encode.
    const Case cases[] = {
        {"emoji", u"ab\U0001F600c", "U+1F600", 2},
        {"e acute", u"caf\u00E9", "U+00E9", 3},
        {"ideograph outside JIS and the extensions", u"\u65E5\u672C\u4E02", "U+4E02", 2},
        {"lone high surrogate",
         u"a\xD800"
         u"b",
         "U+D800", 1},
        {"lone high surrogate at the end", u"a\xD800", "U+D800", 1},
        {"low surrogate below the escapes", u"\xDC7F", "U+DC7F", 0},
        {"high surrogate before an escape", u"\xD800\xDC80", "U+10080", 0},
        {"after escapes", u"\xDC80\xDC81\u00E9", "U+00E9", 2},
        {"after a long text", longPrefix + u"\u00E9", "U+00E9", 10000},
        {"replacement character", u"\uFFFD", "U+FFFD", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = encode(c.text);
        // The << hex(*encoded) part runs only when the assertion fails, that is when encode
        // succeeded against expectation.
        ASSERT_FALSE(encoded.ok()) << hex(*encoded);
        EXPECT_EQ(encoded.error().codePointName(), c.codePoint);
        EXPECT_EQ(encoded.error().position, c.position);
    }
}

TEST(Codec, EncodesUtf8) {
    // The wave dash at the end goes out as 81 60, as in the UTF-16 cases, while the backslash and
    // tilde stay single ASCII bytes.
    const auto encoded = encodeUtf8("\xE6\x97\xA5\xE6\x9C\xAC ~\\\xE3\x80\x9C"); // 日本 ~\〜
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(hex(*encoded), hex("\x93\xFA\x96\x7B ~\\\x81\x60"));

    struct Case {
        const char* name;
        std::string utf8;
        const char* codePoint;
        std::size_t position; // in bytes
    };
    // Here position counts bytes of the UTF-8 input. Stray, overlong, surrogate, truncated or
    // too-large input is reported as U+FFFD at the byte where its sequence starts. Only the first
    // failure is reported, as the emoji ahead of the é shows.
    const Case cases[] = {
        {"stray byte",
         "a\xFF"
         "b",
         "U+FFFD", 1},
        {"stray continuation byte", "ab\x80", "U+FFFD", 2},
        {"overlong slash", "\xC0\xAF", "U+FFFD", 0},
        {"overlong three bytes", "\xE0\x80\xAF", "U+FFFD", 0},
        {"encoded escape", "x\xED\xB2\x80", "U+FFFD", 1},
        {"truncated at the end", "\xE6\x97\xA5\xE6\x97", "U+FFFD", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "U+FFFD", 0},
        {"emoji after Japanese", "\xE6\x97\xA5\xF0\x9F\x98\x80", "U+1F600", 3}, // 日😀
        {"e acute after an emoji", "\xF0\x9F\x98\x80\xC3\xA9", "U+1F600", 0},
        {"e acute after Japanese", "\xE6\x97\xA5\xC3\xA9", "U+00E9", 3}, // 日é
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = encodeUtf8(c.utf8);
        ASSERT_FALSE(result.ok()) << hex(*result);
        EXPECT_EQ(result.error().codePointName(), c.codePoint);
        EXPECT_EQ(result.error().position, c.position);
    }
}

// A strict UTF-8 check, independent of the codec: no surrogates, no overlong forms.
bool isValidUtf8(std::string_view s) {
    // Decodes one sequence per step: n comes from the lead byte's high bits, and 0 rejects a
    // continuation byte or a lead of 0xF8 and above.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        const std::size_t n = b < 0x80             ? 1
                              : (b & 0xE0) == 0xC0 ? 2
                              : (b & 0xF0) == 0xE0 ? 3
                              : (b & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (n == 0 || i + n > s.size())
            return false;
        // 0x7F >> n keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // min[n] is the smallest code point each length may carry, so C0 AF, whose value 0x2F is
        // below 0x80, fails as overlong.
        const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < min[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// Escapes and lone surrogates must show as U+FFFD, while ordinary and user-area characters and
// real surrogate pairs are kept.
TEST(Codec, DisplayShowsEscapesAsReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"invalid byte between hiragana", "\x82\xA0\x80\x82\xA2", "あ\uFFFDい"},
        {"lone lead byte at the end", "\\\x81", "\\\uFFFD"},
        {"unassigned code", "\x85\x40", "\uFFFD@"},
        {"user area", "\xF0\x40", "\uE000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(toDisplayUtf8(c.bytes)), hex(c.utf8));
    }
    EXPECT_EQ(toDisplayUtf8(u"a\xD800"
                            u"b\xDFFF\U0001F600"),
              "a\uFFFDb\uFFFD\U0001F600");

    // Every byte value, in every position a lead byte might swallow it.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += {static_cast<char>(b), '\x81', static_cast<char>(b), '\xFF'};
    const std::string utf8 = toDisplayUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    // The UTF-8 forms of the escape units U+DC80 to U+DCFF begin with ED B2 or ED B3, so neither
    // prefix may appear in the output.
    EXPECT_EQ(utf8.find("\xED\xB2"), std::string::npos);
    EXPECT_EQ(utf8.find("\xED\xB3"), std::string::npos);
}

} // namespace
} // namespace lhp::text
