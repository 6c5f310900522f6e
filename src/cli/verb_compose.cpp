/*
 * Prints a new header built only from command-line edits, with no file read. runCompose turns
 * --defaults, --set and --clear into edits through editsFromCommandLine, applies them to empty
 * field values, then composes and joins the header lines. The result goes out as UTF-8 for display
 * or as the raw code page 932 bytes, chosen by the flags or by whether stdout is a terminal.
 * addComposeVerb registers the subcommand and binds runCompose to the options it fills.
 */
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "header/composer.h"

#include <unistd.h>

#include <memory>

namespace lhp::cli {

namespace {

struct ComposeOptions {
    EditOptions edits;
    bool utf8 = false;
    bool cp932 = false;
};

// The values start empty (there is no file), then --defaults, then --set/--clear in order.
int runCompose(const ComposeOptions& options, const GlobalOptions& global) {
    const auto edits = editsFromCommandLine(options.edits, global);
    // When both flags are given this usage error is returned even if the edits also failed.
    if (options.utf8 && options.cp932)
        return reportUsage(_("compose: --utf8 and --cp932 exclude each other"));
    if (!edits)
        return edits.error();
    // A terminal shows UTF-8; a pipe or a file gets the bytes a data file holds.
    const bool utf8 = options.utf8 || (!options.cp932 && ::isatty(STDOUT_FILENO) == 1);
    const std::string text = header::joinLines(
        header::composeHeaderLines(batch::applyEdits(header::FieldValues{}, *edits)));
    writeOut(utf8 ? text::toDisplayUtf8(text) : text);
    return ExitOk;
}

} // namespace

Verb addComposeVerb(CLI::App& app, const GlobalOptions& global) {
    auto options = std::make_shared<ComposeOptions>();
    CLI::App* command = app.add_subcommand(
        "compose",
        _("Prints the header lines, each followed by CR LF: in UTF-8 on a terminal, else in "
          "code page 932 (the bytes a data file holds). It takes no FILE (write puts a "
          "header into files)."));
    addEditOptions(*command, options->edits);
    addFlag(*command, "--utf8", options->utf8, _("print the lines in UTF-8 wherever they go"));
    addFlag(*command, "--cp932", options->cp932,
            _("print the lines in code page 932 even on a terminal"));
    addExamples(*command, {{"lirn-header compose --set 'Title=Moonlight' --set 'Composer=Debussy'",
                            N_("header lines for the clipboard, in code page 932")},
                           {"lirn-header compose --utf8 --set 'Title=Moonlight'",
                            N_("the same lines in UTF-8, to read them in a terminal")}});
    return {command, [options, &global] { return runCompose(*options, global); }};
}

} // namespace lhp::cli
