// check: what in each file's header will surprise its reader, line by line.

#include "cli/common.h"
#include "cli/progress.h"
#include "cli/update.h"
#include "cli/verbs.h"
#include "header/checker.h"

namespace lhp::cli {

namespace {

using header::Finding;

// "FILE:LINE: message"
std::string textLine(const std::string& shownPath, const Finding& finding) {
    return shownPath + ":" + std::to_string(finding.line) + ": " + finding.message + "\n";
}

// {"line": 3, "kind": "...", "field": "Title", "message": "..."}
std::string jsonFinding(const Finding& finding) {
    std::string out = "{\"line\": " + std::to_string(finding.line);
    out += ", \"kind\": " + jsonString(header::kindName(finding.kind));
    out += ", \"field\": ";
    out += finding.field ? jsonString(header::info(*finding.field).name) : "null";
    return out + ", \"message\": " + jsonString(finding.message) + "}";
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
        // Findings are written as they are made: a file may hold any number of them.
        // JSON: {"file": "...", "findings": [FINDING, ...]}
        std::size_t count = 0;
        const auto report = [&](const Finding& finding) {
            if (count == 0)
                progress.clear();
            std::string out;
            if (json)
                out =
                    (count == 0 ? "{\"file\": " + jsonString(shown) + ", \"findings\": [" : ", ") +
                    jsonFinding(finding);
            else
                out = textLine(shown, finding);
            writeOut(out);
            ++count;
        };
        const header::ReadStatus status = header::checkDataFile(path, report);
        if (json && (count > 0 || status.outcome != header::ReadOutcome::CannotOpen)) {
            progress.clear();
            writeOut(count == 0 ? "{\"file\": " + jsonString(shown) + ", \"findings\": []}\n"
                                : std::string("]}\n"));
        }
        found = found || count > 0;
        if (!status.whole()) {
            progress.clear();
            run.addFailure(readFailure(path, status).messageWithReason());
        }
    }
    progress.clear();
    const int status = run.finish();
    return found ? ExitFileFailed : status;
}

} // namespace lhp::cli
