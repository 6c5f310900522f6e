#include "cli/verbs.h"

namespace lhp::cli {

int runCheck(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
