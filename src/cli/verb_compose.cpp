#include "cli/verbs.h"

namespace lhp::cli {

int runCompose(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
