#include "cli/verbs.h"

int main() { return lhp::cli::ExitUsage; }
