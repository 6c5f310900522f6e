/*
 * Prints the command line's output: raw bytes to stdout, messages on stderr prefixed with the
 * tool's name, help footers of examples, and the failure list and counts at the end of a run.
 * printError flushes stdout before it writes to stderr. TerminalEvents passes a run's events to
 * the terminal and erases its progress bar before each line it prints, so that no message is
 * written over the bar.
 */
#include "cli/output.h"

#include "batch/translate.h"
#include "text/utf8.h"

#include <cstdio>

namespace lhp::cli {

void writeOut(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void printError(std::string_view message) {
    // Flushing stdout first keeps the order when stdout and stderr share a destination: preview
    // bytes still in the buffer come out before this message.
    std::fflush(stdout);
    const std::string line = "lirn-header: " + text::sanitizeUtf8(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int reportUsage(std::string_view message) {
    printError(message);
    return ExitUsage;
}

void addExamples(CLI::App& command, std::initializer_list<Example> examples) {
    std::string footer = std::string(_("Examples:")) + "\n";
    for (const Example& example : examples)
        footer += std::string("  ") + example.command + "\n      " + _(example.explanation) + "\n";
    command.footer(footer);
}

int reportSummary(const batch::RunSummary& summary) {
    if (summary.failures.empty())
        return ExitOk;
    const std::string failed = std::to_string(summary.failures.size());
    const std::string total = std::to_string(summary.files);
    std::string list =
        batch::format(summary.files == 1 ? _("%s of %s file failed:") : _("%s of %s files failed:"),
                      {failed, total});
    for (const std::string& message : summary.failures)
        list += "\n  " + message;
    printError(list);
    return ExitFileFailed;
}

void reportCounts(const batch::RunSummary& summary, bool dryRun) {
    using batch::format;
    // This line comes once for the whole run whenever at least one backup was made.
    if (summary.backups > 0)
        printError(_("backups: FILE.bak beside each file written"));
    const std::vector<std::string>& kept = summary.backupsKept;
    // One kept backup is named outright; with more, only the count and the first name show, e.g.
    // three kept gives "3 backups kept ... (first, ...)".
    if (kept.size() == 1)
        printError(format(_("backup %s kept as it was: it holds an earlier original"), {kept[0]}));
    else if (!kept.empty())
        printError(format(_("%s backups kept as they were: they hold earlier originals (%s, ...)"),
                          {std::to_string(kept.size()), kept[0]}));
    const std::string written = std::to_string(summary.written);
    const std::string unchanged = std::to_string(summary.unchanged);
    const std::string failed = std::to_string(summary.failures.size());
    printError(format(dryRun ? _("%s to write, %s unchanged, %s failed (dry run: nothing written)")
                             : _("%s written, %s unchanged, %s failed"),
                      {written, unchanged, failed}));
}

void TerminalEvents::starting(std::size_t done, const std::string& shown) {
    m_progress.update(done, shown);
}

void TerminalEvents::failed(const std::string& message) {
    // Failures and warnings erase the bar first so that they start on a clean line; a later
    // starting() can draw it again.
    m_progress.clear();
    printError(message);
}

void TerminalEvents::warned(const std::string& message) {
    m_progress.clear();
    printError(message);
}

void TerminalEvents::previewed(const std::string& lines) {
    m_progress.clear();
    writeOut(lines);
    // Flushed at once so that the preview is out before a later stderr line or a redraw of the
    // bar.
    std::fflush(stdout);
}

} // namespace lhp::cli
