#include "cli/update.h"

#include "cli/verbs.h"
#include "header/composer.h"
#include "header/header_writer.h"
#include "header/scanner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace lhp::cli {

namespace {

// A value in double quotes for the dry-run lines: one line, '"' and '\' escaped.
std::string quoted(std::string_view cp932) {
    std::string out = "\"";
    for (const char c : displayValue(cp932)) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

files::Result<header::FieldValues> loadFileHeader(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return files::fail(files::Failure::CannotOpen, path, errno);
    if (S_ISDIR(status.st_mode))
        return files::fail(files::Failure::CannotOpen, path, EISDIR);
    bool opened = false;
    errno = 0;
    header::FieldValues values = header::loadHeaderValues(path, &opened);
    if (!opened)
        return files::fail(files::Failure::CannotOpen, path, errno != 0 ? errno : EACCES);
    return values;
}

header::FieldValues valuesAfterWrite(const std::string& path, bool exists,
                                     const std::vector<std::string>& lines, bool replace) {
    // The whole former text is held in memory here; only a dry run asks for this.
    std::string former;
    if (exists) {
        if (auto text = files::readWholeFile(path))
            former = std::move(text).value();
    }
    return header::scanValues(header::putHeaderInFront(lines, former, replace));
}

UpdateRun::UpdateRun(const UpdateOptions& options, std::size_t total)
    : m_options(options), m_total(total), m_progress(total, !options.quiet) {}

bool UpdateRun::fail(const std::string& message) {
    m_progress.clear();
    printError(message);
    m_failures.push_back(message);
    return false;
}

void UpdateRun::addFailure(const std::string& message) {
    fail(message);
}

bool UpdateRun::update(const std::string& path, const FieldEdits& edits) {
    const std::string shown = sanitizeUtf8(path);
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
        return fail(loaded.error().messageWithReason());
    }

    const std::vector<std::string> lines = header::composeHeaderLines(applyEdits(current, edits));

    if (m_options.dryRun) {
        const header::FieldValues after = valuesAfterWrite(path, exists, lines, m_options.replace);
        std::string report;
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (current[i] != after[i])
                report += "  " + std::string(info.name) + ": " + quoted(current[i]) + " -> " +
                          quoted(after[i]) + "\n";
        }
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (edits[i] && *edits[i] != after[i])
                report += "  " + std::string(info.name) + ": wanted " + quoted(*edits[i]) +
                          ", reads " + quoted(after[i]) + "\n";
        }
        std::string head = escapeLine(shown) + (exists ? "" : " (new file)");
        m_progress.clear();
        writeOut(report.empty() ? head + ": no field changes\n" : head + "\n" + report);
        std::fflush(stdout);
        return true;
    }

    header::HeaderWriteOptions writeOptions;
    writeOptions.ifMissing = m_options.ifMissing;
    writeOptions.replaceBlock = m_options.replace;
    writeOptions.keepBackup = m_options.backup;
    writeOptions.preserveMtime = m_options.preserveMtime;
    if (auto written = header::writeHeaderFile(path, lines, writeOptions); !written)
        return fail(written.error().messageWithReason());

    // Stacked above the old block, a header without a line for a field leaves the old entry to
    // be read: emptying a field that way does not empty it.
    if (!m_options.replace) {
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (edits[i] && edits[i]->empty() && !current[i].empty()) {
                m_progress.clear();
                printError("warning: " + shown + ": " + std::string(info.name) + " still reads " +
                           quoted(current[i]) +
                           " from the older header below the new one (--replace drops it)");
            }
        }
    }
    return true;
}

int UpdateRun::finish() {
    m_progress.clear();
    if (m_failures.empty())
        return ExitOk;
    std::string list = std::to_string(m_failures.size()) + " of " + std::to_string(m_total) +
                       (m_total == 1 ? " file" : " files") + " failed:";
    for (const std::string& message : m_failures)
        list += "\n  " + message;
    printError(list);
    return ExitFileFailed;
}

} // namespace lhp::cli
