#include "cli/verbs.h"

namespace lhp::cli {

int runWrite(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
