/*
 * Tests the header field table and its key lookup. The first test proves that each stored key is
 * the codec's code page 932 encoding of a known word, and that there are no more keys and no
 * fewer. Further tests check that rows sit in composition order, and that every written prefix
 * reads back as its own field. lookupKey matches a key at byte 0, prefers the longest key and
 * folds only single-byte letters. It reports the field and the number of bytes it took.
 * fieldByName matches field names, not keys, ignoring ASCII case.
 */
#include "header/field_table.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <set>

using namespace lhp::header;

namespace {

// Every key of the table, spelled in UTF-8, and the field it must find. The table stores code
// page 932 bytes: this pins each one against the codec's own encoding of the word.
struct KeyCase {
    const char* utf8;
    Field field;
};
// Must hold every key of the table exactly once: the first test compares this list with the table
// both ways, so a key added on one side only fails. There are 52 rows, matching the count asserted
// below.
const KeyCase keyCases[] = {
    {"title", Field::Title},
    {"曲名", Field::Title},
    {"タイトル", Field::Title},
    {"lirndby", Field::Lirndby},
    {"codedby", Field::Lirndby},
    {"制作", Field::Lirndby},
    {"データ制作", Field::Lirndby},
    {"composer", Field::Composer},
    {"作曲", Field::Composer},
    {"作曲者", Field::Composer},
    {"arranger", Field::Arranger},
    {"編曲", Field::Arranger},
    {"編曲者", Field::Arranger},
    {"lyricist", Field::Lyricist},
    {"作詞", Field::Lyricist},
    {"作詞者", Field::Lyricist},
    {"datadate", Field::DataDate},
    {"完成日", Field::DataDate},
    {"データ完成日", Field::DataDate},
    {"artist", Field::Artist},
    {"アーティスト", Field::Artist},
    {"オリジナル演奏者", Field::Artist},
    {"originalplayer", Field::Artist},
    {"composedyear", Field::ComposedYear},
    {"作曲年", Field::ComposedYear},
    {"originalyear", Field::ComposedYear},
    {"genre", Field::Genre},
    {"種別", Field::Genre},
    {"ジャンル", Field::Genre},
    {"homepage", Field::HomePage},
    {"hp", Field::HomePage},
    {"ホームページ", Field::HomePage},
    {"e-mail", Field::EMail},
    {"mail", Field::EMail},
    {"メールアドレス", Field::EMail},
    {"lirnversion", Field::LirnVersion},
    {"lirnver", Field::LirnVersion},
    {"Ｌｉｒｎバージョン", Field::LirnVersion},
    {"ＬＩＲＮバージョン", Field::LirnVersion},
    {"ｌｉｒｎバージョン", Field::LirnVersion},
    {"dataversion", Field::DataVersion},
    {"データバージョン", Field::DataVersion},
    {"dataver", Field::DataVersion},
    {"comment", Field::Comment},
    {"補足", Field::Comment},
    {"コメント", Field::Comment},
    {"mididevice", Field::MidiDevice},
    {"soundgenerator", Field::MidiDevice},
    {"音源", Field::MidiDevice},
    {"使用音源", Field::MidiDevice},
    {"impression", Field::Impression},
    {"曲想", Field::Impression},
};

TEST(FieldTable, EveryKeyIsTheCodePage932FormOfItsWord) {
    // A set, so a key stored twice in the table collapses here and the size check below catches
    // it.
    std::set<std::string> tableKeys;
    for (const auto& entry : fieldTable()) {
        for (const auto key : entry.keys) {
            tableKeys.emplace(key);
        }
    }
    // 52 distinct keys, one for each row of keyCases.
    ASSERT_EQ(tableKeys.size(), 52u);
    std::set<std::string> expected;
    for (const auto& c : keyCases) {
        // The codec turns the UTF-8 spelling into the code page 932 bytes the table should hold; a
        // word the codec cannot encode stops the test.
        const auto bytes = lhp::text::encodeUtf8(c.utf8);
        ASSERT_TRUE(bytes.ok()) << c.utf8;
        expected.insert(*bytes);
        const auto match = lookupKey(*bytes);
        ASSERT_TRUE(match.has_value()) << c.utf8;
        EXPECT_EQ(match->field, c.field) << c.utf8;
        // A length equal to the whole key shows the lookup matched this key and not a shorter one
        // that begins it, such as 作曲 inside 作曲者.
        EXPECT_EQ(match->length, bytes->size()) << c.utf8;
    }
    EXPECT_EQ(tableKeys, expected);
    // Two literal pins, independent of the codec: タイトル and ｌｉｒｎバージョン.
    EXPECT_TRUE(tableKeys.count("\x83\x5e\x83\x43\x83\x67\x83\x8b"));
    EXPECT_TRUE(tableKeys.count(
        "\x82\x8c\x82\x89\x82\x92\x82\x8e\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93"));
}

// Row i must hold the field whose index is i; this is the composition order the other tests rely
// on.
TEST(FieldTable, RowsInCompositionOrderWithTheirPrefixes) {
    const auto& table = fieldTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(index(table[i].field), i);
        // The tag of every prefix, folded, is a key of its own field: every written line is
        // recognised on reading.
        for (const auto prefix : {table[i].doublePrefix, table[i].alternatePrefix}) {
            // Every prefix is ";*" followed by a tag; the tag alone, without those two bytes, must
            // be a whole key.
            ASSERT_EQ(prefix.substr(0, 2), ";*");
            const auto match = lookupKey(prefix.substr(2));
            ASSERT_TRUE(match.has_value()) << prefix;
            EXPECT_EQ(match->field, table[i].field) << prefix;
            EXPECT_EQ(match->length, prefix.size() - 2) << prefix;
        }
    }
    // The two HomePage prefixes differ only in the case of one letter; both fold to the key
    // "homepage".
    EXPECT_EQ(info(Field::HomePage).doublePrefix, ";*HomePage");
    EXPECT_EQ(info(Field::HomePage).alternatePrefix, ";*Homepage");
    EXPECT_EQ(info(Field::EMail).name, "E-Mail");
    // Genre and MidiDevice are the only list fields checked here; Comment is checked to be plain.
    EXPECT_TRUE(info(Field::Genre).isList);
    EXPECT_TRUE(info(Field::MidiDevice).isList);
    EXPECT_FALSE(info(Field::Comment).isList);
}

// A case with no field expects lookupKey to find nothing; its length is then 0 and is not
// compared.
struct LookupCase {
    const char* name;
    std::string bytes;
    std::optional<Field> field;
    std::size_t length;
};

// The lookup starts at byte 0 and skips no blanks. Bytes after a key are not checked, so "Titles"
// gives Title with length 5. Trail bytes of double-byte characters are never folded.
TEST(FieldTable, LookupTakesTheLongestKeyAndFoldsOnlySingleByteLetters) {
    const LookupCase cases[] = {
        {"capitals", "TITLE\"x\"", Field::Title, 5},
        {"mixed case", "TiTlE", Field::Title, 5},
        {"extra letter after a key", "Titles", Field::Title, 5},
        {"blank before the key", " Title", std::nullopt, 0},
        {"key cut by the end", "tit", std::nullopt, 0},
        // 作曲年 is ComposedYear, not 作曲 (Composer) followed by a character.
        {"作曲年", "\x8d\xec\x8b\xc8\x94\x4e", Field::ComposedYear, 6},
        {"作曲者", "\x8d\xec\x8b\xc8\x8e\xd2", Field::Composer, 6},
        {"作曲 then other text", "\x8d\xec\x8b\xc8\x22", Field::Composer, 4},
        {"dataversion over dataver", "DataVersion", Field::DataVersion, 11},
        {"dataver", "DataVer'", Field::DataVersion, 7},
        {"lirnver", "lirnver:", Field::LirnVersion, 7},
        // Full-width Ｌｉ then full-width capitals ＲＮ: none of the three forms.
        {"mixed full-width",
         "\x82\x6b\x82\x89\x82\x71\x82\x6d\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93", std::nullopt,
         0},
        // タイトル's trail bytes 0x5E 0x43 0x67: a folded 0x43 ('C' -> 'c') would break it.
        {"trail byte in A-Z not folded", "\x83\x5e\x83\x43\x83\x67\x83\x8b", Field::Title, 8},
        {"trail byte folded would differ", "\x83\x5e\x83\x63\x83\x67\x83\x8b", std::nullopt, 0},
        {"caption 制作者 starts with key 制作", "\x90\xa7\x8d\xec\x8e\xd2", Field::Lirndby, 4},
        {"caption 製作日 is no key", "\x90\xbb\x8d\xec\x93\xfa", std::nullopt, 0},
        {"HP", "HP\"", Field::HomePage, 2},
        {"E-MAIL", "E-MAIL", Field::EMail, 6},
        {"empty", "", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto match = lookupKey(c.bytes);
        ASSERT_EQ(match.has_value(), c.field.has_value()) << c.name;
        if (match) {
            EXPECT_EQ(match->field, *c.field) << c.name;
            EXPECT_EQ(match->length, c.length) << c.name;
        }
    }
}

// "Mail" is a key but no field's name, so fieldByName refuses it; "Homepage" differs from the name
// HomePage only in case.
TEST(FieldTable, FieldByNameIgnoresAsciiCase) {
    EXPECT_EQ(fieldByName("e-mail"), Field::EMail);
    EXPECT_EQ(fieldByName("IMPRESSION"), Field::Impression);
    EXPECT_EQ(fieldByName("Homepage"), Field::HomePage);
    EXPECT_EQ(fieldByName("Mail"), std::nullopt);
    EXPECT_EQ(fieldByName(""), std::nullopt);
}

} // namespace
