// restore: puts the backups that write --backup and apply --backup keep back in place of their
// files, and removes them.

#include "batch/header_file.h"
#include "batch/restore.h"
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

// Filled by the parser through the flags registered in addRestoreVerb and read only by runRestore.
struct RestoreOptions {
    bool dryRun = false;
    WalkOptions walk;
    bool quiet = false;
    std::vector<std::string> paths;
};

// A search problem and a failed restore both end as a message in problem, so the single check
// after the branch prints and counts either kind.
int runRestore(const RestoreOptions& options) {
    const std::vector<batch::FoundBackup> found = batch::findBackups(options.walk, options.paths);
    batch::RunSummary summary;
    // Every found entry counts as a file, including those the search already marked with a
    // problem.
    summary.files = found.size();
    Progress progress(found.size(), !options.quiet);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const batch::FoundBackup& one = found[i];
        // Copied rather than referenced because a failed restore below replaces it with the
        // described error.
        std::string problem = one.problem;
        if (problem.empty()) {
            progress.update(i, batch::shownPath(one.backup.target));
            if (options.dryRun) {
                // The progress bar is cleared so the listed line does not mix with it.
                progress.clear();
                writeOut(format(_("%s -> %s"), {batch::shownPath(one.backup.backup),
                                                batch::shownPath(one.backup.target)}) +
                         "\n");
                // In a dry run, "written" counts the backups that would be restored; the closing
                // line then calls them "to restore".
                ++summary.written;
                continue;
            }
            if (const auto restored = batch::restoreBackup(one.backup))
                ++summary.written;
            else
                problem = batch::describe(restored.error());
        }
        if (!problem.empty()) {
            progress.clear();
            printError(problem);
            summary.failures.push_back(problem);
        }
    }
    // Cleared after the loop as well, so the summary starts on a clean line.
    progress.clear();
    // The exit status comes from reportSummary whether or not --quiet hides the counts.
    const int status = reportSummary(summary);
    if (!options.quiet) {
        const std::string done = std::to_string(summary.written);
        const std::string failed = std::to_string(summary.failures.size());
        printError(format(options.dryRun ? _("%s to restore, %s failed (dry run: nothing written)")
                                         : _("%s restored, %s failed"),
                          {done, failed}));
    }
    return status;
}

} // namespace

Verb addRestoreVerb(CLI::App& app, const GlobalOptions&) {
    // Shared with the run lambda so the parsed values are still there when the verb runs after
    // this function has returned.
    auto options = std::make_shared<RestoreOptions>();
    CLI::App* command = app.add_subcommand(
        "restore",
        _("Puts each backup FILE.bak that write --backup or apply --backup kept back in place of "
          "FILE, through the same safe writing as write (nothing is written over a file that "
          "changes meanwhile), and removes the backup. PATH is a data file FILE (its FILE.bak is "
          "restored), a backup FILE.bak, or a folder: the backups of the data files in it (.lir "
          "and .txt, or those --ext names), with --recursive those of its sub-folders too."));
    addFlag(*command, "--dry-run", options->dryRun,
            _("list each backup and the file it would go back to; write nothing"));
    addWalkOptions(*command, options->walk);
    addFlag(*command, "--quiet", options->quiet, _("no progress bar, no summary at the end"));
    addOperands(*command, "PATH", options->paths, _("data files, backups or folders"));
    addExamples(*command,
                {{"lirn-header restore song.lir",
                  N_("puts song.lir.bak back in place of song.lir and removes it")},
                 {"lirn-header restore --dry-run -r songs",
                  N_("lists the backups under the folder songs and where each would go")}});
    return {command, [options] { return runRestore(*options); }};
}

} // namespace lhp::cli
