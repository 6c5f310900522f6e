/*
 * Runs each file of `write` and `apply`: loadFileHeader reads the current values, then update
 * applies the edits and composes the new header lines. It then either prints a dry-run comparison
 * or stages the write in m_batch with a completion callback. Each failure goes through fail(),
 * which prints it at once and records it with the call number taken from m_calls. finish() commits
 * the batch, whose callbacks can still add failures, and then sorts the list by that number. The
 * progress bar is cleared before each printed line.
 */
#include "cli/update.h"

#include "cli/verbs.h"
#include "header/composer.h"
#include "header/header_writer.h"
#include "header/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace lhp::cli {

namespace {

// A value in double quotes for the dry-run lines: one line, '"' and '\' escaped.
std::string quoted(std::string_view cp932) {
    std::string out = "\"";
    // displayValue gives the value as one line; each '"' in it is preceded by a backslash, so a"b
    // shows as "a\"b".
    for (const char c : displayValue(cp932)) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

files::Result<header::FieldValues> loadFileHeader(const std::string& path, std::size_t bufferSize,
                                                  header::FileIdentity* identity) {
    header::DataFileValues read = header::readDataFile(path, bufferSize);
    // Anything short of a whole read is a failure, so a file is never edited from a cut-off
    // header; identity is set only on success.
    if (!read.status.whole())
        return Failed<files::FileError>{readFailure(path, read.status)};
    if (identity)
        *identity = read.status.identity;
    return std::move(read.values);
}

files::FileError readFailure(const std::string& path, const header::ReadStatus& status) {
    std::string what;
    // A read error names the byte offset where reading stopped; an osError of 0 without a read
    // error is reported as not a regular file; otherwise `what` stays empty and the OS error code
    // carries the reason.
    if (status.outcome == header::ReadOutcome::ReadError)
        what = "read error at byte " + std::to_string(status.errorOffset);
    else if (status.osError == 0)
        what = "not a regular file";
    return files::FileError{files::Failure::CannotOpen, path, status.osError, std::move(what)};
}

header::ValuesAfter valuesAfterWrite(const std::string& path, bool exists,
                                     const std::vector<std::string>& lines, bool replace) {
    // A file about to be created has nothing to open, so -1 is passed where a descriptor would go.
    if (!exists)
        return header::valuesAfterHeader(lines, -1, replace);
    const header::DataFile file(path);
    return header::valuesAfterHeader(lines, file.fd(), replace);
}

UpdateRun::UpdateRun(const UpdateOptions& options, std::size_t total)
    : m_options(options), m_total(total), m_progress(total, !options.quiet) {}

void UpdateRun::fail(std::size_t order, const std::string& message) {
    m_progress.clear();
    printError(message);
    m_failures.emplace_back(order, message);
}

void UpdateRun::addFailure(const std::string& message) {
    // A failure added by the caller takes the next call number, so it sorts among the files by
    // when it was added.
    fail(m_calls++, message);
}

bool UpdateRun::update(const std::string& path, const FieldEdits& edits) {
    const std::string shown = sanitizeUtf8(path);
    // The number is taken before anything can fail, so failures reported later, at a batch commit,
    // still sort into the order of the calls.
    const std::size_t order = m_calls++;
    // The bar shows the files finished before this one; m_done then counts this file whether it
    // succeeds or fails.
    m_progress.update(m_done, shown);
    ++m_done;

    header::FieldValues current{};
    bool exists = true;
    if (auto loaded = loadFileHeader(path)) {
        current = std::move(loaded).value();
    } else if (loaded.error().osError == ENOENT &&
               m_options.ifMissing == files::IfMissing::Create) {
        exists = false;
    } else {
        fail(order, loaded.error().messageWithReason());
        return false;
    }

    const std::vector<std::string> lines = header::composeHeaderLines(applyEdits(current, edits));

    if (m_options.dryRun) {
        // The comparison uses what reading the written file would give, not the edits, so an
        // emptied field that an older block below still holds shows its surviving value.
        const header::FieldValues after =
            valuesAfterWrite(path, exists, lines, m_options.replace).values;
        std::string report;
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (current[i] != after[i])
                report += "  " + std::string(info.name) + ": " + quoted(current[i]) + " -> " +
                          quoted(after[i]) + "\n";
        }
        // A second pass lists each edit whose readback differs from what was asked, e.g. wanted ""
        // but reads "x" from a lower block.
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (edits[i] && *edits[i] != after[i])
                report += "  " + std::string(info.name) + ": wanted " + quoted(*edits[i]) +
                          ", reads " + quoted(after[i]) + "\n";
        }
        std::string head = escapeLine(shown) + (exists ? "" : " (new file)");
        m_progress.clear();
        // A file without a differing field gets the single line "PATH: no field changes";
        // otherwise the path heads its indented field lines.
        writeOut(report.empty() ? head + ": no field changes\n" : head + "\n" + report);
        std::fflush(stdout);
        return true;
    }

    // A header without a line for a field leaves an older entry of it below the new lines to
    // be read: emptying a field that way does not empty it. Only an emptied field can read from
    // below (a set one has its line in the new block), so only then is the file read again.
    // Said once the file is written.
    std::vector<std::string> warnings;
    const bool clears = std::any_of(edits.begin(), edits.end(),
                                    [](const auto& edit) { return edit && edit->empty(); });
    if (exists && clears) {
        const header::ValuesAfter after = valuesAfterWrite(path, exists, lines, m_options.replace);
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            // A nonzero lineBelow is the line the value is read from below the new block; only
            // fields that were edited are warned about.
            if (edits[i] && after.lineBelow[i] != 0)
                warnings.push_back(
                    "warning: " + shown + ": " + std::string(info.name) + " still reads " +
                    quoted(after.values[i]) + " from line " + std::to_string(after.lineBelow[i]) +
                    (m_options.replace ? ", below the new header"
                                       : ", in the older header below the new one (--replace "
                                         "drops it)"));
        }
    }

    header::HeaderWriteOptions writeOptions;
    writeOptions.ifMissing = m_options.ifMissing;
    writeOptions.replaceBlock = m_options.replace;
    writeOptions.keepBackup = m_options.backup;
    writeOptions.preserveMtime = m_options.preserveMtime;
    // The callback runs when the batch puts the file in place, possibly during a later commit: a
    // failure is recorded under this file's call number, and the warnings are printed only once
    // the file is written.
    auto done = [this, order,
                 warnings = std::move(warnings)](const files::Result<files::WriteReport>& written) {
        if (!written) {
            fail(order, written.error().messageWithReason());
            return;
        }
        for (const std::string& warning : warnings) {
            m_progress.clear();
            printError(warning);
        }
    };
    // A false result means staging failed; a file that fails later, when it is put in place,
    // reaches `done` instead.
    return header::stageHeaderFile(m_batch, path, lines, writeOptions, std::move(done));
}

int UpdateRun::finish() {
    // The commit comes first because its callbacks can still call fail(); the bar is cleared after
    // them, before the list.
    m_batch.commit();
    m_progress.clear();
    if (m_failures.empty())
        return ExitOk;
    // Failures met when a batch was committed came after those of later files.
    std::stable_sort(m_failures.begin(), m_failures.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The total is the one given to the constructor; a total of 1 gives "1 of 1 file failed:", any
    // other "files".
    std::string list = std::to_string(m_failures.size()) + " of " + std::to_string(m_total) +
                       (m_total == 1 ? " file" : " files") + " failed:";
    for (const auto& [order, message] : m_failures)
        list += "\n  " + message;
    printError(list);
    return ExitFileFailed;
}

} // namespace lhp::cli
