// check: what in each file's header will surprise its reader, line by line.

#include "cli/common.h"
#include "cli/header_check.h"
#include "cli/progress.h"
#include "cli/update.h"
#include "cli/verbs.h"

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
    std::string out = "{\"file\": " + jsonString(shownPath) + ", \"findings\": [";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i];
        out += i == 0 ? "{" : ", {";
        out += "\"line\": " + std::to_string(finding.line);
        out += ", \"kind\": " + jsonString(kindName(finding.kind));
        out += ", \"field\": ";
        out += finding.field ? jsonString(header::info(*finding.field).name) : "null";
        out += ", \"message\": " + jsonString(finding.message) + "}";
    }
    return out + "]}\n";
}

} // namespace

int runCheck(const QStringList& args, const GlobalOptions&) {
    const auto parsed = parseArgs("check", args, {{"--json"}, {"--quiet"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (parsed->operands.isEmpty())
        return reportUsage({"check: no FILE given (see lirn-header --help)"});
    const bool json = parsed->has("--json");

    const QStringList& operands = parsed->operands;
    const auto total = static_cast<std::size_t>(operands.size());
    UpdateOptions runOptions;
    runOptions.quiet = true;
    UpdateRun run(runOptions, total); // keeps the failures and lists them at the end
    Progress progress(total, !parsed->has("--quiet"));
    bool found = false;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string path = bytesFromArg(operands[static_cast<qsizetype>(i)]);
        const std::string shown = sanitizeUtf8(path);
        progress.update(i, shown);
        const FileCheck checked = checkHeaderFile(path);
        if (!checked.opened) {
            progress.clear();
            run.addFailure(files::FileError{files::Failure::CannotOpen, path, checked.osError, {}}
                               .messageWithReason());
            continue;
        }
        found = found || !checked.findings.empty();
        if (json || !checked.findings.empty()) {
            progress.clear();
            writeOut(json ? jsonReport(shown, checked.findings)
                          : textReport(shown, checked.findings));
        }
    }
    progress.clear();
    const int status = run.finish();
    return found ? ExitFileFailed : status;
}

} // namespace lhp::cli
