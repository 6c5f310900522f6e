#include "cli/verbs.h"

namespace lhp::cli {

int runCatalog(const QStringList&, const GlobalOptions&) { return ExitUsage; }

} // namespace lhp::cli
