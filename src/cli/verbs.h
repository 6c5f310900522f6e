#pragma once
// The verbs of lirn-header. Each adds its subcommand, with its options and help, to the
// command line, and returns what runs it once the arguments are parsed: the verb prints its own
// output and messages and returns the process exit code.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace lhp::cli {

struct GlobalOptions {
    std::string settingsFile; // --settings FILE (bytes), empty for the default location
};

struct Verb {
    CLI::App* command = nullptr;
    std::function<int()> run;
};

Verb addReadVerb(CLI::App& app, const GlobalOptions& global);
Verb addComposeVerb(CLI::App& app, const GlobalOptions& global);
Verb addWriteVerb(CLI::App& app, const GlobalOptions& global);
Verb addProfileVerb(CLI::App& app, const GlobalOptions& global);
Verb addCatalogVerb(CLI::App& app, const GlobalOptions& global);
Verb addApplyVerb(CLI::App& app, const GlobalOptions& global);
Verb addCheckVerb(CLI::App& app, const GlobalOptions& global);
Verb addRestoreVerb(CLI::App& app, const GlobalOptions& global);

} // namespace lhp::cli
