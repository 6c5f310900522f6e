// CSV on bytes: rows, their lines, and the malformed rows a catalogue must name.

#include "batch/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lhp::batch::csv {
namespace {

// One table row: the name SCOPED_TRACE shows on failure, the input bytes, and the rows parse must
// return, in order.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Row> rows;
};

// Sizes must match first, since ASSERT_EQ returns before any index past got; line and error are
// compared for every row, cells only for rows that want no error, so a malformed row's want can
// leave its cells empty.
void expectRows(const std::vector<Row>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].line, want[i].line) << "row " << i;
        EXPECT_EQ(got[i].error, want[i].error) << "row " << i;
        if (want[i].error.empty()) {
            EXPECT_EQ(got[i].cells, want[i].cells) << "row " << i;
        }
    }
}

TEST(CsvTest, ParsesRowsWithTheirLines) {
    const ParseCase cases[] = {
        {"plain rows, every line break",
         "a,b\r\nc,d\ne,f\rg,h",
         {{1, {"a", "b"}, ""}, {2, {"c", "d"}, ""}, {3, {"e", "f"}, ""}, {4, {"g", "h"}, ""}}},
        {"empty lines are passed over", "a\r\n\r\n\nb\r\n", {{1, {"a"}, ""}, {4, {"b"}, ""}}},
        {"quoted cells keep commas, doubled quotes and breaks",
         "\"x,y\",\"say \"\"hi\"\"\",\"1\r\n2\"\r\nnext\r\n",
         {{1, {"x,y", "say \"hi\"", "1\r\n2"}, ""}, {3, {"next"}, ""}}},
        {"empty cells, a comma at the very end",
         "a,,\r\n,b,",
         {{1, {"a", "", ""}, ""}, {2, {"", "b", ""}, ""}}},
        // 0x83 0x5C is ソ in code page 932: its second byte is a backslash, no CSV byte.
        {"code page 932 bytes pass through",
         "\x83\x5c,\xe6\xbc\xa2\r\n",
         {{1, {"\x83\x5c", "\xe6\xbc\xa2"}, ""}}},
        {"a quote inside a plain cell spoils only its row",
         "a\"b,c\r\nd\r\n",
         {{1, {}, "a double quote inside a cell that does not start with one"}, {2, {"d"}, ""}}},
        {"text after a closing quote",
         "\"a\"b\r\nc\r\n",
         {{1, {}, "text after the closing quote of a cell"}, {2, {"c"}, ""}}},
        {"a quoted cell never closed swallows the rest",
         "a\r\n\"b\r\nc,d\r\n",
         {{1, {"a"}, ""}, {2, {}, "the quoted cell opened on line 2 is never closed"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectRows(parse(c.text), c.rows);
    }
}

TEST(CsvTest, WrittenCellsReadBack) {
    // Each cell tests something in appendCell: the empty one, a comma, a quote, a CR LF and a lone
    // CR must all come back exactly, and the last ends in the quote byte 0x22 right after a code
    // page 932 pair.
    const std::vector<std::string> cells = {"plain",         "",   "a,b",         "q\"uote",
                                            "line\r\nbreak", "\r", "\x83\x5c\x22"};
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += ',';
        appendCell(text, cells[i]);
    }
    text += rowEnd;
    const std::vector<Row> rows = parse(text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].error, "");
    EXPECT_EQ(rows[0].cells, cells);
}

} // namespace
} // namespace lhp::batch::csv
