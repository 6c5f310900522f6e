#include "batch/rewrite_run.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "files/safe_writer.h"
#include "header/composer.h"
#include "header/header_writer.h"

#include "batch/restore.h"
#include "header/data_file.h"
#include "header/foreign_text.h"
#include "header/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

namespace lhp::batch {

namespace {

// A value in double quotes for the preview lines: one line, '"' and '\' escaped. Appended to
// `buffer` in pieces, with `drain` as streamDisplayValue calls it, so that a long value is never
// held twice.
void appendQuoted(std::string& buffer, std::string_view cp932,
                  const std::function<void(std::string&)>& drain) {
    buffer += '"';
    streamDisplayUtf8(
        buffer, cp932,
        [](std::string& out, std::string_view utf8) {
            for (const char c : escapeLine(utf8)) {
                if (c == '"')
                    out += '\\';
                out += c;
            }
        },
        drain);
    buffer += '"';
}

std::string quoted(std::string_view cp932) {
    std::string out;
    appendQuoted(out, cp932, [](std::string&) {});
    return out;
}

// One line of a dry run's preview: "  ", `pattern` (translated) filled with the field's name and
// two values, each as appendQuoted() shows it, then a line break; appended as appendQuoted() does.
void appendPreviewLine(std::string& buffer, const char* pattern, std::string_view name,
                       std::string_view first, std::string_view second,
                       const std::function<void(std::string&)>& drain) {
    // The values' places in the filled pattern, marked by a NUL (no pattern or name holds one)
    // and their number: a translation may put them in another order.
    const std::string shape = format(pattern, {name,
                                               std::string_view("\0"
                                                                "1",
                                                                2),
                                               std::string_view("\0"
                                                                "2",
                                                                2)});
    buffer += "  ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '\0' && i + 1 < shape.size())
            appendQuoted(buffer, shape[++i] == '1' ? first : second, drain);
        else
            buffer += shape[i];
    }
    buffer += '\n';
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the real run could not write the file at `path`, or 0: a file the user may not write, or
// a missing file whose folder is missing or not writable.
int whyNotWritable(const std::string& path, bool exists) {
    if (exists)
        return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    const std::string folder = folderOf(path);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The values the file at `path` would read as once `lines` are written above its former text,
// and where a value would still come from below them.
header::ValuesAfter valuesAfterWrite(const std::string& path, bool exists,
                                     const std::vector<std::string>& lines, bool replace,
                                     const header::FieldSeen& wanted = header::allFieldsWanted,
                                     const header::ExpectedValues* expected = nullptr) {
    if (!exists)
        return header::valuesAfterHeader(lines, -1, replace, wanted, expected);
    const header::DataFile file(path);
    return header::valuesAfterHeader(lines, file.fd(), replace, wanted, expected);
}

// WritePreview of writing `lines` over the file at `path`, which must still be the file read
// (`identity`).
files::Result<header::WritePreview> previewWrite(const std::string& path,
                                                 const files::FileIdentity& identity,
                                                 const std::vector<std::string>& lines,
                                                 bool replace) {
    const header::DataFile file(path);
    if (!file.isOpen())
        return Failed{readFailure(path, file.status())};
    if (!(file.status().identity == identity))
        return files::fail(files::Failure::Changed, path, 0, "it changed while it was read");
    header::WritePreview preview = header::previewHeaderWrite(lines, file.fd(), replace);
    if (preview.readError != 0)
        return files::fail(files::Failure::CannotOpen, path, preview.readError);
    return preview;
}

// Why a file must not be written without --force, for people, or "": a value of its leading
// block never closed, text that is not code page 932.
std::string refusalOf(const std::string& shown, const header::WritePreview& preview) {
    const auto lineAt = [&preview](std::size_t offset) {
        header::LineCounter lines;
        for (const char c : std::string_view(preview.start).substr(0, offset))
            lines.take(c);
        return std::to_string(lines.line());
    };
    const auto foreign =
        header::looksNotCp932(preview.start, preview.start.size() < header::kPreviewStart);
    if (foreign) {
        switch (foreign->encoding) {
        case header::ForeignEncoding::Utf8Bom:
            return format(_("%s: line 1: the file starts with a UTF-8 byte-order mark and does "
                            "not look like code page 932 text; not written (see lirn-header "
                            "check; --force writes it anyway)"),
                          {shown});
        case header::ForeignEncoding::Utf16Bom:
            return format(_("%s: line 1: the file starts with a UTF-16 byte-order mark and does "
                            "not look like code page 932 text; not written (see lirn-header "
                            "check; --force writes it anyway)"),
                          {shown});
        case header::ForeignEncoding::Utf8Text:
            return format(_("%s: line %s: the text is UTF-8 and does not look like code page 932 "
                            "text; not written (see lirn-header check; --force writes it "
                            "anyway)"),
                          {shown, lineAt(foreign->offset)});
        }
    }
    if (preview.unclosed)
        return format(_("%s: line %s: the value of %s is never closed and runs to the end of the "
                        "file; not written (see lirn-header check; --force writes it anyway)"),
                      {shown, std::to_string(preview.unclosed->line),
                       header::info(preview.unclosed->field).name});
    return {};
}

} // namespace

RewriteRun::RewriteRun(const RewriteOptions& options, std::size_t files, RunEvents& events)
    : m_options(options), m_files(files), m_events(events) {}

void RewriteRun::fail(std::size_t order, const std::string& message) {
    m_events.failed(message);
    m_failures.emplace_back(order, message);
}

void RewriteRun::addFailure(const std::string& message) {
    fail(m_calls++, message);
}

bool RewriteRun::update(const std::string& path, const FieldEdits& edits,
                        const FieldEdits& ifEmpty) {
    const std::string shown = shownPath(path);
    const std::size_t order = m_calls++;
    m_events.starting(m_done, shown);
    ++m_done;

    header::FieldValues current{};
    bool exists = true;
    // The same file again (another name, a link) is written once. Known before reading, since
    // this run already holds the lock of a file it has staged.
    if (const auto known = files::identityOf(path);
        known && m_seen.count({known->device, known->inode}) != 0)
        return true;
    files::FileIdentity identity;
    const Notice notice = [this](const std::string& message) { m_events.warned(message); };
    if (auto loaded = loadHeader(path, notice, &identity)) {
        current = std::move(loaded).value();
        m_seen.emplace(identity.device, identity.inode);
    } else if (loaded.error().osError == ENOENT &&
               m_options.ifMissing == files::IfMissing::Create) {
        exists = false;
        if (!m_created.insert(path).second)
            return true;
    } else {
        std::string message = describe(loaded.error());
        if (loaded.error().osError == ENOENT && m_options.offerCreate)
            message = format(_("%s (--create makes a new file)"), {message});
        fail(order, message);
        return false;
    }

    const FieldEdits fileEdits = withEditsWhereEmpty(edits, ifEmpty, current);
    // Each value moves into its line rather than being copied, however long; the values the
    // edits replace are kept aside for a dry run to show.
    header::FieldValues replaced;
    for (std::size_t i = 0; i < header::fieldCount; ++i)
        if (fileEdits[i])
            replaced[i] = std::move(current[i]);
    header::FieldValues next = applyEdits(std::move(current), fileEdits);
    std::array<std::size_t, header::fieldCount> sizes{};
    for (std::size_t i = 0; i < header::fieldCount; ++i)
        sizes[i] = next[i].size();
    const std::vector<std::string> lines = header::composeHeaderLines(std::move(next));

    bool unchanged = false;
    if (exists) {
        const auto preview = previewWrite(path, identity, lines, m_options.replace);
        if (!preview) {
            fail(order, describe(preview.error()));
            return false;
        }
        if (!m_options.force) {
            if (const std::string refusal = refusalOf(shown, *preview); !refusal.empty()) {
                fail(order, refusal);
                return false;
            }
        }
        unchanged = preview->identical;
    }

    if (m_options.dryRun) {
        if (const int error = whyNotWritable(path, exists); error != 0) {
            fail(order, describe(files::FileError{files::Failure::CannotCreate, path, error, {}}));
            return false;
        }
        // The values now and as written, where they are: a value no edit replaces is in its line
        // (composed in field order, its value last but for the closing quote).
        header::ExpectedValues now{};
        header::ExpectedValues written{};
        std::size_t line = 0;
        for (std::size_t i = 0; i < header::fieldCount; ++i) {
            if (sizes[i] > 0) {
                const std::string_view text = lines[line++];
                written[i] = text.substr(text.size() - 1 - sizes[i], sizes[i]);
            }
            now[i] = fileEdits[i] ? std::string_view(replaced[i]) : written[i];
        }
        // The file read back is compared with them as it goes by; only a value that reads
        // otherwise is gathered, in a second reading.
        const header::ValuesAfter check =
            valuesAfterWrite(path, exists, lines, m_options.replace, header::FieldSeen{}, &written);
        header::FieldSeen differs{};
        for (std::size_t i = 0; i < header::fieldCount; ++i)
            differs[i] = !check.same[i];
        // A value that reads otherwise most often still reads as it does now (a field emptied
        // while an older entry of it stays below): that is found as the bytes go by too, so
        // that a long value is not held twice. Only the rest is gathered.
        header::FieldSeen asNow{};
        header::FieldSeen gathered{};
        header::FieldValues readOtherwise;
        if (std::find(differs.begin(), differs.end(), true) != differs.end()) {
            const header::ValuesAfter checkNow =
                valuesAfterWrite(path, exists, lines, m_options.replace, header::FieldSeen{}, &now);
            for (std::size_t i = 0; i < header::fieldCount; ++i) {
                asNow[i] = differs[i] && checkNow.same[i];
                gathered[i] = differs[i] && !asNow[i];
            }
            if (std::find(gathered.begin(), gathered.end(), true) != gathered.end())
                readOtherwise =
                    valuesAfterWrite(path, exists, lines, m_options.replace, gathered).values;
        }
        const auto after = [&](std::size_t i) -> std::string_view {
            return gathered[i] ? std::string_view(readOtherwise[i])
                   : asNow[i]  ? now[i]
                               : written[i];
        };
        bool changes = false;
        for (std::size_t i = 0; i < header::fieldCount; ++i)
            changes = changes || now[i] != after(i) || (fileEdits[i] && *fileEdits[i] != after(i));
        const std::string head = exists ? shown : format(_("%s (new file)"), {shown});
        if (!changes) {
            m_events.previewed(format(_("%s: no field changes"), {head}) + "\n");
        } else {
            std::string report = head + "\n";
            const auto drain = [this](std::string& piece) {
                m_events.previewed(piece);
                piece.clear();
            };
            for (const header::FieldInfo& info : header::fieldTable()) {
                const std::size_t i = header::index(info.field);
                if (now[i] != after(i))
                    appendPreviewLine(report, _("%s: %s -> %s"), info.name, now[i], after(i),
                                      drain);
            }
            for (const header::FieldInfo& info : header::fieldTable()) {
                const std::size_t i = header::index(info.field);
                if (fileEdits[i] && *fileEdits[i] != after(i))
                    appendPreviewLine(report, _("%s: wanted %s, reads %s"), info.name,
                                      *fileEdits[i], after(i), drain);
            }
            m_events.previewed(report);
        }
        ++(unchanged ? m_unchanged : m_written);
        return true;
    }
    if (unchanged) {
        ++m_unchanged;
        return true;
    }

    // A header without a line for a field leaves an older entry of it below the new lines to
    // be read: emptying a field that way does not empty it. Only an emptied field can read from
    // below (a set one has its line in the new block), so only then is the file read again.
    // Said once the file is written.
    std::vector<std::string> warnings;
    header::FieldSeen cleared{};
    for (std::size_t i = 0; i < header::fieldCount; ++i)
        cleared[i] = fileEdits[i] && fileEdits[i]->empty();
    const bool clears = std::find(cleared.begin(), cleared.end(), true) != cleared.end();
    if (exists && clears) {
        // Only the cleared fields' values are wanted: a long value of another is not read again.
        const header::ValuesAfter after =
            valuesAfterWrite(path, exists, lines, m_options.replace, cleared);
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (!fileEdits[i] || after.lineBelow[i] == 0)
                continue;
            const std::string line = std::to_string(after.lineBelow[i]);
            warnings.push_back(
                m_options.replace
                    ? format(_("warning: %s: %s still reads %s from line %s, below the new header"),
                             {shown, info.name, quoted(after.values[i]), line})
                    : format(_("warning: %s: %s still reads %s from line %s, in the older header "
                               "below the new one (without --stack it is dropped)"),
                             {shown, info.name, quoted(after.values[i]), line}));
        }
    }

    header::HeaderWriteOptions writeOptions;
    writeOptions.ifMissing = m_options.ifMissing;
    writeOptions.replaceBlock = m_options.replace;
    writeOptions.preserveMtime = m_options.preserveMtime;
    bool backup = false;
    if (m_options.backup && exists) {
        // The first original is the one worth keeping: a backup from an earlier run stays.
        const std::string backupPath = backupPathFor(path);
        struct stat status {};
        if (::lstat(backupPath.c_str(), &status) == 0)
            m_backupsKept.push_back(shownPath(backupPath));
        else
            backup = true;
    }
    writeOptions.keepBackup = backup;
    // The file must still be the one just read: an edit made by anyone in between is not lost.
    if (exists)
        writeOptions.expected = identity;
    auto done = [this, order, backup,
                 warnings = std::move(warnings)](const files::Result<files::WriteReport>& written) {
        if (!written) {
            fail(order, describe(written.error()));
            return;
        }
        ++m_written;
        m_backups += backup ? 1 : 0;
        for (const std::string& warning : warnings)
            m_events.warned(warning);
    };
    return header::stageHeaderFile(m_batch, path, lines, writeOptions, std::move(done));
}

RunSummary RewriteRun::finish() {
    m_batch.commit();
    // Failures met when a batch was committed came after those of later files.
    std::stable_sort(m_failures.begin(), m_failures.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    RunSummary summary;
    summary.files = m_files;
    summary.written = m_written;
    summary.unchanged = m_unchanged;
    summary.backups = m_backups;
    summary.backupsKept = std::move(m_backupsKept);
    for (auto& [order, message] : m_failures)
        summary.failures.push_back(std::move(message));
    m_failures.clear();
    return summary;
}

} // namespace lhp::batch
