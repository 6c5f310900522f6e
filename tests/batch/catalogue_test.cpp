// Catalogue reading in its three forms, its encodings and its bad rows; writing then reading.

#include "batch/catalogue.h"

#include "batch/csv.h"
#include "text/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lhp::batch {
namespace {

// Field indices into a row's cells: Title is 0 and Comment is 13.
constexpr std::size_t kTitle = 0;
constexpr std::size_t kComment = 13;

// The code page 932 bytes of 貍｢ (E6 BC, A2) are also the UTF-8 of 漢.
const std::string kDisguised = "\xe6\xbc\xa2";

// Fails the test when the cell is absent or does not encode. It then returns an empty string, so
// the caller's comparison fails too instead of dereferencing an empty value.
std::string encoded(const CatalogueRow& row, std::size_t field) {
    EXPECT_TRUE(row.cells[field].has_value());
    if (!row.cells[field])
        return {};
    auto bytes = row.cells[field]->encode();
    EXPECT_TRUE(bytes.ok());
    return bytes ? *bytes : std::string();
}

// One way of writing a one-row catalogue, and what reading it must give.
struct FormCase {
    const char* name;
    std::string bytes;
    std::optional<CatalogueEncoding> encoding;
    std::string file;  // the path of the one row, bytes
    std::string title; // its Title, code page 932
    // utf8Assumed is true when the reader had to guess UTF-8. A byte-order mark, JSON Lines or an
    // explicit encoding each settle the encoding, so it is false for those.
    bool utf8Assumed;
};

TEST(CatalogueTest, ReadsEachForm) {
    const FormCase cases[] = {
        {"UTF-8 with byte-order mark",
         "\xef\xbb\xbf"
         "file,Title\r\na.lir,\xe6\x9c\x88\r\n",
         {},
         "a.lir",
         "\x8c\x8e",
         false}, // 月
        {"UTF-8 without byte-order mark",
         "file,title\r\na.lir,\xe6\x9c\x88\r\n",
         {},
         "a.lir",
         "\x8c\x8e",
         true},
        {"code page 932 when told", "FILE,Title\r\n\x83\x5e.lir,\x8c\x8e\r\n",
         CatalogueEncoding::Cp932, "\x83\x5e.lir", "\x8c\x8e", false},
        // A path in UTF-8 CSV may be any bytes: catalog writes a code page 932 name so.
        {"UTF-8 with a path that is not UTF-8",
         "file,Title\r\n\x83\x5e.lir,x\r\n",
         {},
         "\x83\x5e.lir",
         "x",
         true},
        {"JSON Lines with escaped bytes",
         "{\"file\": \"\\udc83^.lir\", \"fields\": {\"Title\": \"a\\udc80\"}}\n",
         {},
         "\x83^.lir",
         "a\x80",
         false},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = readCatalogue(c.bytes, "cat", c.encoding);
        ASSERT_TRUE(catalogue.ok()) << catalogue.error();
        ASSERT_EQ(catalogue->rows.size(), 1u);
        const CatalogueRow& row = catalogue->rows[0];
        EXPECT_EQ(row.error, "");
        EXPECT_EQ(row.file, c.file);
        EXPECT_EQ(catalogue->utf8Assumed, c.utf8Assumed);
        // Every case sets a title, so this check runs for all five.
        if (!c.title.empty())
            EXPECT_EQ(encoded(row, kTitle), c.title);
    }
}

TEST(CatalogueTest, AnEmojiBesideAnEscapeIsNoByte) {
    // A surrogate pair for U+1F600 followed by an escaped byte. The pair must stay one character,
    // which code page 932 cannot hold, rather than be taken for escape bytes.
    const auto catalogue = readCatalogue(
        "{\"file\": \"x\", \"fields\": {\"Title\": \"\\ud83d\\ude00\\udc80\"}}\n", "cat", {});
    ASSERT_TRUE(catalogue.ok());
    const auto bytes = catalogue->rows[0].cells[kTitle]->encode();
    ASSERT_FALSE(bytes.ok());
    // The failure names the emoji's code point, not the escaped byte after it.
    EXPECT_EQ(bytes.error().codePoint, 0x1F600u);
}

TEST(CatalogueTest, InvalidUtf8IsRefusedNamingTheLineAndTheOption) {
    const std::string bytes = "file,Title,Comment\r\na.lir,ok,ok\r\nb.lir,ok,caf\xe9\r\n";
    const auto catalogue = readCatalogue(bytes, "cat.csv", {});
    ASSERT_FALSE(catalogue.ok());
    EXPECT_EQ(catalogue.error(), "cat.csv:3: Comment is not valid UTF-8 (for a catalogue in code "
                                 "page 932 give --encoding cp932)");
    EXPECT_TRUE(readCatalogue(bytes, "cat.csv", CatalogueEncoding::Cp932).ok());
}

TEST(CatalogueTest, CodePage932InDisguise) {
    // The cell is read from UTF-8 bytes that are also valid code page 932. Only a file that
    // already holds those very bytes counts as disguised. Plain ASCII, a file holding the code
    // page 932 form of the UTF-8 text, and a cell read as code page 932 all give false.
    const auto catalogue = readCatalogue("file,Title\r\na.lir," + kDisguised + "\r\n", "c", {});
    ASSERT_TRUE(catalogue.ok());
    const CatalogueCell& cell = *catalogue->rows[0].cells[kTitle];
    EXPECT_TRUE(cell.isCp932InDisguise(kDisguised));  // the file holds 貍｢
    EXPECT_FALSE(cell.isCp932InDisguise("\x8a\xbf")); // the file holds 漢
    EXPECT_FALSE(CatalogueCell::utf8("abc", false).isCp932InDisguise("abc"));
    EXPECT_FALSE(CatalogueCell::cp932(kDisguised, false).isCp932InDisguise(kDisguised));
}

TEST(CatalogueTest, BadRowsAndBadCatalogues) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // of the whole catalogue, or of the row on line 2
        bool whole;
    };
    const Case cases[] = {
        {"no file column", "Title\r\nx\r\n", "c:1: the header row has no column \"file\"", true},
        {"a column twice", "file,Title,TITLE\r\n", "c:1: the column \"Title\" stands twice", true},
        {"empty", "", "c: the catalogue is empty (no header row)", true},
        {"cells miscounted", "file,Title\r\na,b,c\r\n", "3 cells where the header row has 2",
         false},
        {"JSON value not a string", "\n{\"file\": \"a\", \"fields\": {\"Title\": 1}}\n",
         "Title: the value is not a string", false},
        {"JSON without file", "\n{\"fields\": {}}\n", "no \"file\" string", false},
        {"JSON array", "\n{\"file\": \"a\", \"fields\": []}\n", "\"fields\" is not a JSON object",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = readCatalogue(c.bytes, "c", {});
        if (c.whole) {
            ASSERT_FALSE(catalogue.ok());
            EXPECT_EQ(catalogue.error(), c.error);
            continue;
        }
        ASSERT_TRUE(catalogue.ok()) << catalogue.error();
        ASSERT_EQ(catalogue->rows.size(), 1u);
        EXPECT_EQ(catalogue->rows[0].line, 2u);
        EXPECT_EQ(catalogue->rows[0].error, c.error);
    }
}

TEST(CatalogueTest, NulInAPathReachesTheRow) {
    // The plan refuses such a row; reading must keep the byte so that it can.
    const auto json = readCatalogue("{\"file\": \"a\\u0000b\"}\n", "c", {});
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json->rows[0].file, std::string("a\0b", 3));
    // The explicit length keeps the NUL inside the literal, where the const char* constructor
    // would stop at it.
    const auto csv = readCatalogue(std::string("file\r\na\0b\r\n", 12), "c", {});
    ASSERT_TRUE(csv.ok());
    EXPECT_EQ(csv->rows[0].file, std::string("a\0b", 3));
}

TEST(CatalogueTest, WrittenRowsReadBackInEveryForm) {
    // values{} starts every field empty. Title ends in a byte that is no character, and Comment
    // holds a comma, quotes and a line break.
    header::FieldValues values{};
    values[kTitle] = "\x8c\x8e\x80"; // 月 and a byte that is no character
    values[kComment] = "a,\"b\"\r\nc";
    const std::string path = "dir/\x83\x5e.lir"; // not UTF-8
    struct Form {
        bool json;
        CatalogueEncoding encoding;
    };
    // Three forms are tried: CSV in UTF-8, CSV in code page 932, and JSON Lines. JSON is read back
    // with no encoding given, as ReadsEachForm reads it.
    for (const Form form :
         {Form{false, CatalogueEncoding::Utf8}, Form{false, CatalogueEncoding::Cp932},
          Form{true, CatalogueEncoding::Utf8}}) {
        SCOPED_TRACE(form.json                                  ? "json"
                     : form.encoding == CatalogueEncoding::Utf8 ? "utf8"
                                                                : "cp932");
        std::string text;
        // The writer hands its output to the callback in pieces, and flush pushes out what it
        // still holds before the text is read back.
        CatalogueWriter writer(form.json, form.encoding,
                               [&text](std::string_view piece) { text += piece; });
        writer.add(path, values);
        writer.flush();
        const auto catalogue =
            readCatalogue(text, "c", form.json ? std::nullopt : std::optional(form.encoding));
        ASSERT_TRUE(catalogue.ok()) << catalogue.error();
        ASSERT_EQ(catalogue->rows.size(), 1u);
        const CatalogueRow& row = catalogue->rows[0];
        EXPECT_EQ(row.file, path);
        for (std::size_t f = 0; f < header::fieldCount; ++f)
            EXPECT_TRUE(row.cells[f]->matches(values[f])) << "field " << f;
    }
}

TEST(CatalogueTest, ALongValueGoesOutInPiecesThatJoinToItsCell) {
    // 6 MiB each, handed on in pieces of at most 4 MiB: no byte below 0x40, lead bytes (0x81)
    // that pair across every MiB boundary, and quotes and commas among 月 (8C 8E), so that the
    // cell is enclosed.
    constexpr std::size_t size = 6 << 20;
    const std::string values[] = {
        std::string(size, 'x'),
        "a" + std::string(size, '\x81'),
        [] {
            std::string text;
            while (text.size() < size)
                text += "\x8c\x8e\",";
            return text;
        }(),
    };
    for (const CatalogueEncoding encoding : {CatalogueEncoding::Utf8, CatalogueEncoding::Cp932}) {
        for (const std::string& value : values) {
            SCOPED_TRACE(encoding == CatalogueEncoding::Utf8 ? "utf8" : "cp932");
            std::string text;
            std::size_t largest = 0;
            // Records the whole text and the largest single piece, to check that no piece is more
            // than 4 MiB.
            CatalogueWriter writer(false, encoding, [&](std::string_view piece) {
                text += piece;
                largest = std::max(largest, piece.size());
            });
            // A flush before any row captures the header row alone, and that header then begins
            // the expected text.
            writer.flush();
            std::string expected = text + "a.lir";
            header::FieldValues row{};
            row[kComment] = value;
            // Each field becomes one cell after "a.lir". For a UTF-8 catalogue it is first turned
            // into display UTF-8, and for code page 932 it stays as bytes.
            for (const std::string& cell : row) {
                expected += ',';
                csv::appendCell(expected, encoding == CatalogueEncoding::Utf8
                                              ? text::toDisplayUtf8(cell)
                                              : cell);
            }
            expected += csv::rowEnd;
            writer.add("a.lir", row);
            writer.flush();
            EXPECT_TRUE(text == expected); // not EXPECT_EQ: a failure would print megabytes
            // 4u << 20 is 4 MiB, the most one piece may hold.
            EXPECT_LE(largest, 4u << 20);
        }
    }
}

} // namespace
} // namespace lhp::batch
