/*
 * Tests composing header lines from FieldValues: composeHeaderLines gives one line per non-empty
 * field in a fixed composition order, choosing the quote form by the value's content. The rvalue
 * overload must give the same lines and reuse a value's storage when it has room for the line's
 * frame. joinLines ends each line with CR LF, and scanning the joined text must give back the
 * composed values. A value holding both quote characters is the exception and reads back cut.
 */
#include "header/composer.h"
#include "header/scanner.h"

#include <gtest/gtest.h>

#include <random>

using namespace lhp::header;

namespace {

struct ComposeCase {
    const char* name;
    std::vector<std::pair<Field, std::string>> values;
    std::vector<std::string> lines;
};

TEST(Composer, OneLinePerNonEmptyFieldInCompositionOrder) {
    // Fields may be filled in any order; the lines always come out in composition order.
    const ComposeCase cases[] = {
        {"all empty", {}, {}},
        {"Title and Impression, filled in reverse",
         {{Field::Impression, "calm"}, {Field::Title, "Moonlight"}},
         {";*Title\"Moonlight\"", ";*Impression\"calm\""}},
        {"order 9 10 12 13 14",
         {{Field::Comment, "c"},
          {Field::DataVersion, "d"},
          {Field::LirnVersion, "l"},
          {Field::HomePage, "h"},
          {Field::Genre, "g"}},
         {";*Genre\"g\"", ";*HomePage\"h\"", ";*LirnVersion\"l\"", ";*DataVersion\"d\"",
          ";*Comment\"c\""}},
        {"one blank is written", {{Field::Artist, " "}}, {";*Artist\" \""}},
        {"apostrophe keeps the double-quote form", {{Field::Title, "it's"}}, {";*Title\"it's\""}},
        {"double quote takes apostrophes", {{Field::Title, "a \"b\""}}, {";*Title'a \"b\"'"}},
        {"both quotes: apostrophe form, nothing escaped",
         {{Field::Title, "\"it's\""}},
         {";*Title'\"it's\"'"}},
        {"HomePage alternate prefix", {{Field::HomePage, "\"x\""}}, {";*Homepage'\"x\"'"}},
        {"HomePage plain prefix", {{Field::HomePage, "x"}}, {";*HomePage\"x\""}},
        // 月光 in code page 932: copied byte for byte, no alternate form.
        {"double-byte value",
         {{Field::Title, "\x8c\x8e\x8c\xf5"}},
         {";*Title\"\x8c\x8e\x8c\xf5\""}},
    };
    for (const auto& c : cases) {
        FieldValues values;
        for (const auto& [field, value] : c.values) {
            // index() maps a Field to its slot in FieldValues.
            values[index(field)] = value;
        }
        EXPECT_EQ(composeHeaderLines(values), c.lines) << c.name;
    }
}

// Taking the values makes the same lines; a value with room to spare becomes its line where it
// is, one without is copied.
TEST(Composer, TakingTheValuesMakesTheSameLines) {
    for (const bool room : {true, false}) {
        for (const std::string& text :
             {std::string(100000, 'v'), "a \"b\"" + std::string(70, 'q')}) {
            FieldValues values;
            values[index(Field::Genre)] = "g";
            std::string& long_value = values[index(Field::Comment)];
            // With room, the capacity covers the value plus lineFrame bytes, the room a line needs
            // around its value.
            long_value.reserve(text.size() + (room ? lineFrame : 0));
            long_value = text;
            const std::vector<std::string> expected = composeHeaderLines(values);
            // The buffer's address, taken before the move, to tell whether the line reused it.
            const char* const storage = long_value.data();
            const std::vector<std::string> lines = composeHeaderLines(std::move(values));
            EXPECT_EQ(lines, expected) << room;
            ASSERT_EQ(lines.size(), 2u);
            // Same address only when the value had room; otherwise the line was copied into new
            // storage.
            EXPECT_EQ(lines[1].data() == storage, room) << room;
        }
    }
}

TEST(Composer, JoinEndsEveryLineWithCrLf) {
    EXPECT_EQ(joinLines({}), "");
    EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb\r\n");
}

// Compose, then scan: every value comes back, except a value holding both quote characters.
TEST(Composer, ComposedLinesReadBackToTheSameValues) {
    // A fixed seed, so every run draws the same 2000 rounds.
    std::mt19937 random(932);
    // Mixes both quote characters, CR, LF, the key start characters and bytes above 0x7F.
    const std::string alphabet = "ab *;\"'\r\n\x1b\x83\x5e\x8c\x8e\xff";
    for (int round = 0; round < 2000; ++round) {
        FieldValues values;
        for (auto& value : values) {
            // Values are 0 to 5 bytes long, so empty values, which get no line, come up often.
            const int length = static_cast<int>(random() % 6);
            for (int i = 0; i < length; ++i) {
                value.push_back(alphabet[random() % alphabet.size()]);
            }
            // A value with both quotes has all its apostrophes removed, since such a value does
            // not read back whole.
            if (value.find('"') != std::string::npos && value.find('\'') != std::string::npos) {
                value.erase(value.find('\''), 1);
                while (value.find('\'') != std::string::npos) {
                    value.erase(value.find('\''), 1);
                }
            }
        }
        const std::string text = joinLines(composeHeaderLines(values));
        // Composing, joining and scanning give back every field exactly.
        EXPECT_EQ(scanValues(text), values) << "round " << round;
    }
}

TEST(Composer, ValueWithBothQuotesReadsBackCutAtItsFirstApostrophe) {
    FieldValues values;
    // Holding both quotes, the value is written in the apostrophe form, with nothing escaped.
    values[index(Field::Title)] = "say \"it's\"";
    const FieldValues back = scanValues(joinLines(composeHeaderLines(values)));
    // The scan stops at the first apostrophe, leaving "say \"it".
    EXPECT_EQ(back[index(Field::Title)], "say \"it");
}

} // namespace
