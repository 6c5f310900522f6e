#include "cli/common.h"
#include "cli/update.h"
#include "cli/verbs.h"

namespace lhp::cli {

// Text form, per file: the path on a line of its own, then the sixteen fields in composition
// order as "  Name: value" (no blank after the colon when the value is empty), values one line
// each as displayValue() shows them; a blank line between files.
int runRead(const QStringList& args, const GlobalOptions&) {
    auto parsed = parseArgs("read", args, {{"--json"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (parsed->operands.isEmpty())
        return reportUsage({"read: no FILE given"});
    const bool json = parsed->has("--json");

    int exitCode = ExitOk;
    bool first = true;
    for (const QString& file : parsed->operands) {
        const auto values = loadFileHeader(bytesFromArg(file));
        if (!values) {
            printError(values.error().messageWithReason());
            exitCode = ExitFileFailed;
            continue;
        }
        std::string out;
        if (json) {
            out = headerJson(displayUtf8(file), *values) + "\n";
        } else {
            out = (first ? "" : "\n") + escapeLine(displayUtf8(file)) + "\n";
            for (const header::FieldInfo& info : header::fieldTable()) {
                const std::string& value = (*values)[header::index(info.field)];
                out += "  " + std::string(info.name) + ":" +
                       (value.empty() ? std::string() : " " + displayValue(value)) + "\n";
            }
        }
        first = false;
        writeOut(out);
    }
    return exitCode;
}

} // namespace lhp::cli
