// lirn-header: reads, composes and writes the header of Lirn data files from a terminal.

#include "batch/translate.h"
#include "cli/output.h"
#include "cli/verbs.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lhp::cli;

const char* usage() {
    return _(
        "Usage: lirn-header [--settings FILE] VERB [OPTION]... [FILE]...\n"
        "\n"
        "Reads, composes and writes the header of Lirn data files (code page 932 text).\n"
        "\n"
        "Verbs:\n"
        "  read [--json] FILE...\n"
        "      The header of each file as the desktop program loads it: the path, then the "
        "sixteen\n"
        "      fields as \"  Name: value\". --json: one JSON object per file, one per line:\n"
        "      {\"file\": PATH, \"fields\": {\"Title\": ..., ...}}. In the text form a value stays "
        "on one\n"
        "      line: \\ CR LF TAB and other control characters are shown as \\\\ \\r \\n \\t "
        "\\xHH.\n"
        "  compose [--set FIELD=VALUE]... [--clear FIELD]... [--defaults] [--utf8]\n"
        "      Prints the header lines, each followed by CR LF, in code page 932 (the clipboard's\n"
        "      text); --utf8 prints them in UTF-8.\n"
        "  write [--set FIELD=VALUE]... [--clear FIELD]... [--set-if-empty FIELD=VALUE]...\n"
        "        [--defaults] [--dry-run] [--backup] [--preserve-mtime] [--stack] [--force]\n"
        "        [--create] [--quiet] FILE...\n"
        "      Loads each file's header, applies --defaults, then --set and --clear, then\n"
        "      --set-if-empty, and puts the header in place of the header block the file starts "
        "with\n"
        "      (fields not edited keep their bytes; a Japanese key such as タイトル is written "
        "as\n"
        "      ;*Title). Running it twice gives the same file; a file whose text would not change "
        "is\n"
        "      not written. At the end, stderr says \"N written, M unchanged, K failed\".\n"
        "        --dry-run         show, per file, the fields that would change; write nothing\n"
        "        --set-if-empty    set the field only where the file's field is empty\n"
        "        --backup          keep the former file as FILE.bak; one already there stays\n"
        "        --preserve-mtime  keep the file's modification time\n"
        "        --stack           put the new block above everything, the old one included\n"
        "                          (--replace, the default, is still accepted)\n"
        "        --force           write even a file whose leading block holds a value never\n"
        "                          closed, or whose text does not look like code page 932\n"
        "        --create          create a missing FILE (else it is an error)\n"
        "        --quiet           no progress bar, no summary\n"
        "      The same file named twice (or through a link) is written once.\n"
        "  restore [--dry-run] [-r] PATH...\n"
        "      Puts each FILE.bak back in place of FILE and removes it; a folder: the backups of "
        "its\n"
        "      data files (-r: of its sub-folders too).\n"
        "  profile [--json] [--set KEY=VALUE]...\n"
        "      The user profile (Name, Homepage, mail, generator, path) and the settings file's "
        "path.\n"
        "      --set writes KEY (letter case free) into the settings file, creating it, and "
        "shows the\n"
        "      profile as written; path takes 0, 1, true or false.\n"
        "  catalog [--json] [--recursive] [--encoding utf8|cp932] [--quiet] PATH...\n"
        "      One row per data file (*.lir, *.txt; a folder lists its files) with its sixteen "
        "fields:\n"
        "      CSV in UTF-8 with a byte-order mark, or in code page 932; --json: JSON Lines as\n"
        "      read --json.\n"
        "  apply [--dry-run] [--stack] [--force] [--backup] [--preserve-mtime] [--keep-going]\n"
        "        [--encoding utf8|cp932] [--quiet] CATALOG\n"
        "      Writes the headers a catalogue lists: each column present sets its field, the "
        "others\n"
        "      keep what the file holds; a row whose file is * gives values for every other row.\n"
        "      Every row is checked (its file there and writable, its values) before anything is\n"
        "      written, unless --keep-going is given. Relative paths resolve against the folder "
        "the\n"
        "      catalogue is in (standard input: the current folder); --dry-run shows the resolved\n"
        "      paths. A CSV catalogue is UTF-8 (a byte-order mark is optional) unless --encoding\n"
        "      cp932 is given; one that is not valid UTF-8 is refused. Catalogues are at most 64 "
        "MiB.\n"
        "      The same file in several rows (or through a link) is written once, later rows' "
        "values\n"
        "      on top. CATALOG \"-\" reads standard input. Files are written as write writes "
        "them.\n"
        "  check [--json | -l] [--quiet] FILE...\n"
        "      Reports what will surprise a user of the header: fields named twice, keys without "
        "a\n"
        "      quote on their line, values never closed, values closed on a later line that "
        "swallow\n"
        "      the entries between, values holding both quotes, lines that look like entries but "
        "are\n"
        "      not, a byte 0x1A before the end, a UTF-8 or UTF-16 byte-order mark, text that is "
        "UTF-8\n"
        "      (judged on the first 64 KiB). -l: only the names of files with findings. Exit 0 "
        "clean,\n"
        "      1 findings, 2 bad usage or a file that could not be read (as grep).\n"
        "\n"
        "FIELD: Title, Lirndby, Composer, Arranger, Lyricist, DataDate, Artist, ComposedYear, "
        "Genre,\n"
        "  HomePage, E-Mail, LirnVersion, DataVersion, Comment, MidiDevice, Impression (any "
        "letter\n"
        "  case). VALUE: UTF-8, written in code page 932.\n"
        "--defaults: the profile's Name, Homepage, mail and generator into Lirndby, HomePage, "
        "E-Mail\n"
        "  and MidiDevice, as the desktop program's user defaults button does; refused (exit "
        "2) while\n"
        "  Name, Homepage or mail still holds its placeholder (set them with profile --set).\n"
        "\n"
        "Global options (before or after the verb):\n"
        "  --settings FILE   use this settings file instead of the desktop program's (it must "
        "exist,\n"
        "                    except for profile --set, which creates it)\n"
        "  --help            show this help (VERB --help: that verb's options)\n"
        "  --version         show the version\n"
        "\n"
        "Exit status: 0 done; 1 a file could not be read or written (the others were still done), "
        "or\n"
        "check found something; 2 bad usage, an unknown field or a value code page 932 cannot "
        "hold\n"
        "(no file touched), or a file check could not read.\n");
}

// A closed standard descriptor would be taken by the next file opened, and messages meant for
// stderr would land inside a data file: each closed one gets /dev/null.
void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// The message catalogue: the one built beside the program when it runs from the build tree,
// else the installed one.
void bindMessages() {
    std::setlocale(LC_ALL, "");
    lhp::batch::bindCatalogue(LHP_LOCALEDIR, LHP_BUILD_LOCALEDIR, LHP_BUILD_BINDIR);
    ::textdomain(lhp::batch::kTextDomain);
}

// Output that never arrived (a full disk behind a redirection) is a failure too.
int finishOutput(int exitCode) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(
            lhp::batch::format(_("cannot write to standard output: %s"), {std::strerror(errno)}));
        return exitCode == ExitOk ? ExitFileFailed : exitCode;
    }
    return exitCode;
}

} // namespace

int main(int argc, char* argv[]) {
    openClosedStandardDescriptors();
    bindMessages();

    CLI::App app(_("Reads, composes and writes the header of Lirn data files (code page 932 "
                   "text)."),
                 "lirn-header");
    app.set_help_flag("--help", _("show this help"));
    GlobalOptions global;
    bool version = false;
    CLI::Option* settings =
        app.add_option("--settings", global.settingsFile,
                       _("use this settings file instead of the desktop program's"))
            ->type_name("FILE");
    app.add_flag("--version", version, _("show the version"))->disable_flag_override();

    std::vector<Verb> verbs = {addReadVerb(app, global),    addComposeVerb(app, global),
                               addWriteVerb(app, global),   addProfileVerb(app, global),
                               addCatalogVerb(app, global), addApplyVerb(app, global),
                               addCheckVerb(app, global),   addRestoreVerb(app, global)};
    for (Verb& verb : verbs) {
        // The global options may stand after the verb too.
        verb.command->fallthrough();
        verb.command->set_help_flag("--help", _("show this verb's help"));
    }

    const auto parsedVerb = [&]() -> const Verb* {
        for (const Verb& verb : verbs)
            if (verb.command->parsed())
                return &verb;
        return nullptr;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const Verb* verb = parsedVerb();
        writeOut(verb ? verb->command->help("lirn-header") : std::string(usage()));
        return finishOutput(ExitOk);
    } catch (const CLI::ParseError& error) {
        const Verb* verb = parsedVerb();
        std::string message = error.what();
        if (!verb && dynamic_cast<const CLI::ExtrasError*>(&error) && argc > 1)
            message = lhp::batch::format(_("unknown verb \"%s\" (see lirn-header --help)"),
                                         {error.what()});
        else if (verb)
            message = verb->command->get_name() + ": " + message;
        return reportUsage(message + (verb ? lhp::batch::format(_(" (see lirn-header %s --help)"),
                                                                {verb->command->get_name()})
                                           : std::string()));
    }
    if (version) {
        writeOut("lirn-header " LHP_VERSION "\n");
        return finishOutput(ExitOk);
    }
    if (settings->count() > 0 && global.settingsFile.empty())
        return reportUsage(_("--settings needs a FILE"));
    const Verb* verb = parsedVerb();
    if (!verb)
        return reportUsage(_("no verb given (see lirn-header --help)"));
    return finishOutput(verb->run());
}
