// check: what in each file's header will surprise its reader, line by line.

#include "batch/header_file.h"
#include "batch/rewrite_run.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/header_check.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "text/utf8.h"

#include <memory>

namespace lhp::cli {

namespace {

// "FILE:LINE: message" lines.
std::string textReport(const std::string& shownPath, const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& finding : findings)
        out += shownPath + ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
    return out;
}

// {"file": "...", "findings": [{"line": 3, "kind": "...", "field": "Title", "message": "..."}]}
std::string jsonReport(const std::string& shownPath, const std::vector<Finding>& findings) {
    std::string out = "{\"file\": " + batch::jsonString(shownPath) + ", \"findings\": [";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i];
        out += i == 0 ? "{" : ", {";
        out += "\"line\": " + std::to_string(finding.line);
        out += ", \"kind\": " + batch::jsonString(kindName(finding.kind));
        out += ", \"field\": ";
        out += finding.field ? batch::jsonString(header::info(*finding.field).name) : "null";
        out += ", \"message\": " + batch::jsonString(finding.message) + "}";
    }
    return out + "]}\n";
}

struct CheckOptions {
    bool json = false;
    bool quiet = false;
    std::vector<std::string> files;
};

int runCheck(const CheckOptions& options) {
    const std::size_t total = options.files.size();
    TerminalEvents events(total, !options.quiet);
    batch::RewriteRun run({}, total, events); // keeps the failures and lists them at the end
    bool found = false;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& path = options.files[i];
        const std::string shown = batch::shownPath(path);
        events.starting(i, shown);
        const FileCheck checked = checkHeaderFile(path);
        if (!checked.opened) {
            run.addFailure(batch::describe(
                files::FileError{files::Failure::CannotOpen, path, checked.osError, {}}));
            continue;
        }
        found = found || !checked.findings.empty();
        if (options.json || !checked.findings.empty()) {
            events.clear();
            writeOut(options.json ? jsonReport(text::sanitizeUtf8(path), checked.findings)
                                  : textReport(shown, checked.findings));
        }
    }
    events.clear();
    const int status = reportSummary(run.finish());
    return found ? ExitFileFailed : status;
}

} // namespace

Verb addCheckVerb(CLI::App& app, const GlobalOptions&) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check", _("Reports what will surprise a user of the header: fields named twice, keys "
                   "without a quote on their line, values never closed, values holding both "
                   "quotes, lines that look like entries but are not, a byte 0x1A before the "
                   "end. Exit 1 when anything is found."));
    addFlag(*command, "--json", options->json, _("one JSON object per file"));
    addFlag(*command, "--quiet", options->quiet, _("no progress bar"));
    addOperands(*command, "FILE", options->files, _("data files"));
    return {command, [options] { return runCheck(*options); }};
}

} // namespace lhp::cli
