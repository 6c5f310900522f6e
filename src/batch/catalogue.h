#pragma once
// Catalogues: one row per data file with its path and its sixteen fields, as `catalog` writes
// them and `apply` reads them back. Three forms:
// - CSV in UTF-8 (byte-order mark optional on reading): values as people read them;
// - CSV in code page 932: values as the files hold them, byte for byte;
// - JSON Lines, as `read --json`: {"file": PATH, "fields": {"Title": ..., ...}}.
//
// A cell is Unicode text (or, in code page 932, bytes) while a file holds code page 932 bytes
// that may include invalid bytes (shown as U+FFFD) or duplicate codes that encode back to other
// bytes. So a cell that still reads as the file's value keeps the file's bytes; only a cell that
// differs is encoded.
//
// Paths are bytes. A path that is not UTF-8 (a name in code page 932 unpacked from an archive)
// is written as its bytes in the code page 932 CSV, and in the UTF-8 CSV and JSON with
// U+F0080..U+F00FF standing for its bytes that are not UTF-8 (they pass through `jq .` and
// spreadsheets unchanged), so that `apply` finds the same file. Reading JSON, the escapes
// \udc80..\udcff stand for those bytes too; reading UTF-8 CSV, a byte that is not UTF-8 stands
// for itself.

#include "base/result.h"
#include "header/field_table.h"
#include "text/codec.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::batch {

enum class CatalogueEncoding { Utf8, Cp932 };

// "utf8" / "utf-8" or "cp932" (any letter case); else the message.
Result<CatalogueEncoding, std::string> parseCatalogueEncoding(std::string_view name);

// The column of the path in the CSV forms; the field columns are the field names.
inline constexpr std::string_view fileColumn = "file";
// The file of the row that gives its values to every other row.
inline constexpr std::string_view everyFile = "*";
// The UTF-8 byte-order mark that tells spreadsheet programs the CSV is UTF-8.
inline constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
// Catalogues are read whole; anything larger than this is no catalogue (/dev/zero, a wrong
// file) and is refused before it fills the memory.
inline constexpr std::size_t kMaxCatalogueSize = 64 * 1024 * 1024;

// One cell of a row: a field's value as the catalogue gives it.
class CatalogueCell {
public:
    static CatalogueCell utf8(std::string bytes, bool yields);
    static CatalogueCell cp932(std::string bytes, bool yields);
    static CatalogueCell utf16(std::u16string text);

    // True when the cell reads as `current` (a file's code page 932 value): the file's bytes
    // stay as they are.
    bool matches(std::string_view current) const;
    // True when the cell, taken as UTF-8, holds exactly the bytes of `current` but reads as
    // other text: the sign of a code page 932 catalogue read as UTF-8 (貍｢ is the valid UTF-8
    // of 漢).
    bool isCp932InDisguise(std::string_view current) const;
    // The cell in code page 932. Fails on a character code page 932 cannot hold.
    Result<std::string, text::EncodeError> encode() const;
    // An empty CSV cell: it sets the field empty, unless a `*` row gives the field a value.
    bool yields() const { return m_yields; }

private:
    enum class Form { Utf8, Cp932, Utf16 };
    CatalogueCell(Form form, std::string bytes, std::u16string text, bool yields)
        : m_form(form), m_bytes(std::move(bytes)), m_text(std::move(text)), m_yields(yields) {}

    Form m_form;
    std::string m_bytes;   // Utf8 and Cp932
    std::u16string m_text; // Utf16: escapes U+DC80..U+DCFF stand for single bytes
    bool m_yields;
};

using CatalogueCells = std::array<std::optional<CatalogueCell>, header::fieldCount>;

struct CatalogueRow {
    std::size_t line = 0;     // 1-based line of the catalogue on which the row starts
    std::string file;         // the path as the catalogue holds it (see pathIsCp932)
    bool pathIsCp932 = false; // `file` is code page 932 bytes (or raw bytes) to resolve
    CatalogueCells cells;
    std::string error; // not empty: the row is bad and only this message counts
};

struct Catalogue {
    std::vector<CatalogueRow> rows;
    // A CSV read as UTF-8 only because nothing said otherwise (no byte-order mark, no encoding
    // given): its cells are checked against the files for code page 932 in disguise.
    bool utf8Assumed = false;
};

// "NAME:LINE: ", the start of a message about a line of the catalogue `name` (UTF-8).
std::string catalogueLine(std::string_view name, std::size_t line);

// Reads a whole catalogue; `name` (UTF-8) is the catalogue's name for messages. The form: a first
// byte '{' (after an optional byte-order mark and blank lines) is JSON Lines; anything else is
// CSV, in `encoding` when given, else UTF-8. Fails, naming the line, on a problem with the CSV
// header row (no "file" column, an unknown or repeated column) and on a cell that is not valid
// UTF-8 in a CSV read as UTF-8 without `encoding` (the paths aside, which may be bytes). Any
// other problem is the row's `error`.
Result<Catalogue, std::string> readCatalogue(std::string_view bytes, std::string_view name,
                                             std::optional<CatalogueEncoding> encoding);

// The bytes of the catalogue at `path` ("-": standard input, read to its real end even when it
// does not block). Fails with a message naming the file when it cannot be read or holds more
// than kMaxCatalogueSize bytes.
Result<std::string, std::string> readCatalogueFile(const std::string& path);

// Writes catalogue rows in one form, handing the text to `out` in pieces of about a megabyte.
class CatalogueWriter {
public:
    using Output = std::function<void(std::string_view)>;
    // JSON Lines when `json`, else CSV in `encoding` (UTF-8 with a byte-order mark); the CSV
    // header row is written at once. `fields`: the field columns, in this order (empty: all
    // sixteen); `apply` leaves the fields a catalogue has no column for as the files hold them.
    CatalogueWriter(bool json, CatalogueEncoding encoding, Output out,
                    std::vector<header::Field> fields = {});

    void add(const std::string& path, const header::FieldValues& values);
    // Hands out what is left.
    void flush();

private:
    void addCsv(const std::string& path, const header::FieldValues& values);
    // A value as a CSV cell (see csv::appendCell), in UTF-8 or as its bytes, handed on in
    // pieces: a long value is never held a second time.
    void appendValueCell(std::string_view value, bool utf8);

    bool m_json;
    CatalogueEncoding m_encoding;
    Output m_output;
    std::vector<header::Field> m_fields;
    std::string m_out;
};

} // namespace lhp::batch
