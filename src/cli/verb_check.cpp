// check: what in each file's header will surprise its reader, line by line.

#include "batch/header_file.h"
#include "batch/rewrite_run.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "files/recovery.h"
#include "header/checker.h"
#include "text/utf8.h"

#include <memory>

namespace lhp::cli {

namespace {

using header::Finding;

// "FILE:LINE: message"
std::string textLine(const std::string& shownPath, const Finding& finding) {
    return shownPath + ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
}

// {"line": 3, "kind": "...", "field": "Title", "message": "..."}
std::string jsonFinding(const Finding& finding) {
    // Kind, field name and message all pass through jsonString for quoting; a finding that names
    // no field gets a JSON null.
    std::string out = "{\"line\": " + std::to_string(finding.line);
    out += ", \"kind\": " + batch::jsonString(header::kindName(finding.kind));
    out += ", \"field\": ";
    out += finding.field ? batch::jsonString(header::info(*finding.field).name) : "null";
    return out + ", \"message\": " + batch::jsonString(finding.message) + "}";
}

struct CheckOptions {
    bool json = false;
    bool quiet = false;
    bool namesOnly = false; // -l: only the names of files with findings
    WalkOptions walk;
    std::vector<std::string> files;
};

// Exit codes as grep has them: 0 nothing found, 1 findings, 2 a file that could not be read
// (whatever the others held).
int runCheck(const CheckOptions& options) {
    // Operands that could not be expanded count as run failures, not as findings.
    const batch::DataFiles named = expandPaths(options.walk, options.files);
    const std::size_t total = named.files.size();
    TerminalEvents events(total, !options.quiet);
    // The run keeps the failures and lists them at the end.
    batch::RewriteRun run({}, total + named.failures.size(), events);
    for (const std::string& message : named.failures)
        run.addFailure(message);
    bool found = false;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& path = named.files[i];
        const std::string shown = batch::shownPath(path);
        events.starting(i, shown);
        // The path is made valid UTF-8 before it is quoted, since JSON output must be UTF-8; the
        // text form uses the shown path instead.
        const std::string jsonPath = batch::jsonString(text::sanitizeUtf8(path));
        // Findings are written as they are made: a file may hold any number of them.
        // JSON: {"file": "...", "findings": [FINDING, ...]}
        std::size_t count = 0;
        // checkDataFile calls this once per finding. The first finding of a file clears the
        // progress line and, in JSON, opens the file's object; later ones are preceded by ", ".
        // With -l only the first finding writes anything (the name), but count still grows.
        const auto report = [&](const Finding& finding) {
            if (count == 0)
                events.clear();
            if (options.namesOnly) {
                if (count == 0)
                    writeOut(shown + "\n");
            } else if (options.json) {
                writeOut((count == 0 ? "{\"file\": " + jsonPath + ", \"findings\": ["
                                     : std::string(", ")) +
                         jsonFinding(finding));
            } else {
                writeOut(textLine(shown, finding));
            }
            ++count;
        };
        // recoverInterrupted runs on each path before it is checked: an error skips the file as a
        // failure, and a non-empty message it returns is shown as a warning.
        const auto mended = files::recoverInterrupted(path);
        if (!mended) {
            run.addFailure(batch::describe(mended.error()));
            continue;
        }
        if (!mended->empty())
            events.warned(*mended);
        const header::ReadStatus status = header::checkDataFile(path, report);
        // Closes the file's JSON object, or writes one with an empty findings array when nothing
        // was found. A file that could not be opened and gave no findings gets no object at all.
        if (options.json && (count > 0 || status.outcome != header::ReadOutcome::CannotOpen)) {
            events.clear();
            writeOut(count == 0 ? "{\"file\": " + jsonPath + ", \"findings\": []}\n"
                                : std::string("]}\n"));
        }
        // found stays true once any file has had a finding.
        found = found || count > 0;
        // A header that was not read whole is a failure even when findings were already reported
        // for it.
        if (!status.whole())
            run.addFailure(batch::describe(batch::readFailure(path, status)));
    }
    events.clear();
    // To give the grep-style codes above, any run failure returns ExitUsage whatever was found,
    // and findings alone return ExitFileFailed.
    if (reportSummary(run.finish()) != ExitOk)
        return ExitUsage;
    return found ? ExitFileFailed : ExitOk;
}

} // namespace

Verb addCheckVerb(CLI::App& app, const GlobalOptions&) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check",
        _("Reports what will surprise a user of the header: fields named twice, keys without a "
          "quote on their line, values never closed, values closed on a later line that swallow "
          "the entries between, values holding both quotes, lines that look like entries but "
          "are not, a byte 0x1A before the end, and files that are no code page 932 text (a "
          "UTF-8 or UTF-16 byte-order mark, or UTF-8 text, judged on the first 64 KiB). Exit 0 "
          "when nothing is found, 1 when something is, 2 on bad usage or when a file could not "
          "be read."));
    // The pointer to this option is kept so that -l can exclude it; disable_flag_override refuses
    // a value given with the flag.
    CLI::Option* json = command->add_flag("--json", options->json, _("one JSON object per file"))
                            ->disable_flag_override();
    // -l and --json exclude each other, because -l writes bare names that would break the JSON
    // lines.
    command
        ->add_flag("-l,--files-with-findings", options->namesOnly,
                   _("print only the names of files with findings, one a line"))
        ->disable_flag_override()
        ->excludes(json);
    addFlag(*command, "--quiet", options->quiet, _("no progress bar"));
    addWalkOptions(*command, options->walk);
    addOperands(*command, "PATH", options->files, _("data files and folders"));
    addExamples(*command,
                {{"lirn-header check *.lir",
                  N_("reports what looks wrong in each header; exit status 1 when anything does")},
                 {"lirn-header check -r -l songs",
                  N_("the names of the files under the folder songs that have findings")},
                 {"lirn-header check --json songs/*.lir",
                  N_("the findings as JSON, one object per file")}});
    return {command, [options] { return runCheck(*options); }};
}

} // namespace lhp::cli
