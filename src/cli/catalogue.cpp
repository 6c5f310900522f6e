/*
 * Reads a catalogue of header values into CatalogueRows, one for each data row. A catalogue is
 * either CSV with a header row or JSON Lines, and each cell is kept in the form it arrived in
 * until it is compared with a file's value or encoded. readCatalogue strips a UTF-8 BOM and picks
 * the format from the first non-blank byte. CSV cells stay as bytes in UTF-8 or code page 932,
 * either as given or as guessed from the cells, while JSON strings become UTF-16. A problem inside
 * a row goes into that row's error instead of failing the read. Only an empty CSV catalogue or a
 * bad CSV header row fails it.
 */
#include "cli/catalogue.h"

#include "cli/csv.h"
#include "header/scanner.h"
#include "text/codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace lhp::cli {

namespace {

// Pure ASCII skips the Qt round trip. Otherwise the bytes are valid when decoding and re-encoding
// gives them back unchanged, because invalid sequences come back replaced.
bool isValidUtf8(std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii || sanitizeUtf8(bytes) == bytes;
}

// QString holds UTF-16 code units and size() counts units, so a surrogate pair is copied as two
// units.
std::u16string toU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// The comparison ignores letter case, so any letter case of the file-column name is accepted.
bool isFileColumn(std::string_view cell) {
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))
               .compare(QLatin1String(fileColumn.data(), fileColumn.size()), Qt::CaseInsensitive) ==
           0;
}

// Which column holds what, from the CSV header row.
struct Columns {
    // count is the number of cells in the header row, and every data row must have exactly that
    // many.
    std::size_t count = 0;
    std::size_t file = 0;
    std::vector<std::optional<header::Field>> fields; // per column; nullopt for the file column
};

UsageResult<Columns> readHeaderRow(const csv::Row& row, std::string_view name) {
    const std::string where = catalogueLine(name, row.line);
    if (!row.error.empty())
        return usageError(where + row.error);
    Columns columns;
    columns.count = row.cells.size();
    std::optional<std::size_t> file;
    // Indexed by header::index, so a field named in a second column is refused.
    std::array<bool, header::fieldCount> seen{};
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        const std::string& cell = row.cells[i];
        if (isFileColumn(cell)) {
            if (file)
                return usageError(where + "the column \"file\" stands twice");
            file = i;
            // The empty slot keeps `fields` aligned with the column numbers.
            columns.fields.emplace_back();
            continue;
        }
        const auto field = parseFieldName(argFromBytes(cell));
        if (!field)
            return usageError(where + "unknown column: " + field.error().message);
        if (seen[header::index(*field)])
            return usageError(where + "the column \"" + std::string(header::info(*field).name) +
                              "\" stands twice");
        seen[header::index(*field)] = true;
        columns.fields.emplace_back(*field);
    }
    if (!file)
        return usageError(where + "the header row has no column \"file\"");
    columns.file = *file;
    return columns;
}

// UTF-8 unless some value is not UTF-8. The file column does not count: `catalog` writes a
// path that is not UTF-8 (a name in code page 932) as its bytes in either encoding.
CatalogueEncoding guessEncoding(const std::vector<csv::Row>& rows, std::size_t fileColumn) {
    // One cell outside the file column that is not UTF-8 makes the whole catalogue code page 932.
    // The header row and rows with errors are scanned too.
    for (const csv::Row& row : rows)
        for (std::size_t i = 0; i < row.cells.size(); ++i)
            if (i != fileColumn && !isValidUtf8(row.cells[i]))
                return CatalogueEncoding::Cp932;
    return CatalogueEncoding::Utf8;
}

UsageResult<std::vector<CatalogueRow>> readCsv(std::string_view text, std::string_view name,
                                               std::optional<CatalogueEncoding> known) {
    const std::vector<csv::Row> csvRows = csv::parse(text);
    if (csvRows.empty())
        return usageError(std::string(name) + ": the catalogue is empty (no header row)");
    const auto columns = readHeaderRow(csvRows.front(), name);
    if (!columns)
        return Failed<UsageError>{columns.error()};
    // An encoding given by the caller takes precedence over the guess.
    const CatalogueEncoding encoding = known ? *known : guessEncoding(csvRows, columns->file);

    std::vector<CatalogueRow> rows;
    // csvRows is not empty at this point, so subtracting one cannot wrap.
    rows.reserve(csvRows.size() - 1);
    for (std::size_t r = 1; r < csvRows.size(); ++r) {
        const csv::Row& csvRow = csvRows[r];
        // A row is added even when it carries an error, so every bad line can be reported with its
        // line number.
        CatalogueRow& row = rows.emplace_back();
        row.line = csvRow.line;
        if (!csvRow.error.empty()) {
            row.error = csvRow.error;
            continue;
        }
        if (csvRow.cells.size() != columns->count) {
            // Example: with four header columns and the file in column 0, a row of three cells
            // still keeps its file, so the error can name it.
            if (columns->file < csvRow.cells.size())
                row.file = csvRow.cells[columns->file]; // a bad `*` row must still be seen
            row.error = std::to_string(csvRow.cells.size()) + " cells where the header row has " +
                        std::to_string(columns->count);
            continue;
        }
        row.file = csvRow.cells[columns->file];
        row.pathIsCp932 = encoding == CatalogueEncoding::Cp932;
        for (std::size_t i = 0; i < columns->count; ++i) {
            const auto field = columns->fields[i];
            if (!field)
                continue;
            std::string cell = csvRow.cells[i];
            // The emptiness is recorded before `cell` is moved from.
            const bool empty = cell.empty();
            row.cells[header::index(*field)] = encoding == CatalogueEncoding::Cp932
                                                   ? CatalogueCell::cp932(std::move(cell), empty)
                                                   : CatalogueCell::utf8(std::move(cell), empty);
        }
    }
    return rows;
}

// One line of JSON Lines into `row`; a problem becomes the row's error.
void readJsonRow(std::string_view line, CatalogueRow& row) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // QJsonParseError's offset counts from 0, so one is added to give a 1-based byte number.
        row.error = "not valid JSON: " + parseError.errorString().toStdString() + " at byte " +
                    std::to_string(parseError.offset + 1);
        return;
    }
    if (!document.isObject()) {
        row.error = "not a JSON object";
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue file = object.value(QLatin1String("file"));
    if (!file.isString()) {
        row.error = "no \"file\" string";
        return;
    }
    row.file = bytesFromArg(file.toString());
    const QJsonValue fields = object.value(QLatin1String("fields"));
    // A missing "fields" means the row names a file with no values. A "fields" that is present but
    // not an object is an error.
    if (fields.isUndefined())
        return;
    if (!fields.isObject()) {
        row.error = "\"fields\" is not a JSON object";
        return;
    }
    const QJsonObject fieldObject = fields.toObject();
    // The first bad key or value stops the row. Cells set before it stay, but the row carries the
    // error.
    for (auto it = fieldObject.begin(); it != fieldObject.end(); ++it) {
        const auto field = parseFieldName(it.key());
        if (!field) {
            row.error = field.error().message;
            return;
        }
        if (!it.value().isString()) {
            row.error = std::string(header::info(*field).name) + ": the value is not a string";
            return;
        }
        row.cells[header::index(*field)] = CatalogueCell::utf16(toU16(it.value().toString()));
    }
}

std::vector<CatalogueRow> readJsonLines(std::string_view text) {
    std::vector<CatalogueRow> rows;
    // Every line is counted, blank ones included, so the row numbers match the file. A CRLF ending
    // loses its '\r', and blank or whitespace-only lines produce no row.
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // When there is no '\n', find gives npos, substr takes the rest of the text and the whole
        // text is consumed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        CatalogueRow& row = rows.emplace_back();
        row.line = lineNumber;
        readJsonRow(line, row);
    }
    return rows;
}

} // namespace

UsageResult<CatalogueEncoding> parseCatalogueEncoding(const QString& name) {
    // Letter case is folded, so "UTF-8", "utf8" and "CP932" are all accepted. "utf-8" has a
    // hyphenated form; cp932 has none.
    const QString folded = name.toLower();
    if (folded == QLatin1String("utf8") || folded == QLatin1String("utf-8"))
        return CatalogueEncoding::Utf8;
    if (folded == QLatin1String("cp932"))
        return CatalogueEncoding::Cp932;
    return usageError("unknown encoding \"" + displayUtf8(name) + "\" (utf8 or cp932)");
}

CatalogueCell CatalogueCell::utf8(std::string bytes, bool yields) {
    return CatalogueCell(Form::Utf8, std::move(bytes), {}, yields);
}

CatalogueCell CatalogueCell::cp932(std::string bytes, bool yields) {
    return CatalogueCell(Form::Cp932, std::move(bytes), {}, yields);
}

CatalogueCell CatalogueCell::utf16(std::u16string text) {
    return CatalogueCell(Form::Utf16, {}, std::move(text), false);
}

// `current` holds a file's bytes in code page 932. A Utf8 cell compares against their display
// UTF-8, a Cp932 cell compares byte for byte, and a Utf16 cell converts both sides to display
// UTF-8.
bool CatalogueCell::matches(std::string_view current) const {
    switch (m_form) {
    case Form::Utf8:
        return m_bytes == text::toDisplayUtf8(current);
    case Form::Cp932:
        return m_bytes == current;
    case Form::Utf16:
        break;
    }
    return text::toDisplayUtf8(m_text) == text::toDisplayUtf8(current);
}

// A Utf8 cell is handed whole to header::encodeValue. Cp932 bytes pass through unchanged and Utf16
// text goes through text::encode. Those two forms then go through endOfTextIn, and its problem
// replaces the result.
Result<std::string, text::EncodeError> CatalogueCell::encode() const {
    Result<std::string, text::EncodeError> encoded = m_bytes;
    switch (m_form) {
    case Form::Utf8:
        return header::encodeValue(m_bytes);
    case Form::Cp932:
        break;
    case Form::Utf16:
        encoded = text::encode(m_text);
        break;
    }
    if (encoded) {
        if (const auto problem = header::endOfTextIn(*encoded))
            return Failed{*problem};
    }
    return encoded;
}

std::string catalogueLine(std::string_view name, std::size_t line) {
    return std::string(name) + ":" + std::to_string(line) + ": ";
}

UsageResult<std::vector<CatalogueRow>> readCatalogue(std::string_view bytes, std::string_view name,
                                                     std::optional<CatalogueEncoding> encoding) {
    // After a BOM with no encoding given, a CSV catalogue is read as UTF-8 without guessing.
    const bool bom = bytes.substr(0, utf8Bom.size()) == utf8Bom;
    if (bom)
        bytes.remove_prefix(utf8Bom.size());
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && bytes[first] == '{')
        return readJsonLines(bytes);
    if (bom && !encoding)
        encoding = CatalogueEncoding::Utf8;
    return readCsv(bytes, name, encoding);
}

} // namespace lhp::cli
