// catalog: one row per data file with its path and its sixteen fields, sorted by path.

#include "batch/catalogue.h"
#include "batch/header_file.h"
#include "batch/rewrite_run.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/verbs.h"

#include <algorithm>
#include <memory>

namespace lhp::cli {

namespace {

// Filled by the command-line parser through the shared pointer made in addCatalogVerb, then read
// once by runCatalog when the verb runs.
struct CatalogOptions {
    bool json = false;
    WalkOptions walk;
    bool quiet = false;
    std::string encoding;
    std::string fields; // --fields F,F,...
    std::vector<std::string> paths;
};

int runCatalog(const CatalogOptions& options) {
    // The result's error is an exit code to return as it is; its value is an optional encoding,
    // and when no encoding is given UTF-8 is used.
    const auto chosen = chosenEncoding("catalog", options.encoding);
    if (!chosen)
        return chosen.error();
    const batch::CatalogueEncoding encoding = chosen->value_or(batch::CatalogueEncoding::Utf8);
    // JSON output is only ever UTF-8, so --json with any other encoding is refused here, before a
    // single file is read.
    if (options.json && encoding != batch::CatalogueEncoding::Utf8)
        return reportUsage(_("catalog: --json is always UTF-8 (no --encoding)"));

    // A bad --fields list is refused before the operands are expanded, so no file is touched on a
    // usage error.
    auto fields = batch::parseFieldList(options.fields);
    if (!fields)
        return reportUsage("catalog: --fields: " + fields.error());

    // expandPaths gives the data files plus messages for operands it could not use; sorting the
    // files makes the rows come out in path order, whatever order the arguments or the folder walk
    // produced.
    batch::DataFiles found = expandPaths(options.walk, options.paths);
    std::vector<std::string>& failures = found.failures;
    std::vector<std::string>& paths = found.files;
    std::sort(paths.begin(), paths.end());

    // The run keeps the list of failures and prints it at the end.
    TerminalEvents events(paths.size(), !options.quiet);
    // The run counts the readable paths and the expansion failures, and the expansion failures are
    // added first so they are listed with the unreadable headers at the end.
    batch::RewriteRun run({}, paths.size() + failures.size(), events);
    for (const std::string& message : failures)
        run.addFailure(message);

    // The writer takes the parsed field list out of its result and writes each row through
    // writeOut.
    batch::CatalogueWriter writer(options.json, encoding, writeOut, std::move(fields).value());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        events.starting(i, batch::shownPath(path));
        // Warnings raised while loading go to the progress events; a header that cannot be loaded
        // becomes a failure, gets no row, and the loop moves on to the next file.
        const auto values = batch::loadHeader(
            path, [&events](const std::string& message) { events.warned(message); });
        if (!values) {
            run.addFailure(batch::describe(values.error()));
            continue;
        }
        writer.add(path, *values);
    }
    // The progress line is cleared before the writer flushes what it still holds, so rows are not
    // mixed with the progress bar.
    events.clear();
    writer.flush();
    // The exit status comes from reportSummary over the run's result, which lists the failures
    // gathered above.
    return reportSummary(run.finish());
}

} // namespace

Verb addCatalogVerb(CLI::App& app, const GlobalOptions&) {
    // A shared pointer keeps the options alive after this function returns, since the parser
    // writes into them and the returned action reads them later.
    auto options = std::make_shared<CatalogOptions>();
    CLI::App* command = app.add_subcommand(
        "catalog",
        _("One row per data file (*.lir, *.txt; a folder lists its files) with its sixteen "
          "fields: CSV in UTF-8 with a byte-order mark, or in code page 932. Paths are written "
          "as given."));
    addFlag(*command, "--json", options->json, _("JSON Lines as read --json"));
    addFieldsOption(*command, options->fields,
                    _("only these fields as columns, in this order (names or the captions of "
                      "the main window, comma-separated); apply leaves the others alone"));
    addWalkOptions(*command, options->walk);
    addEncodingOption(*command, options->encoding);
    addFlag(*command, "--quiet", options->quiet, _("no progress bar"));
    addOperands(*command, "PATH", options->paths, _("data files and folders"));
    addExamples(*command, {{"lirn-header catalog --recursive songs > songs.csv",
                            N_("a spreadsheet of every song under the folder songs")},
                           {"lirn-header catalog --fields Title,Genre songs > genres.csv",
                            N_("only the title and genre columns, to edit and apply back")},
                           {"lirn-header catalog --json songs | jq -r .fields.Title",
                            N_("the titles of the songs, one a line")}});
    // The action copies the shared pointer, so the options live as long as the verb does.
    return {command, [options] { return runCatalog(*options); }};
}

} // namespace lhp::cli
