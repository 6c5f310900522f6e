#pragma once
// What lirn-header prints: output on stdout as bytes, messages on stderr with the tool's name,
// the events of a rewrite run, and the list of failures at the end of a run.

#include "batch/rewrite_run.h"
#include "cli/progress.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lhp::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFileFailed = 1, // a file could not be read or written (others were still processed),
                        // or `check` found something
    ExitUsage = 2, // bad usage, unknown field, value code page 932 cannot hold: nothing touched
};

// Bytes to stdout exactly as given (no newline translation, no encoding).
void writeOut(std::string_view bytes);
// "lirn-header: " + message + "\n" on stderr; invalid UTF-8 in `message` shows as U+FFFD.
void printError(std::string_view message);
// printError(message) and ExitUsage.
int reportUsage(std::string_view message);

// A command line of an example and what it does (a message, translated where it is shown).
struct Example {
    const char* command;
    const char* explanation;
};
// "Examples:" and each example, the command indented and its explanation below it, as the
// footer of a verb's help.
void addExamples(CLI::App& command, std::initializer_list<Example> examples);

// "lirn-header: N of M files failed:" and the failures, one a line, when there are any.
// Returns ExitFileFailed when anything failed, else ExitOk.
int reportSummary(const batch::RunSummary& summary);

// At the end of `write` and `apply`, on stderr: where the backups went (and the older ones kept),
// then "N written, M unchanged, K failed" (a dry run: "N to write, ...").
void reportCounts(const batch::RunSummary& summary, bool dryRun);

// A run's events on the terminal: previews on stdout, failures and warnings on stderr, and a
// progress bar on stderr when the run is long and stderr is a terminal (see Progress).
class TerminalEvents : public batch::RunEvents {
public:
    TerminalEvents(std::size_t total, bool showProgress) : m_progress(total, showProgress) {}

    void starting(std::size_t done, const std::string& shown) override;
    void failed(const std::string& message) override;
    void warned(const std::string& message) override;
    void previewed(const std::string& lines) override;
    // Erases the progress bar before other output.
    void clear() { m_progress.clear(); }

private:
    Progress m_progress;
};

} // namespace lhp::cli
