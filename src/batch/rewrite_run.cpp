#include "batch/rewrite_run.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "header/composer.h"
#include "header/header_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lhp::batch {

namespace {

// A value in double quotes for the preview lines: one line, '"' and '\' escaped.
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

// The values the file at `path` would read as once `lines` are written above its former text.
header::FieldValues valuesAfterWrite(const std::string& path, bool exists,
                                     const std::vector<std::string>& lines, bool replace) {
    const int fd = exists ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    header::FieldValues values = header::valuesAfterHeader(lines, fd, replace);
    if (fd >= 0)
        ::close(fd);
    return values;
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

bool RewriteRun::update(const std::string& path, const FieldEdits& edits) {
    const std::string shown = shownPath(path);
    const std::size_t order = m_calls++;
    m_events.starting(m_done, shown);
    ++m_done;

    header::FieldValues current{};
    bool exists = true;
    struct stat status {};
    if (auto loaded = loadHeader(path, &status)) {
        current = std::move(loaded).value();
        if (!m_seen.emplace(status.st_dev, status.st_ino).second)
            return true; // the same file again (another name, a link): written once
    } else if (loaded.error().osError == ENOENT &&
               m_options.ifMissing == files::IfMissing::Create) {
        exists = false;
        if (!m_created.insert(path).second)
            return true;
    } else {
        fail(order, describe(loaded.error()));
        return false;
    }

    const std::vector<std::string> lines = header::composeHeaderLines(applyEdits(current, edits));

    if (m_options.dryRun) {
        if (const int error = whyNotWritable(path, exists); error != 0) {
            fail(order, describe(files::FileError{files::Failure::CannotCreate, path, error, {}}));
            return false;
        }
        const header::FieldValues after = valuesAfterWrite(path, exists, lines, m_options.replace);
        std::string report;
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (current[i] != after[i])
                report +=
                    "  " +
                    format(_("%s: %s -> %s"), {info.name, quoted(current[i]), quoted(after[i])}) +
                    "\n";
        }
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (edits[i] && *edits[i] != after[i])
                report += "  " +
                          format(_("%s: wanted %s, reads %s"),
                                 {info.name, quoted(*edits[i]), quoted(after[i])}) +
                          "\n";
        }
        const std::string head = exists ? shown : format(_("%s (new file)"), {shown});
        m_events.previewed(report.empty() ? format(_("%s: no field changes"), {head}) + "\n"
                                          : head + "\n" + report);
        return true;
    }

    // Stacked above the old block, a header without a line for a field leaves the old entry to
    // be read: emptying a field that way does not empty it. Said once the file is written.
    std::vector<std::string> warnings;
    if (!m_options.replace) {
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::size_t i = header::index(info.field);
            if (edits[i] && edits[i]->empty() && !current[i].empty())
                warnings.push_back(format(_("warning: %s: %s still reads %s from the older header "
                                            "below the new one (--replace drops it)"),
                                          {shown, info.name, quoted(current[i])}));
        }
    }

    header::HeaderWriteOptions writeOptions;
    writeOptions.ifMissing = m_options.ifMissing;
    writeOptions.replaceBlock = m_options.replace;
    writeOptions.keepBackup = m_options.backup;
    writeOptions.preserveMtime = m_options.preserveMtime;
    auto done = [this, order,
                 warnings = std::move(warnings)](const files::Result<files::WriteReport>& written) {
        if (!written) {
            fail(order, describe(written.error()));
            return;
        }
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
    for (auto& [order, message] : m_failures)
        summary.failures.push_back(std::move(message));
    m_failures.clear();
    return summary;
}

} // namespace lhp::batch
