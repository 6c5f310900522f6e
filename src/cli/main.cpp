// lirn-header: reads, composes and writes the header of Lirn data files from a terminal.

#include "batch/translate.h"
#include "cli/output.h"
#include "cli/verbs.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace lhp::cli;

const char* usage() {
    return _(
        "Usage: lirn-header [--settings FILE] VERB [OPTION]... [PATH]...\n"
        "\n"
        "Reads, composes and writes the header of Lirn data files (code page 932 text).\n"
        "A folder given as PATH stands for its data files (.lir and .txt, or those --ext names;\n"
        "-r: in its sub-folders too).\n"
        "\n"
        "Verbs:\n"
        "  read [--all | --fields F,F,... | --format TEMPLATE | --json] [-r] [--ext EXT]... "
        "PATH...\n"
        "      The fields of each file that hold a value, as the desktop program loads them.\n"
        "  compose [--set FIELD=VALUE]... [--clear FIELD]... [--defaults] [--utf8 | --cp932]\n"
        "      The header lines, for the clipboard.\n"
        "  write [--set FIELD=VALUE]... [--clear FIELD]... [--set-if-empty FIELD=VALUE]...\n"
        "        [--defaults] [--dry-run] [--backup] [--preserve-mtime] [--stack] [--force]\n"
        "        [--create] [-r] [--ext EXT]... [--quiet] PATH...\n"
        "      Puts the edited header in place of the header block each file starts with.\n"
        "  restore [--dry-run] [-r] [--ext EXT]... [--quiet] PATH...\n"
        "      Puts the backups write --backup and apply --backup keep back in place.\n"
        "  profile [--json] [--set KEY=VALUE]...\n"
        "      The user profile and the settings file's path; --set changes it.\n"
        "  catalog [--json] [--fields F,F,...] [-r] [--ext EXT]... [--encoding utf8|cp932]\n"
        "          [--quiet] PATH...\n"
        "      One row per data file with its fields, as CSV or JSON Lines.\n"
        "  apply [--dry-run] [--stack] [--force] [--backup] [--preserve-mtime] [--keep-going]\n"
        "        [--encoding utf8|cp932] [--quiet] CATALOG\n"
        "      Writes the headers a catalogue lists, as write writes them.\n"
        "  check [--json | -l] [-r] [--ext EXT]... [--quiet] PATH...\n"
        "      Reports what will surprise a user of the header.\n"
        "  help [VERB]\n"
        "      This text, or the verb's own help: its options and examples.\n"
        "\n"
        "FIELD: Title, Lirndby, Composer, Arranger, Lyricist, DataDate, Artist, ComposedYear,\n"
        "  Genre, HomePage, E-Mail, LirnVersion, DataVersion, Comment, MidiDevice, Impression\n"
        "  (any letter case), or the captions of the desktop program (タイトル, 作曲者, ...).\n"
        "  VALUE: UTF-8, written in code page 932.\n"
        "--defaults: the profile's Name, Homepage, mail and generator into Lirndby, HomePage,\n"
        "  E-Mail and MidiDevice, as the desktop program's user defaults button does; refused\n"
        "  (exit 2) while Name, Homepage or mail still holds its placeholder (profile --set).\n"
        "\n"
        "Global options (before or after the verb):\n"
        "  --settings FILE   use this settings file instead of the desktop program's (it must\n"
        "                    exist, except for profile --set, which creates it)\n"
        "  -h, --help        show this help (VERB --help or help VERB: that verb's own)\n"
        "  --version         show the version\n"
        "\n"
        "Examples:\n"
        "  lirn-header read song.lir\n"
        "  lirn-header write --set 'Title=Moonlight' --set 'Composer=Debussy' song.lir\n"
        "  lirn-header catalog --recursive songs > songs.csv   (edit it, then apply it)\n"
        "  lirn-header help write   (each verb's options and examples)\n"
        "\n"
        "Exit status: 0 done; 1 a file could not be read or written (the others were still\n"
        "done); 2 bad usage, an unknown field or a value code page 932 cannot hold (no file\n"
        "touched). check: 0 clean, 1 findings, 2 bad usage or a file it could not read.\n");
}

// CLI11's help layout with its words in the user's language. The verbs copy the formatter of
// the program when they are added, so it is set before them.
class TranslatedFormatter : public CLI::Formatter {
public:
    TranslatedFormatter() {
        label("Usage", _("Usage"));
        label("OPTIONS", _("OPTIONS"));
        label("Positionals", _("Positionals"));
        label("REQUIRED", _("REQUIRED"));
        label("SUBCOMMAND", _("VERB"));
        label("SUBCOMMANDS", _("VERB"));
    }
};

// CLI11 words its failures in English with the names and arguments inside; the common ones are
// said again in the user's language, any other is shown as CLI11 words it. `atTop`: no verb was
// recognised, so an unexpected word stands where the verb should.
std::string translatedFailure(const CLI::ParseError& error, bool atTop) {
    const std::string what = error.what();
    const auto after = [&what](std::string_view prefix) -> std::optional<std::string> {
        if (what.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        return what.substr(prefix.size());
    };
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        for (const char* prefix : {"The following arguments were not expected: ",
                                   "The following argument was not expected: "})
            if (const auto rest = after(prefix))
                return lhp::batch::format(atTop ? _("unknown verb \"%s\" (see lirn-header --help)")
                                                : _("unexpected argument: %s"),
                                          {*rest});
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        const std::string_view suffix = " is required";
        if (what.size() > suffix.size() &&
            what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0)
            return lhp::batch::format(_("%s is missing"), {std::string_view(what).substr(
                                                              0, what.size() - suffix.size())});
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "NAME: 1 required TYPE missing", "Expected ... arguments to NAME, got N", ...
        std::string name = what.substr(0, what.find(':'));
        const std::size_t to = what.find(" arguments to ");
        if (to != std::string::npos)
            name = what.substr(to + 14, what.find(',', to) - to - 14);
        if (name.rfind('-', 0) == 0)
            return lhp::batch::format(_("%s needs a value"), {name});
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        const std::size_t colon = what.find(':');
        if (what.find("too many inputs for a flag") != std::string::npos &&
            colon != std::string::npos)
            return lhp::batch::format(_("%s takes no value"), {what.substr(0, colon)});
    }
    return what;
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
    // Blocks of 128 KiB and more are mapped and go back to the system when freed. glibc raises
    // that threshold on its own as large blocks are freed (up to 32 MiB), after which the steps
    // of a growing long value stay in the heap: tens of MiB more at the peak.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    openClosedStandardDescriptors();
    bindMessages();

    CLI::App app(_("Reads, composes and writes the header of Lirn data files (code page 932 "
                   "text)."),
                 "lirn-header");
    app.formatter(std::make_shared<TranslatedFormatter>());
    app.option_defaults()->group(_("Options"));
    app.set_help_flag("-h,--help", _("show this help"));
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
        verb.command->set_help_flag("-h,--help", _("show this verb's help"));
        verb.command->group(_("Verbs"));
    }
    // help [VERB]: the same text as --help and VERB --help. Answered before CLI11 parses, which
    // would take VERB for the verb itself.
    std::size_t at = 1;
    if (at < static_cast<std::size_t>(argc) && std::string_view(argv[at]) == "--settings")
        at += 2;
    else if (at < static_cast<std::size_t>(argc) &&
             std::string_view(argv[at]).starts_with("--settings="))
        at += 1;
    if (at < static_cast<std::size_t>(argc) && std::string_view(argv[at]) == "help") {
        if (at + 1 >= static_cast<std::size_t>(argc)) {
            writeOut(usage());
            return finishOutput(ExitOk);
        }
        const std::string_view topic = argv[at + 1];
        for (const Verb& verb : verbs)
            if (verb.command->get_name() == topic) {
                writeOut(verb.command->help("lirn-header"));
                return finishOutput(ExitOk);
            }
        return reportUsage(
            lhp::batch::format(_("unknown verb \"%s\" (see lirn-header --help)"), {topic}));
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
        std::string message = translatedFailure(error, !verb);
        if (verb)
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
