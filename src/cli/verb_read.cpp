#include "cli/verbs.h"

namespace lhp::cli {

int runRead(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
