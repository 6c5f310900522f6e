#include "cli/verbs.h"

namespace lhp::cli {

int runProfile(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
