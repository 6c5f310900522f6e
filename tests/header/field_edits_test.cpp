#include "header/field_edits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lhp::header;

namespace {

struct ValueCase {
    const char* name;
    std::string utf8;
    std::optional<std::string> cp932; // nothing: refused
    char32_t refused = 0;
    std::size_t at = 0;
};

// A value may hold whatever code page 932 can, except the byte that ends a data file's text.
TEST(FieldValue, EncodingRefusesWhatCannotBeWrittenAndSaysWhat) {
    const ValueCase cases[] = {
        {"plain", "Moonlight", "Moonlight"},
        {"Japanese", "月光", std::string("\x8c\x8e\x8c\xf5")},
        {"other control characters stay", "a\tb\x1b", std::string("a\tb\x1b")},
        {"0x1A in the middle", "Moon\x1alight", std::nullopt, U'\x1a', 4},
        {"0x1A alone", "\x1a", std::nullopt, U'\x1a', 0},
        {"a character code page 932 lacks", "ab\xf0\x9f\x98\x80", std::nullopt, U'\U0001F600'},
    };
    for (const auto& c : cases) {
        const auto encoded = encodeValue(c.utf8);
        ASSERT_EQ(encoded.ok(), c.cp932.has_value()) << c.name;
        if (c.cp932) {
            EXPECT_EQ(*encoded, *c.cp932) << c.name;
            continue;
        }
        EXPECT_EQ(encoded.error().codePoint, c.refused) << c.name;
        if (c.refused == U'\x1a') {
            EXPECT_EQ(encoded.error().position, c.at) << c.name;
        }
    }
}

// Edits that arrive as code page 932 bytes (profile values, code page 932 catalogues) are
// checked as a whole: the first field holding 0x1A is named.
TEST(FieldValue, AnEditHoldingEndOfTextIsNamedByItsField) {
    FieldEdits edits;
    edits[index(Field::Title)] = "fine";
    edits[index(Field::Comment)] = std::string();
    EXPECT_FALSE(unwritableEdit(edits).has_value());

    edits[index(Field::EMail)] = std::string("m@x\x1a");
    edits[index(Field::Comment)] = std::string("\x1a");
    const auto problem = unwritableEdit(edits);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->field, Field::EMail); // earlier in composition order than Comment
    EXPECT_EQ(problem->error.codePoint, U'\x1a');
    EXPECT_EQ(problem->error.position, 3u);
}

} // namespace
