#include "cli/common.h"
#include "cli/verbs.h"
#include "header/composer.h"

namespace lhp::cli {

// The values start empty (there is no file), then --defaults, then --set/--clear in order.
int runCompose(const QStringList& args, const GlobalOptions& global) {
    auto parsed = parseArgs("compose", args,
                            {{"--set", true}, {"--clear", true}, {"--defaults"}, {"--utf8"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (!parsed->operands.isEmpty())
        return reportUsage({"compose: takes no FILE (did you mean write?)"});
    const auto edits = editsFromCommandLine(*parsed, global);
    if (!edits)
        return edits.error();

    const std::string text =
        header::joinLines(header::composeHeaderLines(applyEdits(header::FieldValues{}, *edits)));
    writeOut(parsed->has("--utf8") ? text::toDisplayUtf8(text) : text);
    return ExitOk;
}

} // namespace lhp::cli
