#pragma once
// The verbs of lirn-header. Each takes the arguments after the verb name and the global options,
// prints its own output and messages, and returns the process exit code.

#include <QStringList>

namespace lhp::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFileFailed = 1, // a file could not be read or written (others were still processed),
                        // or `check` found something
    ExitUsage = 2,      // bad usage, unknown field, value code page 932 cannot hold: nothing touched
};

struct GlobalOptions {
    QString settingsFile; // --settings FILE, empty for the default location
};

int runRead(const QStringList& args, const GlobalOptions& global);
int runCompose(const QStringList& args, const GlobalOptions& global);
int runWrite(const QStringList& args, const GlobalOptions& global);
int runProfile(const QStringList& args, const GlobalOptions& global);
int runCatalog(const QStringList& args, const GlobalOptions& global);
int runApply(const QStringList& args, const GlobalOptions& global);
int runCheck(const QStringList& args, const GlobalOptions& global);

} // namespace lhp::cli
