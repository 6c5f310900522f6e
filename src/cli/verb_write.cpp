#include "cli/common.h"
#include "cli/update.h"
#include "cli/verbs.h"

namespace lhp::cli {

// Every option is checked (field names, values, the settings file) before the first file is
// touched; then each file is updated in turn, a failed one not stopping the others.
int runWrite(const QStringList& args, const GlobalOptions& global) {
    auto parsed = parseArgs("write", args,
                            {{"--set", true},
                             {"--clear", true},
                             {"--defaults"},
                             {"--dry-run"},
                             {"--backup"},
                             {"--preserve-mtime"},
                             {"--replace"},
                             {"--quiet"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (parsed->operands.isEmpty())
        return reportUsage({"write: no FILE given"});
    const auto edits = editsFromCommandLine(*parsed, global);
    if (!edits)
        return edits.error();

    UpdateOptions options;
    options.dryRun = parsed->has("--dry-run");
    options.backup = parsed->has("--backup");
    options.preserveMtime = parsed->has("--preserve-mtime");
    options.replace = parsed->has("--replace");
    options.quiet = parsed->has("--quiet");
    options.ifMissing = files::IfMissing::Create;

    UpdateRun run(options, static_cast<std::size_t>(parsed->operands.size()));
    for (const QString& file : parsed->operands)
        run.update(bytesFromArg(file), *edits);
    return run.finish();
}

} // namespace lhp::cli
