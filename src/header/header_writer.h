#pragma once
// Putting header lines on top of a file: the lines, each followed by CR LF, then the file's
// former text with every line break (CR LF, LF or CR) written as CR LF. The former text ends
// with a line break exactly when it did on disk. It streams, so a file of any size is rewritten
// in bounded memory, and it goes through the safe writer: old or new file, whole.

#include "files/safe_writer.h"
#include "header/field_table.h"
#include "header/scanner.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::header {

// Converts line breaks of a text that arrives in chunks. A CR at the end of one chunk waits
// for the next one: a LF there makes the pair one line break.
class LineBreakNormalizer {
public:
    // Appends the converted bytes of `chunk` to `out`.
    void feed(std::string_view chunk, std::string& out);
    // Flushes a CR that was waiting at the very end.
    void finish(std::string& out);

private:
    bool m_pendingCr = false;
};

// The longest entry of the leading header block that replacing it drops (4 MiB, far beyond any
// header a person writes); a longer one ends the block and stays, so that a rewrite holds at most
// this much of the former text at once.
inline constexpr std::size_t longestBlockEntry = std::size_t{4} << 20;

struct HeaderWriteOptions {
    files::IfMissing ifMissing = files::IfMissing::Create;
    // Drop the header block the former text starts with: the run of entries in the written form
    // (see writtenEntryForm) from the first line on, each ending a line, an entry whose value
    // holds line breaks spanning lines. The first line that is no such entry ends the run and
    // stays, as does an entry longer than longestBlockEntry or one whose value is never closed.
    bool replaceBlock = false;
    bool keepBackup = false;
    bool preserveMtime = false;
    // The file as it was read: nothing is written over it if it changed since (see
    // files::WriteOptions::expected).
    std::optional<files::FileIdentity> expected = std::nullopt;
};

// Writes `lines` above the former text of `path`.
files::Result<files::WriteReport> writeHeaderFile(const std::string& path,
                                                  const std::vector<std::string>& lines,
                                                  const HeaderWriteOptions& options = {});

// Stages the same write in `batch` (see files::WriteBatch): the new text is made now, and the
// file is put in place when the batch is committed; `done` is told the result. Returns false
// when the file has already failed.
bool stageHeaderFile(files::WriteBatch& batch, const std::string& path,
                     const std::vector<std::string>& lines, const HeaderWriteOptions& options,
                     files::WriteBatch::Done done);

inline constexpr FieldSeen allFieldsWanted = [] {
    FieldSeen all{};
    all.fill(true);
    return all;
}();

// What the file would read as after writeHeaderFile(path, lines, {replaceBlock}).
struct ValuesAfter {
    FieldValues values;
    // Per field: the 1-based line, in the written file, of the entry its value comes from when
    // that entry lies below the new lines (an older entry still read); 0 otherwise.
    std::array<std::size_t, fieldCount> lineBelow{};
    // With expected values: per field, whether the value read equals the expected one.
    std::array<bool, fieldCount> same{};
    // errno of a failed read of the former text (the values are those read up to there), or 0.
    int readError = 0;
};

// Values a caller expects a file to read as, where they are (in the lines, ...).
using ExpectedValues = std::array<std::string_view, fieldCount>;

// Works out ValuesAfter without writing: the former text is read from `formerFd` (-1: no file
// yet) as a stream, so this needs no more memory than a scan. Only the values of the fields
// `wanted` marks are gathered (the others stay empty; lineBelow is found for all), so a caller
// that needs a few of them does not hold a long value of another a second time. With `expected`,
// each value read is also compared with the expected one as its bytes go by (ValuesAfter::same),
// wanted or not.
ValuesAfter valuesAfterHeader(const std::vector<std::string>& lines, int formerFd,
                              bool replaceBlock, const FieldSeen& wanted = allFieldsWanted,
                              const ExpectedValues* expected = nullptr);

// An entry of the leading header block whose value is never closed: the reader takes the rest of
// the text as its value.
struct UnclosedEntry {
    std::size_t line = 0; // 1-based, of the entry's key
    Field field = Field::Title;
};

// What writing `lines` above the former text would do, found in one read of it.
struct WritePreview {
    // The new text would be the former one, byte for byte.
    bool identical = false;
    // An entry of the leading block whose value is never closed. It would stay below the new
    // lines, its value swallowing the rest of the text.
    std::optional<UnclosedEntry> unclosed;
    // The first bytes of the former text, up to kPreviewStart of them.
    std::string start;
    // errno of a failed read of the former text, or 0.
    int readError = 0;
};
inline constexpr std::size_t kPreviewStart = 64 * 1024;

// Works out WritePreview from the former text at `formerFd` (read from its current offset), in
// bounded memory; it stops reading once nothing more can change the answer.
WritePreview previewHeaderWrite(const std::vector<std::string>& lines, int formerFd,
                                bool replaceBlock);

// The same transformation in memory (for previews and tests).
std::string putHeaderInFront(const std::vector<std::string>& lines, std::string_view former,
                             bool replaceBlock = false);

// How a text from the start of a line reads as one header entry in the written form: ';', '*',
// a key of the field table, a quote, the value, the same quote.
enum class EntryForm {
    Complete, // the closing quote is the last byte
    Open,     // no closing quote yet: the value goes on after a line break
    None,     // no entry, or text after the closing quote
};
EntryForm writtenEntryForm(std::string_view text);

} // namespace lhp::header
