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
    bool dryRun = false;
    bool backup = false;
    bool preserveMtime = false;
    bool replace = false;
    bool quiet = false;
    std::vector<std::string> files;
};

// Every option is checked (field names, values, the settings file) before the first file is
// touched; then each file is updated in turn, a failed one not stopping the others.
int runWrite(const WriteOptions& options, const GlobalOptions& global) {
    const auto edits = editsFromCommandLine(options.edits, global);
    if (!edits)
        return edits.error();

    batch::RewriteOptions rewrite;
    rewrite.dryRun = options.dryRun;
    rewrite.backup = options.backup;
    rewrite.preserveMtime = options.preserveMtime;
    rewrite.replace = options.replace;
    rewrite.ifMissing = files::IfMissing::Create;

    TerminalEvents events(options.files.size(), !options.quiet);
    batch::RewriteRun run(rewrite, options.files.size(), events);
    for (const std::string& file : options.files)
        run.update(file, *edits);
    const batch::RunSummary summary = run.finish();
    events.clear();
    return reportSummary(summary);
}

} // namespace

Verb addWriteVerb(CLI::App& app, const GlobalOptions& global) {
    auto options = std::make_shared<WriteOptions>();
    CLI::App* command = app.add_subcommand(
        "write", _("Loads each file's header, applies --defaults, then --set and --clear, and "
                   "writes the header above the file's text. A missing FILE is created holding "
                   "the header alone. The same file named twice (or through a link) is written "
                   "once."));
    addEditOptions(*command, options->edits);
    addFlag(*command, "--dry-run", options->dryRun,
            _("show, per file, the fields that would change and what would fail; write nothing"));
    addFlag(*command, "--backup", options->backup, _("keep the former file as FILE.bak"));
    addFlag(*command, "--preserve-mtime", options->preserveMtime,
            _("keep the file's modification time"));
    addFlag(*command, "--replace", options->replace,
            _("drop the header block the file starts with (else the new block stacks above "
              "it, and an emptied field is still read from below)"));
    addFlag(*command, "--quiet", options->quiet, _("no progress bar"));
    addOperands(*command, "FILE", options->files, _("data files"));
    addExamples(*command,
                {{"lirn-header write --replace --set 'Title=Moonlight' song.lir",
                  N_("sets the title, in place of the header block the file starts with")},
                 {"lirn-header write --dry-run --replace --set 'Genre=Game music' *.lir",
                  N_("shows what would change in every song, writing nothing")},
                 {"lirn-header write --replace --backup --clear Comment song.lir",
                  N_("empties the comment and keeps the former file as song.lir.bak")}});
    return {command, [options, &global] { return runWrite(*options, global); }};
}

} // namespace lhp::cli
