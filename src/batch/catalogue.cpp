/*
 * Reads catalogues from CSV or JSON Lines into CatalogueRows, models their cells, and writes
 * catalogues back out. readCatalogueFile fetches the bytes, with a size cap. readCatalogue strips
 * a byte-order mark and sends text whose first non-blank byte is '{' to readJsonLines, which
 * builds Utf16 cells; all other text goes to readCsv, which maps the columns with readHeaderRow
 * and builds Utf8 or Cp932 cells according to the encoding. CatalogueCell compares itself with a
 * file's code page 932 value and encodes itself. CatalogueWriter gathers text in m_out and hands
 * it to its Output whenever about kOutputChunk has built up, even in the middle of a long value.
 */
#include "batch/catalogue.h"

#include "header/field_edits.h"

#include "batch/csv.h"
#include "batch/field_edits.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lhp::batch {

namespace {

// Output goes out in pieces of about this size.
constexpr std::size_t kOutputChunk = 1 << 20;

// Folds ASCII letters only; bytes from 0x80 up must be equal, and strings of different lengths
// never match.
bool equalsFolded(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Which column holds what, from the CSV header row.
struct Columns {
    // The number of header cells; a data row with any other count is bad.
    std::size_t count = 0;
    std::size_t file = 0;
    std::vector<std::optional<header::Field>> fields; // per column; nullopt for the file column
};

Result<Columns, std::string> readHeaderRow(const csv::Row& row, std::string_view name) {
    const std::string where = catalogueLine(name, row.line);
    if (!row.error.empty())
        return Failed{where + row.error};
    Columns columns;
    // fields gets one entry per column, so fields[i] describes column i of every data row.
    columns.count = row.cells.size();
    std::optional<std::size_t> file;
    std::array<bool, header::fieldCount> seen{};
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        const std::string& cell = row.cells[i];
        // The file column is found in any letter case, so "File" and "FILE" both name it.
        if (equalsFolded(cell, fileColumn)) {
            if (file)
                return Failed{where + format(_("the column \"%s\" stands twice"), {fileColumn})};
            file = i;
            // An empty entry keeps the column indices of fields in step with the cells.
            columns.fields.emplace_back();
            continue;
        }
        const auto field = parseFieldName(cell);
        if (!field)
            return Failed{where + format(_("unknown column: %s"), {field.error()})};
        // seen is indexed by field, so a second column for the same field fails, e.g.
        // "file,Title,Title".
        if (seen[header::index(*field)])
            return Failed{where +
                          format(_("the column \"%s\" stands twice"), {header::info(*field).name})};
        seen[header::index(*field)] = true;
        columns.fields.emplace_back(*field);
    }
    if (!file)
        return Failed{where + format(_("the header row has no column \"%s\""), {fileColumn})};
    columns.file = *file;
    return columns;
}

Result<Catalogue, std::string> readCsv(std::string_view text, std::string_view name,
                                       CatalogueEncoding encoding, bool assumed) {
    const std::vector<csv::Row> csvRows = csv::parse(text);
    if (csvRows.empty())
        return Failed{format(_("%s: the catalogue is empty (no header row)"), {name})};
    const auto columns = readHeaderRow(csvRows.front(), name);
    if (!columns)
        return Failed{columns.error()};

    Catalogue catalogue;
    catalogue.utf8Assumed = assumed;
    std::vector<CatalogueRow>& rows = catalogue.rows;
    // The header row gives no catalogue row, hence one fewer.
    rows.reserve(csvRows.size() - 1);
    for (std::size_t r = 1; r < csvRows.size(); ++r) {
        const csv::Row& csvRow = csvRows[r];
        // Every CSV row, good or bad, becomes a catalogue row, so each bad row is reported with
        // its line.
        CatalogueRow& row = rows.emplace_back();
        row.line = csvRow.line;
        if (!csvRow.error.empty()) {
            row.error = csvRow.error;
            continue;
        }
        if (csvRow.cells.size() != columns->count) {
            // The file cell is kept when the row is long enough to have one, so the planner still
            // sees a bad `*` row and fails on it.
            if (columns->file < csvRow.cells.size())
                row.file = csvRow.cells[columns->file]; // a bad `*` row must still be seen
            row.error =
                format(_("%s cells where the header row has %s"),
                       {std::to_string(csvRow.cells.size()), std::to_string(columns->count)});
            continue;
        }
        row.file = encoding == CatalogueEncoding::Utf8 ? pathFromText(csvRow.cells[columns->file])
                                                       : csvRow.cells[columns->file];
        row.pathIsCp932 = encoding == CatalogueEncoding::Cp932;
        for (std::size_t i = 0; i < columns->count; ++i) {
            const auto field = columns->fields[i];
            if (!field)
                continue;
            std::string cell = csvRow.cells[i];
            // Invalid UTF-8 in a field fails the whole catalogue, not just the row: it points to
            // the wrong encoding.
            if (encoding == CatalogueEncoding::Utf8 && !text::isValidUtf8(cell))
                return Failed{catalogueLine(name, csvRow.line) +
                              format(_("%s is not valid UTF-8 (for a catalogue in code page 932 "
                                       "give --encoding cp932)"),
                                     {header::info(*field).name})};
            // An empty cell yields, so a `*` row value can fill it.
            const bool empty = cell.empty();
            row.cells[header::index(*field)] = encoding == CatalogueEncoding::Cp932
                                                   ? CatalogueCell::cp932(std::move(cell), empty)
                                                   : CatalogueCell::utf8(std::move(cell), empty);
        }
    }
    return catalogue;
}

// The JSON text of a line with each lone escape \udc80..\udcff (a byte of a path or value that
// is not UTF-8) turned into the pair for U+F0080..U+F00FF, which the JSON reader accepts.
std::string withByteStandIns(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    bool afterHigh = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Ordinary characters and a backslash at the very end are copied as they are.
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        const char kind = line[i + 1];
        if (kind != 'u' || i + 6 > line.size()) {
            out.append(line.substr(i, 2));
            ++i;
            afterHigh = false;
            continue;
        }
        const std::string digits(line.substr(i + 2, 4));
        char* end = nullptr;
        const unsigned long unit = std::strtoul(digits.c_str(), &end, 16);
        // The escape counts only when strtoul used all four characters as hex digits.
        const bool hex = end == digits.c_str() + 4;
        // A low surrogate that follows a high one is half of a real pair and is left alone.
        if (hex && !afterHigh && unit >= 0xDC80 && unit <= 0xDCFF)
            out += "\\udb80";
        out.append(line.substr(i, 6));
        afterHigh = hex && unit >= 0xD800 && unit <= 0xDBFF;
        i += 5;
    }
    return out;
}

// The result holds U+DC80..U+DCFF for those bytes, the form CatalogueCell keeps in m_text.
std::u16string textFromJson(std::string_view utf8) {
    // Decoding the bytes gives each stand-in's byte as its escape: it is never valid UTF-8.
    return text::utf8ToUtf16(pathFromText(utf8));
}

// One line of JSON Lines into `row`; a problem becomes the row's error.
void readJsonRow(std::string_view line, CatalogueRow& row) {
    nlohmann::json document;
    try {
        // A parse error becomes the row's error; one bad line never fails the whole catalogue.
        document = nlohmann::json::parse(withByteStandIns(line));
    } catch (const nlohmann::json::parse_error& error) {
        row.error = format(_("not valid JSON: %s"), {error.what()});
        return;
    }
    if (!document.is_object()) {
        row.error = _("not a JSON object");
        return;
    }
    const auto file = document.find("file");
    if (file == document.end() || !file->is_string()) {
        row.error = _("no \"file\" string");
        return;
    }
    row.file = pathFromText(file->get_ref<const std::string&>());
    const auto fields = document.find("fields");
    // A row without "fields" has no cells and leaves every field of its file as it is.
    if (fields == document.end())
        return;
    if (!fields->is_object()) {
        row.error = _("\"fields\" is not a JSON object");
        return;
    }
    for (const auto& [key, value] : fields->items()) {
        const auto field = parseFieldName(key);
        // The first bad key or value makes the row bad; cells set before it remain, but only the
        // error counts.
        if (!field) {
            row.error = field.error();
            return;
        }
        if (!value.is_string()) {
            row.error = format(_("%s: the value is not a string"), {header::info(*field).name});
            return;
        }
        // JSON cells never yield, so an empty string sets the field empty even when a `*` row
        // gives a value.
        row.cells[header::index(*field)] =
            CatalogueCell::utf16(textFromJson(value.get_ref<const std::string&>()));
    }
}

Catalogue readJsonLines(std::string_view text) {
    Catalogue catalogue;
    // Blank lines are counted too, so line numbers match the file.
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no newline; the whole rest is taken.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Lines of only spaces and tabs produce no row.
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        CatalogueRow& row = catalogue.rows.emplace_back();
        row.line = lineNumber;
        readJsonRow(line, row);
    }
    return catalogue;
}

// Reads `fd` to its end, at most `limit` bytes plus one; waits when a non-blocking descriptor
// has nothing yet. Returns the errno of a failed read, else 0.
int readAll(int fd, std::string& bytes, std::size_t limit) {
    // Reading stops as soon as the size goes past limit; the caller sees the excess and refuses.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > limit)
                return 0;
            continue;
        }
        if (got == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // A non-blocking descriptor with no data yet is waited on with poll and no timeout, so
        // standard input is read to its real end; a poll cut short by a signal is retried.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return errno;
            continue;
        }
        return errno;
    }
}

} // namespace

Result<CatalogueEncoding, std::string> parseCatalogueEncoding(std::string_view name) {
    if (equalsFolded(name, "utf8") || equalsFolded(name, "utf-8"))
        return CatalogueEncoding::Utf8;
    if (equalsFolded(name, "cp932"))
        return CatalogueEncoding::Cp932;
    // The name is passed through sanitizeUtf8 before it goes into the message.
    return Failed{format(_("unknown encoding \"%s\" (utf8 or cp932)"), {text::sanitizeUtf8(name)})};
}

CatalogueCell CatalogueCell::utf8(std::string bytes, bool yields) {
    return CatalogueCell(Form::Utf8, std::move(bytes), {}, yields);
}

CatalogueCell CatalogueCell::cp932(std::string bytes, bool yields) {
    return CatalogueCell(Form::Cp932, std::move(bytes), {}, yields);
}

// Utf16 cells come only from JSON and never yield.
CatalogueCell CatalogueCell::utf16(std::u16string text) {
    return CatalogueCell(Form::Utf16, {}, std::move(text), false);
}

bool CatalogueCell::matches(std::string_view current) const {
    switch (m_form) {
    case Form::Utf8:
        // The file's bytes are compared as they are displayed, so a cell showing U+FFFD where the
        // file holds an invalid byte still matches and the byte is kept.
        return m_bytes == text::toDisplayUtf8(current);
    case Form::Cp932:
        return m_bytes == current;
    case Form::Utf16:
        break;
    }
    // Both sides are shown the same way, so each side's escapes and invalid bytes display alike.
    return text::toDisplayUtf8(m_text) == text::toDisplayUtf8(current);
}

bool CatalogueCell::isCp932InDisguise(std::string_view current) const {
    // Needs the display to differ: for a pure ASCII value the bytes and the display are the same,
    // so it is never flagged.
    return m_form == Form::Utf8 && m_bytes == current && m_bytes != text::toDisplayUtf8(current);
}

Result<std::string, text::EncodeError> CatalogueCell::encode() const {
    switch (m_form) {
    case Form::Utf8:
        return header::encodeValue(m_bytes);
    case Form::Cp932:
        // Code page 932 bytes are written as given, unless header::endOfTextIn reports a problem
        // in them.
        if (const auto problem = header::endOfTextIn(m_bytes))
            return Failed{*problem};
        return m_bytes;
    case Form::Utf16:
        break;
    }
    auto encoded = text::encode(m_text);
    // The same check runs only on a successful encoding; an encode failure is returned as it is.
    if (encoded)
        if (const auto problem = header::endOfTextIn(*encoded))
            return Failed{*problem};
    return encoded;
}

std::string catalogueLine(std::string_view name, std::size_t line) {
    // Example: ("cat.csv", 12) gives "cat.csv:12: ".
    return std::string(name) + ":" + std::to_string(line) + ": ";
}

Result<Catalogue, std::string> readCatalogue(std::string_view bytes, std::string_view name,
                                             std::optional<CatalogueEncoding> encoding) {
    const bool bom = bytes.substr(0, utf8Bom.size()) == utf8Bom;
    if (bom)
        bytes.remove_prefix(utf8Bom.size());
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    // The JSON test ignores `encoding`: a JSON Lines catalogue is read the same way whatever was
    // given.
    if (first != std::string_view::npos && bytes[first] == '{')
        return readJsonLines(bytes);
    // Only a CSV with neither a byte-order mark nor a given encoding is UTF-8 by assumption.
    const bool assumed = !bom && !encoding;
    return readCsv(bytes, name, encoding.value_or(CatalogueEncoding::Utf8), assumed);
}

Result<std::string, std::string> readCatalogueFile(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? _("standard input") : shownPath(path);
    // Standard input is used as it is and never closed below.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failed{format(_("cannot read the catalogue %s: %s"), {shown, std::strerror(errno)})};
    std::string bytes;
    struct stat status {};
    int error = 0;
    // A regular file whose stat size is over the limit is not read: its size alone marks it for
    // refusal. Pipes and devices have no such size, so they are read up to the limit.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) > kMaxCatalogueSize)
        bytes.resize(kMaxCatalogueSize + 1); // refused below without reading
    else
        error = readAll(fd, bytes, kMaxCatalogueSize);
    if (!standardInput)
        ::close(fd);
    if (error != 0)
        return Failed{format(_("cannot read the catalogue %s: %s"), {shown, std::strerror(error)})};
    // The message's 64 MiB is kMaxCatalogueSize.
    if (bytes.size() > kMaxCatalogueSize)
        return Failed{format(_("the catalogue %s is larger than 64 MiB: refused"), {shown})};
    return bytes;
}

CatalogueWriter::CatalogueWriter(bool json, CatalogueEncoding encoding, Output out,
                                 std::vector<header::Field> fields)
    : m_json(json), m_encoding(encoding), m_output(std::move(out)), m_fields(std::move(fields)) {
    // No fields given means every field, in fieldTable order.
    if (m_fields.empty())
        for (const header::FieldInfo& info : header::fieldTable())
            m_fields.push_back(info.field);
    // The extra 64 KiB leaves room for a row to end after m_out has reached the chunk size.
    m_out.reserve(kOutputChunk + 64 * 1024);
    // JSON Lines has no header row and no byte-order mark.
    if (m_json)
        return;
    if (m_encoding == CatalogueEncoding::Utf8)
        m_out += utf8Bom;
    m_out += fileColumn;
    for (const header::Field field : m_fields) {
        m_out += ',';
        m_out += header::info(field).name;
    }
    m_out += csv::rowEnd;
}

void CatalogueWriter::add(const std::string& path, const header::FieldValues& values) {
    if (m_json) {
        // A long value is streamed, and the callback flushes m_out partway through it.
        streamHeaderJson(
            m_out, jsonPath(path), values, [this](std::string&) { flush(); }, m_fields);
        m_out += '\n';
    } else {
        addCsv(path, values);
    }
    // Output goes out in chunks once kOutputChunk is reached, not after every row.
    if (m_out.size() >= kOutputChunk)
        flush();
}

void CatalogueWriter::flush() {
    // m_output is called even when m_out is empty.
    m_output(m_out);
    m_out.clear();
}

void CatalogueWriter::addCsv(const std::string& path, const header::FieldValues& values) {
    if (m_encoding == CatalogueEncoding::Utf8) {
        csv::appendCell(m_out, pathAsText(path)); // what `apply` turns back into its bytes
        for (const header::Field field : m_fields) {
            m_out += ',';
            // true: the code page 932 value goes out as display UTF-8.
            appendValueCell(values[header::index(field)], true);
        }
    } else {
        // A path that is not UTF-8 text code page 932 can hold goes as its bytes.
        const auto encoded = text::encodeUtf8(path);
        csv::appendCell(m_out, encoded ? *encoded : path);
        for (const header::Field field : m_fields) {
            m_out += ',';
            appendValueCell(values[header::index(field)], false);
        }
    }
    m_out += csv::rowEnd;
}

// The cell is enclosed exactly when csv::appendCell would enclose it: the bytes that decide it
// are ASCII, never part of a double-byte character, and the same in UTF-8.
void CatalogueWriter::appendValueCell(std::string_view value, bool utf8) {
    // Whether to quote is decided on the raw bytes, before any conversion.
    const bool quoted = csv::needsQuotes(value);
    if (quoted)
        m_out += '"';
    if (utf8) {
        // The + turns the captureless lambda into a plain function pointer, so both branches have
        // one type.
        void (*const append)(std::string&, std::string_view) =
            quoted ? &csv::appendQuotedPiece
                   : +[](std::string& out, std::string_view piece) { out.append(piece); };
        streamDisplayUtf8(m_out, value, append, [this](std::string&) { flush(); });
    } else {
        // Example: a 3 MiB value goes out in three 1 MiB pieces, each followed by a flush, so
        // m_out never holds it whole.
        for (std::size_t at = 0; at < value.size(); at += kOutputChunk) {
            const std::string_view piece = value.substr(at, kOutputChunk);
            if (quoted)
                csv::appendQuotedPiece(m_out, piece);
            else
                m_out.append(piece);
            if (m_out.size() >= kOutputChunk)
                flush();
        }
    }
    if (quoted)
        m_out += '"';
}

} // namespace lhp::batch
