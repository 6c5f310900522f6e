/*
 * Reads and writes comma-separated rows on raw bytes. A Reader walks the text once, keeping a
 * position, the 1-based line at that position and a flag set when an unclosed quoted cell takes
 * the rest of the text. rows() calls row() once for each line that is not empty. row() picks
 * quotedCell or plainCell for each cell and consumes the commas and the row's closing break. The
 * writing side is appendCell, built from needsQuotes and appendQuotedPiece so that a caller can
 * also write an enclosed cell in pieces.
 */
#include "batch/csv.h"

#include "batch/translate.h"

namespace lhp::batch::csv {

namespace {

constexpr char quote = '"';
constexpr char comma = ',';
constexpr char cr = '\r';
constexpr char lf = '\n';

bool isBreak(char c) {
    return c == cr || c == lf;
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::vector<Row> rows() {
        std::vector<Row> rows;
        while (m_pos < m_text.size()) {
            if (isBreak(m_text[m_pos])) {
                skipBreak(); // an empty line
                continue;
            }
            rows.push_back(row());
            if (m_swallowed) {
                break;
            }
        }
        return rows;
    }

private:
    Row row() {
        Row row;
        row.line = m_line;
        for (;;) {
            std::string cell;
            // m_pos is always inside the text here: rows() checks it before calling, and after a
            // comma the end-of-text case returns first.
            const bool ok = m_text[m_pos] == quote ? quotedCell(cell, row) : plainCell(cell, row);
            if (!ok) {
                if (!m_swallowed) {
                    skipRestOfLine();
                }
                return row;
            }
            row.cells.push_back(std::move(cell));
            // A cell ends at a comma, a line break or the end of the text, and only a comma leads
            // on to another cell.
            if (m_pos < m_text.size() && m_text[m_pos] == comma) {
                ++m_pos;
                // "a," at the very end gives the cells "a" and "" without reading past the text.
                if (m_pos == m_text.size()) {
                    row.cells.emplace_back(); // a comma just before the end of the text
                    return row;
                }
                continue;
            }
            // Only one break is consumed, so a following empty line is left for rows() to pass
            // over.
            if (m_pos < m_text.size()) {
                skipBreak();
            }
            return row;
        }
    }

    // The cell is the bytes up to the next comma, break or end, copied unchanged. On a quote,
    // m_pos is left on the quote and row() skips the rest of the line.
    bool plainCell(std::string& cell, Row& row) {
        const std::size_t begin = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != comma && !isBreak(m_text[m_pos])) {
            if (m_text[m_pos] == quote) {
                row.error = _("a double quote inside a cell that does not start with one");
                return false;
            }
            ++m_pos;
        }
        cell.assign(m_text.substr(begin, m_pos - begin));
        return true;
    }

    // Copies the content from one quote to the next, so a doubled quote turns into one: for "a""b"
    // the first stretch gives a, the doubled quote adds ", and the next stretch gives b.
    bool quotedCell(std::string& cell, Row& row) {
        // Kept for the message, since m_line moves on past any breaks inside the cell.
        const std::size_t openedOn = m_line;
        ++m_pos;
        for (;;) {
            const std::size_t close = m_text.find(quote, m_pos);
            const std::size_t stop = close == std::string_view::npos ? m_text.size() : close;
            // Breaks inside the cell are counted so that the next row's line number stays right.
            countBreaks(m_text.substr(m_pos, stop - m_pos));
            cell.append(m_text.substr(m_pos, stop - m_pos));
            if (close == std::string_view::npos) {
                row.error = format(_("the quoted cell opened on line %s is never closed"),
                                   {std::to_string(openedOn)});
                // Everything to the end belongs to the open cell, so rows() stops after this row
                // and row() skips no line.
                m_pos = m_text.size();
                m_swallowed = true;
                return false;
            }
            m_pos = close + 1;
            if (m_pos < m_text.size() && m_text[m_pos] == quote) {
                cell.push_back(quote); // a doubled quote stands for one
                ++m_pos;
                continue;
            }
            // Only a comma, a break or the end of the text may follow a closing quote: in "ab"x
            // the x makes the row malformed.
            if (m_pos < m_text.size() && m_text[m_pos] != comma && !isBreak(m_text[m_pos])) {
                row.error = _("text after the closing quote of a cell");
                return false;
            }
            return true;
        }
    }

    // Consumes one line break (CR LF, LF or CR) at the current position.
    void skipBreak() {
        // CR LF counts as one break and one line; a lone CR or a lone LF also counts as one.
        if (m_text[m_pos] == cr && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == lf) {
            ++m_pos;
        }
        ++m_pos;
        ++m_line;
    }

    // Called after a malformed cell so that the next row starts on the next line, and a quote
    // later on the same line is never read as the start of a cell.
    void skipRestOfLine() {
        while (m_pos < m_text.size() && !isBreak(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos < m_text.size()) {
            skipBreak();
        }
    }

    // Counts the same way skipBreak does: a CR directly followed by LF is counted at the LF. The
    // slice always ends before a quote or at the end of the text, so a CR that comes last in it is
    // never half of a CR LF.
    void countBreaks(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == lf ||
                (bytes[i] == cr && (i + 1 == bytes.size() || bytes[i + 1] != lf))) {
                ++m_line;
            }
        }
    }

    // A view: the text must outlive the Reader, as it does within parse().
    std::string_view m_text;
    std::size_t m_pos = 0;
    // 1-based line of the byte at m_pos.
    std::size_t m_line = 1;
    // Set only by an unclosed quoted cell, which leaves m_pos at the end of the text.
    bool m_swallowed = false;
};

} // namespace

// These four bytes are exactly the ones that would be read back as structure.
bool needsQuotes(std::string_view cell) {
    return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Adds no enclosing quotes, since the caller puts them around all the pieces: the piece ab"c
// becomes ab""c.
void appendQuotedPiece(std::string& out, std::string_view piece) {
    for (const char c : piece) {
        if (c == quote) {
            out.push_back(quote);
        }
        out.push_back(c);
    }
}

void appendCell(std::string& out, std::string_view cell) {
    if (!needsQuotes(cell)) {
        out.append(cell);
        return;
    }
    out.push_back(quote);
    appendQuotedPiece(out, cell);
    out.push_back(quote);
}

// A new Reader for each call, so line numbers always start at 1.
std::vector<Row> parse(std::string_view text) {
    return Reader(text).rows();
}

} // namespace lhp::batch::csv
