// apply: writes the headers a catalogue lists. The whole catalogue is read and every row checked
// (its file there and writable, its cells writable in code page 932) before the first file is
// touched.

#include "batch/apply_plan.h"
#include "batch/catalogue.h"
#include "batch/rewrite_run.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/verbs.h"

#include <memory>

namespace lhp::cli {

namespace {

using batch::format;

// Holds the parsed flags and operand of apply; the verb keeps it in a shared_ptr so that the
// values CLI11 fills are still there when runApply is called.
struct ApplyOptions {
    bool dryRun = false;
    bool stack = false;
    bool replace = false; // the default; kept so that older scripts still run
    bool force = false;
    bool backup = false;
    bool preserveMtime = false;
    bool keepGoing = false;
    bool quiet = false;
    std::string encoding;
    // Every operand is collected here; runApply refuses any count other than one.
    std::vector<std::string> catalogue;
};

int runApply(const ApplyOptions& options) {
    // No catalogue or several of them is a usage error (exit 2), met before anything is read.
    if (options.catalogue.size() != 1)
        return reportUsage(_("apply: give one CATALOG (see lirn-header --help)"));
    const auto encoding = chosenEncoding("apply", options.encoding);
    // The error value is itself the exit status to return.
    if (!encoding)
        return encoding.error();

    const std::string& cataloguePath = options.catalogue.front();
    const std::string name = batch::shownPath(cataloguePath);
    const auto bytes = batch::readCatalogueFile(cataloguePath);
    // A catalogue that cannot be read is a file failure (exit 1); one that cannot be parsed is a
    // usage error (exit 2).
    if (!bytes) {
        printError(bytes.error());
        return ExitFileFailed;
    }
    const auto catalogue = batch::readCatalogue(*bytes, name, *encoding);
    if (!catalogue)
        return reportUsage(catalogue.error());

    batch::PlanOptions planOptions;
    planOptions.folder = batch::catalogueFolder(cataloguePath);
    batch::ApplyPlan plan;
    {
        Progress progress(catalogue->rows.size(), !options.quiet);
        planOptions.progress = [&progress](std::size_t done, const std::string& shown) {
            progress.update(done, shown);
        };
        // A notice erases the bar first so that it starts on its own line.
        planOptions.notice = [&progress](const std::string& message) {
            progress.clear();
            printError(message);
        };
        auto planned = batch::planApply(*catalogue, name, planOptions);
        if (!planned)
            return reportUsage(planned.error());
        plan = std::move(planned).value();
    }
    const std::vector<std::string>& problems = plan.problems;
    // Without --keep-going, any bad row stops the run before a file is touched: each problem is
    // printed, then a count that is singular only for exactly one, e.g. two problems give "nothing
    // written: 2 bad rows in NAME".
    if (!problems.empty() && !options.keepGoing) {
        for (const std::string& problem : problems)
            printError(problem);
        return reportUsage(format(problems.size() == 1
                                      ? _("nothing written: %s bad row in %s (--keep-going "
                                          "writes the other rows)")
                                      : _("nothing written: %s bad rows in %s (--keep-going "
                                          "writes the other rows)"),
                                  {std::to_string(problems.size()), name}));
    }

    batch::RewriteOptions rewrite;
    rewrite.dryRun = options.dryRun;
    rewrite.backup = options.backup;
    rewrite.preserveMtime = options.preserveMtime;
    // Replacing the leading header block is the default; only --stack turns it off, so --replace
    // changes nothing here.
    rewrite.replace = !options.stack;
    rewrite.force = options.force;
    rewrite.ifMissing = files::IfMissing::Fail; // a row names a file; it never creates one

    // Every file the catalogue names counts, the unchanged ones too.
    const std::size_t files = plan.files.size() + problems.size();
    // Bad rows count in the total: 8 planned files and 2 problems give a bar and a summary over
    // 10.
    TerminalEvents events(files, !options.quiet);
    batch::RewriteRun run(rewrite, files, events);
    // With --keep-going, the bad rows are handed to the run as failures before any file is
    // updated.
    for (const std::string& problem : problems)
        run.addFailure(problem);

    for (const batch::FilePlan& file : plan.files) {
        // A file whose fields all stay is not written: the catalogue asks nothing of it.
        if (!file.changes && !options.dryRun) {
            // A dry run still passes such a file to update, so it gets its own preview.
            run.addUnchanged();
            continue;
        }
        // One warning is printed for each field holding both kinds of quote; it does not stop that
        // file from being written.
        for (const std::string& field : batch::fieldsWithBothQuotes(file.edits))
            printError(format(_("warning: %s: %s holds both \" and ': it is written in "
                                "apostrophes and reads back only up to its first apostrophe"),
                              {batch::shownPath(file.path), field}));
        // A failed file does not stop the loop; the rest of the plan is still handled.
        run.update(file.path, file.edits);
    }
    const batch::RunSummary summary = run.finish();
    // The run is finished first; clearing the events then erases any bar left, so the summary
    // starts on a clean line.
    events.clear();
    // Files written say nothing, as with `write`; failures are listed at the end.
    const int status = reportSummary(summary);
    // --quiet drops the counts but not the failure list, and the exit status depends only on the
    // failures, e.g. 3 written and 1 failed still exits 1.
    if (!options.quiet)
        reportCounts(summary, options.dryRun);
    return status;
}

} // namespace

Verb addApplyVerb(CLI::App& app, const GlobalOptions&) {
    // Shared so that the option fields stay alive for CLI11's bindings and for the callback
    // returned below, which outlives this function.
    auto options = std::make_shared<ApplyOptions>();
    CLI::App* command = app.add_subcommand(
        "apply",
        _("Writes the headers a catalogue lists: each column present sets its field, the others "
          "keep what the file holds; a row whose file is * gives values for every other row. "
          "Every row is checked (its file there and writable, its values) before anything is "
          "written, unless --keep-going is given. Relative paths resolve against the folder the "
          "catalogue is in (for standard input, the current folder). A CSV catalogue is UTF-8 "
          "unless --encoding cp932 says otherwise; catalogues are at most 64 MiB. CATALOG \"-\" "
          "reads standard input. Each file is written as write writes it: its leading header "
          "block replaced (unless --stack), a file whose text would not change left alone, one "
          "whose leading block holds a value never closed or whose text does not look like code "
          "page 932 refused unless --force is given. At the end, stderr says \"N written, M "
          "unchanged, K failed\"."));
    addFlag(*command, "--dry-run", options->dryRun,
            _("show, per file (its resolved path), the fields that would change; write nothing"));
    // addStackOptions binds both --stack and --replace; only `stack` affects the run.
    addStackOptions(*command, options->stack, options->replace);
    addFlag(*command, "--force", options->force,
            _("write a file even when its leading block holds a value that is never closed or "
              "its text does not look like code page 932"));
    addFlag(*command, "--backup", options->backup,
            _("keep the former file as FILE.bak; a FILE.bak already there (the first original) "
              "is kept as it is (see restore)"));
    addFlag(*command, "--preserve-mtime", options->preserveMtime,
            _("keep the file's modification time"));
    addFlag(*command, "--keep-going", options->keepGoing,
            _("write the good rows even when others are bad"));
    addEncodingOption(*command, options->encoding);
    addFlag(*command, "--quiet", options->quiet, _("no progress bar, no summary at the end"));
    addOperands(*command, "CATALOG", options->catalogue,
                _("the catalogue, or - for standard input"));
    // The explanations are marked with N_ and translated when addExamples builds the footer.
    addExamples(*command, {{"lirn-header apply --dry-run songs.csv",
                            N_("shows what the edited catalogue would write, writing nothing")},
                           {"lirn-header apply --backup songs.csv",
                            N_("writes it, keeping each former file as FILE.bak")}});
    // The verb pairs the subcommand with a callback that runs apply on the parsed options and
    // returns its exit status.
    return {command, [options] { return runApply(*options); }};
}

} // namespace lhp::cli
