/*
 * Registers the write subcommand and runs it once the arguments are parsed. runWrite first turns
 * the command-line edits and the --set-if-empty pairs into checked edit sets, then maps the flags
 * onto batch::RewriteOptions. The walk expands each PATH into data files plus failure messages,
 * and one RewriteRun takes both. The run records every failure and count, and its summary sets the
 * exit status. The options struct is shared between the parser and the run callback, so it is read
 * only after parsing has filled it.
 */
#include "batch/rewrite_run.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"

#include <memory>

namespace lhp::cli {

namespace {

struct WriteOptions {
    EditOptions edits;
    std::vector<std::string> setIfEmpty;
    bool dryRun = false;
    bool backup = false;
    bool preserveMtime = false;
    // --stack is stored here and inverted into rewrite.replace below.
    bool stack = false;
    bool replace = false; // the default; kept so that older scripts still run
    bool force = false;
    bool create = false;
    bool quiet = false;
    WalkOptions walk;
    std::vector<std::string> files;
};

// Every option is checked (field names, values, the settings file) before the first file is
// touched; then each file is updated in turn, a failed one not stopping the others.
int runWrite(const WriteOptions& options, const GlobalOptions& global) {
    // Each check returns an exit code as its error, so a bad field name, value or settings file
    // ends the verb before the walk starts.
    const auto edits = editsFromCommandLine(options.edits, global);
    if (!edits)
        return edits.error();
    const auto ifEmpty = editsWhereEmpty(options.setIfEmpty);
    if (!ifEmpty)
        return ifEmpty.error();

    batch::RewriteOptions rewrite;
    rewrite.dryRun = options.dryRun;
    rewrite.backup = options.backup;
    rewrite.preserveMtime = options.preserveMtime;
    // Replacing is what happens unless --stack was given.
    rewrite.replace = !options.stack;
    rewrite.force = options.force;
    // With --create a missing file is made holding only the header; without it the rewrite reports
    // the file as missing.
    rewrite.ifMissing = options.create ? files::IfMissing::Create : files::IfMissing::Fail;
    rewrite.offerCreate = true;

    // A missing FILE is the rewrite's to report (or to create with --create).
    WalkOptions walk = options.walk;
    walk.keepMissing = true;
    const batch::DataFiles found = expandPaths(walk, options.files);
    // Walk failures count toward the total, so progress and the run's size agree: for example, 3
    // data files and 1 unreadable folder give 4.
    const std::size_t total = found.files.size() + found.failures.size();
    TerminalEvents events(total, !options.quiet);
    batch::RewriteRun run(rewrite, total, events);
    // Walk failures go into the run first, so the closing summary counts them like a failed
    // update.
    for (const std::string& message : found.failures)
        run.addFailure(message);
    // Every file gets the same edit sets, dereferenced only after both checks above succeeded.
    for (const std::string& file : found.files)
        run.update(file, *edits, *ifEmpty);
    const batch::RunSummary summary = run.finish();
    // The progress display is cleared before the summary and counts go to stderr.
    events.clear();
    const int status = reportSummary(summary);
    // The exit status is returned even when --quiet hides the counts.
    if (!options.quiet)
        reportCounts(summary, options.dryRun);
    return status;
}

} // namespace

Verb addWriteVerb(CLI::App& app, const GlobalOptions& global) {
    // Held in a shared_ptr captured by the run lambda, so the options outlive this function and
    // hold what CLI11 parsed into them by the time the verb runs.
    auto options = std::make_shared<WriteOptions>();
    CLI::App* command = app.add_subcommand(
        "write",
        _("Loads each file's header, applies --defaults, then --set and --clear, then "
          "--set-if-empty, and puts the header in place of the header block the file starts with "
          "(its leading run of entries; a value with line breaks spans lines). Fields not edited "
          "keep their bytes; the block is written in the canonical form, so that a Japanese key "
          "such as タイトル becomes ;*Title. Running it twice gives the same file. A file whose "
          "new text would be its former one is not written (its modification time stays). A "
          "file whose leading block holds a value that is never closed, or that does not look "
          "like code page 932 text (a byte-order mark, UTF-8), is not written unless --force is "
          "given. A folder stands for its data files (see -r and --ext). A missing FILE is an "
          "error unless "
          "--create is given. The same file named twice "
          "(or through a link) is written once. At the end, stderr says \"N written, M "
          "unchanged, K failed\"."));
    addEditOptions(*command, options->edits);
    // expected(1) and allow_extra_args(false) take one FIELD=VALUE per occurrence, so a following
    // PATH is not swallowed as a second value; TakeAll keeps every occurrence in order.
    command
        ->add_option("--set-if-empty", options->setIfEmpty,
                     _("set FIELD to VALUE only where the file's FIELD is empty (--set, --clear "
                       "and --defaults of the same field come first)"))
        ->type_name("FIELD=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addFlag(*command, "--dry-run", options->dryRun,
            _("show, per file, the fields that would change and what would fail; write nothing"));
    addFlag(*command, "--backup", options->backup,
            _("keep the former file as FILE.bak; a FILE.bak already there (the first original) "
              "is kept as it is (see restore)"));
    addFlag(*command, "--preserve-mtime", options->preserveMtime,
            _("keep the file's modification time"));
    addStackOptions(*command, options->stack, options->replace);
    addFlag(*command, "--force", options->force,
            _("write a file even when its leading block holds a value that is never closed or "
              "its text does not look like code page 932"));
    addFlag(*command, "--create", options->create,
            _("create a missing FILE, holding the header alone"));
    addFlag(*command, "--quiet", options->quiet, _("no progress bar, no summary at the end"));
    addWalkOptions(*command, options->walk);
    addOperands(*command, "PATH", options->files, _("data files and folders"));
    addExamples(
        *command,
        {{"lirn-header write --set 'Title=Moonlight' song.lir",
          N_("sets the title, in place of the header block the file starts with")},
         {"lirn-header write --dry-run -r --set-if-empty 'Genre=Game music' songs",
          N_("shows which songs under the folder songs would get a genre, writing nothing")},
         {"lirn-header write --backup --clear Comment song.lir",
          N_("empties the comment and keeps the former file as song.lir.bak")}});
    // global is captured by reference, so the GlobalOptions passed in must outlive the returned
    // Verb; the run then sees the --settings value parsed after registration.
    return {command, [options, &global] { return runWrite(*options, global); }};
}

} // namespace lhp::cli
