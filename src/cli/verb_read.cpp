#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "text/utf8.h"

#include <memory>

namespace lhp::cli {

namespace {

struct ReadOptions {
    bool json = false;
    std::vector<std::string> files;
};

// Text form, per file: the path on a line of its own, then the sixteen fields in composition
// order as "  Name: value" (no blank after the colon when the value is empty), values one line
// each as displayValue() shows them; a blank line between files.
int runRead(const ReadOptions& options) {
    int exitCode = ExitOk;
    bool first = true;
    for (const std::string& file : options.files) {
        const auto values = batch::loadHeader(file, [](const std::string& message) { printError(message); });
        if (!values) {
            printError(batch::describe(values.error()));
            exitCode = ExitFileFailed;
            continue;
        }
        std::string out;
        if (options.json) {
            batch::streamHeaderJson(out, batch::jsonString(text::sanitizeUtf8(file)), *values,
                                    [](std::string& piece) {
                                        writeOut(piece);
                                        piece.clear();
                                    });
            out += '\n';
        } else {
            out = (first ? "" : "\n") + batch::shownPath(file) + "\n";
            for (const header::FieldInfo& info : header::fieldTable()) {
                const std::string& value = (*values)[header::index(info.field)];
                out += "  " + std::string(info.name) + ":" +
                       (value.empty() ? std::string() : " " + batch::displayValue(value)) + "\n";
            }
        }
        first = false;
        writeOut(out);
    }
    return exitCode;
}

} // namespace

Verb addReadVerb(CLI::App& app, const GlobalOptions&) {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command = app.add_subcommand(
        "read", _("The header of each file as the desktop program loads it: the path, then the "
                  "sixteen fields as \"  Name: value\". In the text form a value stays on one "
                  "line: \\ CR LF TAB and other control characters are shown as \\\\ \\r \\n \\t "
                  "\\xHH."));
    addFlag(*command, "--json", options->json,
            _("one JSON object per file, one per line: {\"file\": PATH, \"fields\": {\"Title\": "
              "..., ...}}"));
    addOperands(*command, "FILE", options->files, _("data files"));
    addExamples(*command,
                {{"lirn-header read song.lir", N_("the header of song.lir, one field a line")},
                 {"lirn-header read --json *.lir | jq -r .fields.Title",
                  N_("the title of every song in the folder")}});
    return {command, [options] { return runRead(*options); }};
}

} // namespace lhp::cli
