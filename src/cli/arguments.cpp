/*
 * Registers the CLI11 options that several verbs share and turns their parsed values into checked
 * field edits, a catalogue encoding and the user profile from the settings file. addEditOptions
 * stores the option pointers and the command, and explicitEdits later compares them with
 * parse_order(). Because of this, --set and --clear take effect in command-line order, and a later
 * edit of a field replaces an earlier one. Failures found here are printed through reportUsage or
 * printError before their exit code is returned. The settings file is checked with stat before it
 * is opened, so a special file or an oversized one is refused without being read.
 */
#include "cli/arguments.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/output.h"
#include "settings/ini_store.h"
#include "settings/settings_path.h"

#include <sys/stat.h>

#include <cerrno>

namespace lhp::cli {

namespace {

// A settings file is a few hundred bytes; a larger one is a wrong file, not settings.
constexpr off_t kMaxSettingsSize = 64 * 1024 * 1024;

using batch::format;

// FIELD=VALUE of `option` into `edits`: the value in code page 932.
Status<std::string> addAssignment(const char* option, const std::string& given,
                                  batch::FieldEdits& edits) {
    // The first '=' splits the text, so the value may itself hold '='. "Title=a=b" sets Title to
    // "a=b".
    const std::size_t equals = given.find('=');
    if (equals == std::string::npos)
        return Failed{
            format(_("%s needs FIELD=VALUE, not \"%s\""), {option, batch::shownPath(given)})};
    // The field name is checked before the value is encoded, so an unknown field is reported even
    // when its value is also bad.
    auto field = batch::parseFieldName(std::string_view(given).substr(0, equals));
    if (!field)
        return Failed{field.error()};
    auto encoded = header::encodeValue(std::string_view(given).substr(equals + 1));
    if (!encoded)
        return Failed{batch::encodeErrorMessage(*field, encoded.error())};
    // When one field is assigned twice, the later assignment overwrites the earlier one.
    edits[header::index(*field)] = std::move(encoded).value();
    return {};
}

// parse_order() lists each occurrence of an option in command-line order. CLI11 stores the values
// of a TakeAll option in that same order, so the two counters walk `sets` and `clears` in step
// with it. "--clear Title --set Title=x" ends with x; the reverse order ends with Title empty.
Result<batch::FieldEdits, std::string> explicitEdits(const EditOptions& options) {
    batch::FieldEdits edits;
    std::size_t nextSet = 0;
    std::size_t nextClear = 0;
    for (const CLI::Option* option : options.command->parse_order()) {
        // The bound on the counter keeps the index inside the vector even if parse_order lists
        // more occurrences than values.
        if (option == options.set && nextSet < options.sets.size()) {
            if (auto added = addAssignment("--set", options.sets[nextSet++], edits); !added)
                return Failed{added.error()};
        } else if (option == options.clear && nextClear < options.clears.size()) {
            auto field = batch::parseFieldName(options.clears[nextClear++]);
            if (!field)
                return Failed{field.error()};
            // An empty string, unlike an absent entry, is an edit that empties the field.
            edits[header::index(*field)] = std::string();
        }
    }
    return edits;
}

// Why --defaults may not use `profile`: while Name, Homepage or mail still holds the placeholder
// the desktop program shows for a missing value ("Name", "http://", "@"), --defaults would
// stamp that placeholder into every file.
std::optional<std::string> placeholderRefusal(const settings::Profile& profile) {
    // Each placeholder still in place is added as KEY="placeholder", with ", " between entries. A
    // profile text whose fallback is empty is never refused.
    std::string unset;
    for (const settings::ProfileText& text : settings::profileTexts) {
        const std::string_view placeholder = text.fallback;
        if (!placeholder.empty() && profile.*text.member == placeholder)
            unset += (unset.empty() ? "" : ", ") + std::string(text.key) + "=\"" +
                     std::string(placeholder) + "\"";
    }
    if (unset.empty())
        return std::nullopt;
    return format(_("--defaults: the profile still holds placeholders (%s); set your own values "
                    "with lirn-header profile --set KEY=VALUE (an empty VALUE leaves a field "
                    "empty)"),
                  {unset});
}

// `edits` once no value holds a byte 0x1A (else ExitUsage, printed), with a warning for each
// value holding both quote characters.
Result<batch::FieldEdits, int> checkedEdits(batch::FieldEdits edits) {
    // The check for an unwritable edit comes first, so an edit set that is refused prints no quote
    // warnings.
    if (const auto problem = header::unwritableEdit(edits))
        return Failed{reportUsage(batch::encodeErrorMessage(problem->field, problem->error))};
    for (const std::string& name : batch::fieldsWithBothQuotes(edits))
        printError(format(_("warning: %s holds both \" and ': it is written in apostrophes and "
                            "reads back only up to its first apostrophe"),
                          {name}));
    return edits;
}

} // namespace

// Only one kind of option feeds these edits, so their order matters only in that a repeated field
// keeps its last value.
Result<batch::FieldEdits, int> editsWhereEmpty(const std::vector<std::string>& given) {
    batch::FieldEdits edits;
    for (const std::string& assignment : given)
        if (auto added = addAssignment("--set-if-empty", assignment, edits); !added)
            return Failed{reportUsage(added.error())};
    return checkedEdits(std::move(edits));
}

void addFlag(CLI::App& command, const char* name, bool& flag, const char* description) {
    command.add_flag(name, flag, description)->disable_flag_override();
}

void addStackOptions(CLI::App& command, bool& stack, bool& replace) {
    CLI::Option* stackFlag =
        command
            .add_flag("--stack", stack,
                      _("put the new header block above everything, the old block included, as "
                        "the desktop program does (an emptied field then still reads from the "
                        "old block)"))
            ->disable_flag_override();
    // --replace is registered after --stack because it needs the --stack option to exclude it.
    // CLI11 then rejects a command line that gives both.
    command
        .add_flag("--replace", replace,
                  _("replace the header block the file starts with: what happens anyway; kept "
                    "for older command lines"))
        ->disable_flag_override()
        ->excludes(stackFlag);
}

void addOperands(CLI::App& command, const char* name, std::vector<std::string>& operands,
                 const char* description, bool optional) {
    CLI::Option* option = command.add_option(name, operands, description);
    // A required option makes CLI11 fail the parse when no operand is given.
    if (!optional)
        option->required();
}

void addEditOptions(CLI::App& command, EditOptions& options) {
    // The command is kept so that explicitEdits can read its parse_order() after parsing.
    options.command = &command;
    // With expected(1) and no extra arguments, each --set takes exactly one word, so the word
    // after it is not swallowed. TakeAll keeps every repeat, in order.
    options.set = command
                      .add_option("--set", options.sets,
                                  _("set FIELD to VALUE (UTF-8, written in code page 932)"))
                      ->type_name("FIELD=VALUE")
                      ->expected(1)
                      ->allow_extra_args(false)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options.clear = command.add_option("--clear", options.clears, _("empty FIELD"))
                        ->type_name("FIELD")
                        ->expected(1)
                        ->allow_extra_args(false)
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addFlag(command, "--defaults", options.defaults,
            _("the profile's Name, Homepage, mail and generator into Lirndby, HomePage, E-Mail "
              "and MidiDevice, before --set and --clear"));
}

Result<batch::FieldEdits, int> editsFromCommandLine(const EditOptions& options,
                                                    const GlobalOptions& global) {
    // The explicit edits are parsed before the profile is loaded, so a bad --set or --clear is
    // reported without opening the settings file.
    auto given = explicitEdits(options);
    if (!given)
        return Failed{reportUsage(given.error())};
    batch::FieldEdits edits = std::move(given).value();
    if (options.defaults) {
        const auto profile = loadProfile(global);
        if (!profile)
            return Failed{profile.error()};
        if (const auto refused = placeholderRefusal(*profile))
            return Failed{reportUsage(*refused)};
        // The profile edits are the base and the explicit edits are laid over them, so a --set or
        // --clear of the same field takes precedence over the profile value.
        edits = batch::overlayEdits(batch::profileEdits(*profile), edits);
    }
    // The check runs after the overlay, so values coming from the profile must also be writable.
    return checkedEdits(std::move(edits));
}

void addFieldsOption(CLI::App& command, std::string& fields, const char* description) {
    command.add_option("--fields", fields, description)->type_name("F,F,...");
}

void addWalkOptions(CLI::App& command, WalkOptions& options) {
    addFlag(command, "-r,--recursive", options.recursive,
            _("walk the folders inside a folder too"));
    command
        .add_option("--ext", options.extensions,
                    _("in folders, take the files ending in EXT (repeatable; the default is "
                      ".lir and .txt, any letter case)"))
        ->type_name("EXT")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void addEncodingOption(CLI::App& command, std::string& encoding) {
    command.add_option("--encoding", encoding, _("utf8 or cp932"))->type_name("ENCODING");
}

Result<std::optional<batch::CatalogueEncoding>, int> chosenEncoding(const char* verb,
                                                                    const std::string& name) {
    // An empty name means --encoding was not given. The empty optional this returns lets the
    // caller guess the encoding.
    if (name.empty())
        return std::optional<batch::CatalogueEncoding>();
    const auto chosen = batch::parseCatalogueEncoding(name);
    if (!chosen)
        return Failed{reportUsage(std::string(verb) + ": " + chosen.error())};
    return std::optional<batch::CatalogueEncoding>(*chosen);
}

std::string settingsFilePath(const GlobalOptions& global) {
    // An empty --settings value counts as not given.
    if (global.settingsFile.empty())
        return settings::settingsPath();
    return global.settingsFile;
}

Result<settings::IniStore, int> openSettings(const std::string& path) {
    // When stat fails, for example because the file is missing, no check is made here and
    // IniStore::open handles the path. A directory passes this test and goes on to IniStore::open,
    // whose error is printed below.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            printError(batch::describe(
                files::fail(files::Failure::CannotOpen, path, 0, _("not a regular file")).error));
            return Failed{static_cast<int>(ExitFileFailed)};
        }
        // st_size is compared with kMaxSettingsSize (64 MiB) before anything is read.
        if (status.st_size > kMaxSettingsSize) {
            printError(batch::describe(
                files::fail(files::Failure::CannotOpen, path, 0, _("larger than 64 MiB")).error));
            return Failed{static_cast<int>(ExitFileFailed)};
        }
    }
    auto store = settings::IniStore::open(path);
    if (!store) {
        printError(batch::describe(store.error()));
        return Failed{static_cast<int>(ExitFileFailed)};
    }
    return std::move(store).value();
}

Result<settings::Profile, int> loadProfile(const GlobalOptions& global) {
    const std::string path = settingsFilePath(global);
    struct stat status {};
    // Only an explicit --settings path that stat reports as missing is refused. A missing file in
    // the default location goes on to openSettings and gives defaults. Because of the
    // short-circuit, errno is read only when stat has failed.
    if (!global.settingsFile.empty() && ::stat(path.c_str(), &status) != 0 && errno == ENOENT)
        return Failed{reportUsage(
            format(_("--settings: there is no settings file %s (lirn-header --settings FILE "
                     "profile --set KEY=VALUE creates one)"),
                   {batch::shownPath(path)}))};
    auto store = openSettings(path);
    if (!store)
        return Failed{store.error()};
    return settings::readProfile(*store);
}

} // namespace lhp::cli
