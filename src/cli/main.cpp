// lirn-header: reads, composes and writes the header of Lirn data files from a terminal.

#include "cli/common.h"
#include "cli/verbs.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using namespace lhp::cli;

constexpr const char* usage = R"(Usage: lirn-header [--settings FILE] VERB [OPTION]... [FILE]...

Reads, composes and writes the header of Lirn data files (code page 932 text).

Verbs:
  read [--json] FILE...
      The header of each file as the desktop program loads it: the path, then the sixteen
      fields as "  Name: value". --json: one JSON object per file, one per line:
      {"file": PATH, "fields": {"Title": ..., ...}}. In the text form a value stays on one
      line: \ CR LF TAB and other control characters are shown as \\ \r \n \t \xHH.
  compose [--set FIELD=VALUE]... [--clear FIELD]... [--defaults] [--utf8]
      Prints the header lines, each followed by CR LF, in code page 932 (the clipboard's
      text); --utf8 prints them in UTF-8.
  write [--set FIELD=VALUE]... [--clear FIELD]... [--defaults] [--dry-run] [--backup]
        [--preserve-mtime] [--replace] [--quiet] FILE...
      Loads each file's header, applies --defaults, then --set and --clear, and writes the
      header above the file's text. A missing FILE is created holding the header alone.
        --dry-run         show, per file, the fields that would change; write nothing
        --backup          keep the former file as FILE.bak
        --preserve-mtime  keep the file's modification time
        --replace         drop the header block the file starts with (else the new block
                          stacks above it, and an emptied field is still read from below)
        --quiet           no progress bar
  profile [--json]
      The user profile (Name, Homepage, mail, generator, path) and the settings file's path.
  catalog [--json] [--recursive] [--encoding utf8|cp932] [--quiet] PATH...
      One row per data file (*.lir, *.txt; a folder lists its files) with its sixteen fields:
      CSV in UTF-8 with a byte-order mark, or in code page 932; --json: JSON Lines as
      read --json.
  apply [--dry-run] [--replace] [--backup] [--preserve-mtime] [--keep-going]
        [--encoding utf8|cp932] [--quiet] CATALOG
      Writes the headers a catalogue lists: each column present sets its field, the others
      keep what the file holds; a row whose file is * gives values for every other row.
      Every row is checked before anything is written, unless --keep-going is given.
      CATALOG "-" reads standard input.
  check [--json] [--quiet] FILE...
      Reports what will surprise a user of the header: fields named twice, keys without a
      quote on their line, values never closed, values holding both quotes, lines that look
      like entries but are not, a byte 0x1A before the end. Exit 1 when anything is found.

FIELD: Title, Lirndby, Composer, Arranger, Lyricist, DataDate, Artist, ComposedYear, Genre,
  HomePage, E-Mail, LirnVersion, DataVersion, Comment, MidiDevice, Impression (any letter
  case). VALUE: UTF-8, written in code page 932.
--defaults: the profile's Name, Homepage, mail and generator into Lirndby, HomePage, E-Mail
  and MidiDevice, as the desktop program's user defaults button does.

Global options (before or after the verb):
  --settings FILE   use this settings file instead of the desktop program's
  --help            show this help
  --version         show the version

Exit status: 0 done; 1 a file could not be read or written (the others were still done), or
check found something; 2 bad usage, an unknown field or a value code page 932 cannot hold
(no file touched).
)";

struct Verb {
    const char* name;
    int (*run)(const QStringList&, const GlobalOptions&);
};

constexpr Verb verbs[] = {
    {"read", runRead},       {"compose", runCompose}, {"write", runWrite}, {"profile", runProfile},
    {"catalog", runCatalog}, {"apply", runApply},     {"check", runCheck},
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lirn-header"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LHP_VERSION));

    // The global options may stand before or after the verb, up to a "--"; everything else
    // goes to the verb in its order.
    GlobalOptions global;
    bool help = false;
    bool version = false;
    QStringList rest;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = argFromBytes(argv[i]);
        if (optionsEnded) {
            rest += arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
            rest += arg;
        } else if (arg == QLatin1String("--help")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("--settings") ||
                   arg.startsWith(QLatin1String("--settings="))) {
            const qsizetype equals = arg.indexOf(QLatin1Char('='));
            if (equals >= 0)
                global.settingsFile = arg.mid(equals + 1);
            else if (i + 1 < argc)
                global.settingsFile = argFromBytes(argv[++i]);
            if (global.settingsFile.isEmpty())
                return reportUsage({"--settings needs a FILE"});
        } else {
            rest += arg;
        }
    }
    if (help) {
        writeOut(usage);
        return ExitOk;
    }
    if (version) {
        writeOut("lirn-header " LHP_VERSION "\n");
        return ExitOk;
    }
    if (rest.isEmpty() || rest.front() == QLatin1String("--")) {
        return reportUsage({"no verb given (see lirn-header --help)"});
    }
    const QString verbName = rest.takeFirst();
    for (const Verb& verb : verbs) {
        if (verbName != QLatin1String(verb.name))
            continue;
        const int exitCode = verb.run(rest, global);
        // Output that never arrived (a full disk behind a redirection) is a failure too.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            printError(std::string("cannot write to standard output: ") + std::strerror(errno));
            return exitCode == ExitOk ? ExitFileFailed : exitCode;
        }
        return exitCode;
    }
    return reportUsage({"unknown verb \"" + displayUtf8(verbName) + "\" (see lirn-header --help)"});
}
