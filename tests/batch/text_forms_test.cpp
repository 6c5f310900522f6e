// The text forms of values and paths: JSON that gives the bytes back, lines that stay lines,
// and a long value streamed in pieces that join to the whole.

#include "batch/text_forms.h"

#include "text/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace lhp::batch {
namespace {

TEST(TextFormsTest, PathsAndLines) {
    struct Case {
        const char* name;
        std::string path;
        std::string json;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "a/b.lir", "\"a/b.lir\"", "a/b.lir"},
        // タ.lir in code page 932; the byte 0x83 that is not UTF-8 as U+F0083
        {"code page 932 name", "\x83\x5e.lir", "\"\xf3\xb0\x82\x83^.lir\"", "\xe3\x82\xbf.lir"},
        {"control characters", "a\x1b[2J\n\\.lir", "\"a\\u001b[2J\\n\\\\.lir\"",
         "a\\x1B[2J\\n\\\\.lir"},
        {"UTF-8 name", "\xe6\x9b\xb2.lir", "\"\xe6\x9b\xb2.lir\"", "\xe6\x9b\xb2.lir"},
        // U+F0081 itself in a UTF-8 name: its four bytes as stand-ins, never the byte 0x81.
        {"a stand-in in a UTF-8 name", "a\xf3\xb0\x82\x81.lir",
         "\"a\xf3\xb0\x83\xb3\xf3\xb0\x82\xb0\xf3\xb0\x82\x82\xf3\xb0\x82\x81.lir\"",
         "a\xf3\xb0\x82\x81.lir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonPath(c.path), c.json);
        EXPECT_EQ(shownPath(c.path), c.shown);
        EXPECT_EQ(pathFromText(pathAsText(c.path)), c.path);
    }
    // A byte and the stand-in that looks like it stay two paths.
    EXPECT_NE(pathAsText("a\x81.lir"), pathAsText("a\xf3\xb0\x82\x81.lir"));
}

TEST(TextFormsTest, ALongValueStreamsInPiecesThatJoinToTheWhole) {
    header::FieldValues values{};
    // 3 MiB of 月 (8C 8E) and line breaks, a byte that is no character and a quote.
    std::string comment;
    while (comment.size() < 3 * 1024 * 1024)
        comment += "\x8c\x8e\x8c\x8e\r\n\x80\"";
    values[13] = comment;
    values[0] = "t";

    std::string streamed;
    std::string buffer;
    int drains = 0;
    streamHeaderJson(buffer, "\"f\"", values, [&](std::string& piece) {
        ++drains;
        EXPECT_LE(piece.size(), 2u * 1024 * 1024);
        streamed += piece;
        piece.clear();
    });
    streamed += buffer;

    EXPECT_GE(drains, 3);
    std::string whole = "{\"file\": \"f\", \"fields\": {";
    for (const header::FieldInfo& info : header::fieldTable()) {
        if (info.field != header::Field::Title)
            whole += ", ";
        whole += jsonString(info.name) + ": " +
                 jsonString(text::toDisplayUtf8(values[header::index(info.field)]));
    }
    whole += "}}";
    EXPECT_TRUE(streamed == whole); // not EXPECT_EQ: a failure would print megabytes
}

TEST(TextFormsTest, AValueOfAnyBytesStreamsInPieces) {
    // Each over 3 MiB, cut into pieces of about a MiB: a value without a byte below 0x40, lead
    // bytes 0x81 pairing across the first cut (after one ASCII byte, it falls between the two
    // bytes of a pair) or not, 0x85 lead bytes that pair with nothing, and 0x85 0x81 0x40 (8581
    // is unassigned: the 0x85 comes out alone and the 0x81 pairs with the 0x40; after two ASCII
    // bytes, the first cut falls right after such a 0x81).
    struct Case {
        const char* name;
        std::string value;
    };
    const std::size_t size = (3 << 20) + 1;
    const Case cases[] = {
        {"no byte below 0x40", std::string(size, 'x')},
        {"pairs across the cuts", "a" + std::string(size, '\x81')},
        {"pairs on the cuts", std::string(size, '\x81')},
        {"lead bytes alone", std::string(size, '\x85')},
        {"unassigned pairs",
         [] {
             std::string text = "ab";
             while (text.size() < (3u << 20))
                 text += "\x85\x81\x40";
             return text;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string streamed;
        std::string buffer;
        int drains = 0;
        streamDisplayValue(buffer, c.value, [&](std::string& piece) {
            ++drains;
            EXPECT_LE(piece.size(), 4u << 20);
            streamed += piece;
            piece.clear();
        });
        streamed += buffer;
        EXPECT_GE(drains, 3);
        EXPECT_TRUE(streamed == displayValue(c.value)); // not EXPECT_EQ: megabytes
    }
}

} // namespace
} // namespace lhp::batch
