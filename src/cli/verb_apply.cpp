#include "cli/verbs.h"

namespace lhp::cli {

int runApply(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
