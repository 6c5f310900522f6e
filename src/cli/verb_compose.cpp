#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "header/composer.h"

#include <memory>

namespace lhp::cli {

namespace {

struct ComposeOptions {
    EditOptions edits;
    bool utf8 = false;
};

// The values start empty (there is no file), then --defaults, then --set/--clear in order.
int runCompose(const ComposeOptions& options, const GlobalOptions& global) {
    const auto edits = editsFromCommandLine(options.edits, global);
    if (!edits)
        return edits.error();
    const std::string text = header::joinLines(
        header::composeHeaderLines(batch::applyEdits(header::FieldValues{}, *edits)));
    writeOut(options.utf8 ? text::toDisplayUtf8(text) : text);
    return ExitOk;
}

} // namespace

Verb addComposeVerb(CLI::App& app, const GlobalOptions& global) {
    auto options = std::make_shared<ComposeOptions>();
    CLI::App* command = app.add_subcommand(
        "compose", _("Prints the header lines, each followed by CR LF, in code page 932 (the "
                     "clipboard's text). It takes no FILE (write puts a header into files)."));
    addEditOptions(*command, options->edits);
    addFlag(*command, "--utf8", options->utf8, _("print the lines in UTF-8"));
    addExamples(*command, {{"lirn-header compose --set 'Title=Moonlight' --set 'Composer=Debussy'",
                            N_("header lines for the clipboard, in code page 932")},
                           {"lirn-header compose --utf8 --set 'Title=Moonlight'",
                            N_("the same lines in UTF-8, to read them in a terminal")}});
    return {command, [options, &global] { return runCompose(*options, global); }};
}

} // namespace lhp::cli
