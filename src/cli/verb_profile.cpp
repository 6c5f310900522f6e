// profile: shows the user profile and the settings file's path; profile --set changes it.

#include "batch/field_edits.h"
#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "header/field_edits.h"
#include "settings/settings_path.h"
#include "text/utf8.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace lhp::cli {

namespace {

using batch::format;

struct ProfileOptions {
    bool json = false;
    std::vector<std::string> sets; // KEY=VALUE, in command-line order
};

// Text form: "settings: PATH", then "Name: ...", "Homepage: ...", "mail: ...", "generator: ..."
// and "path: true|false", one a line. JSON: one object with the same keys, path a boolean.
std::string profileOutput(const settings::Profile& profile, const std::string& settingsPath,
                          bool json) {
    // In both forms path is written as a bare true or false, not as a quoted string.
    const char* const fullPath = profile.fullPath ? "true" : "false";
    std::string out;
    if (json) {
        // The settings path is made valid UTF-8 for JSON, and each profile text is converted with
        // toDisplayUtf8 from the stored form.
        out = "{\"settings\": " + batch::jsonString(text::sanitizeUtf8(settingsPath));
        // Each entry of profileTexts pairs a key with a pointer to a Profile member, and
        // profile.*text.member reads that member.
        for (const settings::ProfileText& text : settings::profileTexts)
            out += ", " + batch::jsonString(text.key) + ": " +
                   batch::jsonString(text::toDisplayUtf8(profile.*text.member));
        return out + ", " + batch::jsonString(settings::keys::path) + ": " + fullPath + "}\n";
    }
    out = "settings: " + batch::shownPath(settingsPath) + "\n";
    for (const settings::ProfileText& text : settings::profileTexts) {
        const std::string& value = profile.*text.member;
        // The blank after the colon appears only for a non-empty value, so an empty Name prints as
        // "Name:".
        out += std::string(text.key) + ":" +
               (value.empty() ? std::string() : " " + batch::displayValue(value)) + "\n";
    }
    return out + settings::keys::path + ": " + fullPath + "\n";
}

// ASCII-only letter-case folding: strings of different lengths never match, and bytes outside A to
// Z must be equal. For example "NAME" matches "Name", but "Names" does not.
bool sameKey(std::string_view given, std::string_view key) {
    if (given.size() != key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(given[i]) != lower(key[i]))
            return false;
    }
    return true;
}

// 0/1, true/false (letter case free).
std::optional<bool> parseFlag(std::string_view value) {
    // For example "TRUE" and "1" give true, "False" gives false, and "yes" gives no value.
    if (value == "1" || sameKey(value, "true"))
        return true;
    if (value == "0" || sameKey(value, "false"))
        return false;
    return std::nullopt;
}

// The given KEY=VALUE pairs applied to `store`, all or none. A refusal is the message.
Result<settings::IniStore, std::string> applySets(settings::IniStore store,
                                                  const std::vector<std::string>& sets) {
    // The store is taken by value, so every change goes into this copy; any refusal returns before
    // the caller can save, which is what makes it all or none.
    for (const std::string& given : sets) {
        // The split is at the first '=', so the value may hold more of them: "Homepage=a=b" gives
        // the key Homepage and the value "a=b".
        const std::size_t equals = given.find('=');
        if (equals == std::string::npos)
            return Failed{
                format(_("profile --set needs KEY=VALUE, not \"%s\""), {batch::shownPath(given)})};
        const std::string_view key = std::string_view(given).substr(0, equals);
        const std::string_view value = std::string_view(given).substr(equals + 1);
        // path is stored as a flag rather than as a text, so it is handled before the text keys
        // are looked up.
        if (sameKey(key, settings::keys::path)) {
            const auto flag = parseFlag(value);
            if (!flag)
                return Failed{format(_("profile --set: path takes 0, 1, true or false, not \"%s\""),
                                     {batch::shownPath(std::string(value))})};
            (void)store.writeFlag(settings::keys::userSection, settings::keys::path, *flag);
            continue;
        }
        const settings::ProfileText* text = nullptr;
        for (const settings::ProfileText& candidate : settings::profileTexts)
            if (sameKey(key, candidate.key))
                text = &candidate;
        if (!text)
            return Failed{format(_("profile --set: unknown key \"%s\" (keys: Name, Homepage, mail, "
                                   "generator, path)"),
                                 {batch::shownPath(std::string(key))})};
        // The settings file holds code page 932, and the value goes into data files as it is.
        auto encoded = header::encodeValue(value);
        if (!encoded)
            return Failed{batch::encodeErrorMessage(text->key, encoded.error())};
        const std::string& bytes = *encoded;
        // A byte counts as blank at 0x20 or below, which covers the space and all control
        // characters. The check runs on the encoded bytes, and an empty value passes it.
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
        if (!bytes.empty() && (blank(bytes.front()) || blank(bytes.back())))
            return Failed{format(_("profile --set: %s: the settings file drops blanks and control "
                                   "characters at either end of a value"),
                                 {text->key})};
        // A write error from the store carries a reason, which is shown after the key.
        if (auto written = store.writeText(settings::keys::userSection, text->key, bytes); !written)
            return Failed{format(_("profile --set: %s: %s"), {text->key, written.error().reason})};
    }
    // The changed copy is returned to the caller, which saves it.
    return store;
}

int runProfileSet(const ProfileOptions& options, const GlobalOptions& global) {
    const std::string path = settingsFilePath(global);
    auto store = openSettings(path);
    if (!store)
        return store.error();
    // A refused KEY=VALUE is a usage error, and the settings file is not written.
    auto changed = applySets(std::move(store).value(), options.sets);
    if (!changed)
        return reportUsage(changed.error());
    // A --settings file in a folder not made yet: the folder is made, as for the default file.
    if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        settings::makeFolders(path.substr(0, slash));
    // Only a failed save gives ExitFileFailed; earlier refusals are usage errors.
    if (const auto saved = changed->save(path); !saved) {
        printError(batch::describe(saved.error()));
        return ExitFileFailed;
    }
    // The profile is read back from the changed store, so it is shown as it was written.
    writeOut(profileOutput(settings::readProfile(*changed), path, options.json));
    return ExitOk;
}

int runProfile(const ProfileOptions& options, const GlobalOptions& global) {
    // Any --set takes the writing path; without one the profile is only loaded and shown.
    if (!options.sets.empty())
        return runProfileSet(options, global);
    const auto profile = loadProfile(global);
    if (!profile)
        return profile.error();
    writeOut(profileOutput(*profile, settingsFilePath(global), options.json));
    return ExitOk;
}

} // namespace

Verb addProfileVerb(CLI::App& app, const GlobalOptions& global) {
    auto options = std::make_shared<ProfileOptions>();
    CLI::App* command = app.add_subcommand(
        "profile",
        _("The user profile (Name, Homepage, mail, generator, path) and the settings file's "
          "path. --set KEY=VALUE changes a key (its letter case is free) and writes the settings "
          "file, creating it (and its folder) when missing; the profile is then shown as "
          "written. Values are UTF-8 and stored in code page 932; path takes 0, 1, true or "
          "false. A --settings FILE that does not exist is an error (exit 2), except for "
          "profile --set, which creates it."));
    addFlag(*command, "--json", options->json, _("one JSON object"));
    // --set can be repeated: each use takes one value, TakeAll keeps every use in order, and
    // allow_extra_args(false) stops a --set from taking the words that follow it.
    command
        ->add_option("--set", options->sets,
                     _("set KEY (Name, Homepage, mail, generator, path) to VALUE"))
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addExamples(*command,
                {{"lirn-header profile --set 'Name=Aoi' --set 'Homepage=https://example.jp/'",
                  N_("your name and home page for --defaults, written to the settings file")},
                 {"lirn-header --settings my.ini profile --json",
                  N_("the profile another settings file holds, as JSON")}});
    return {command, [options, &global] { return runProfile(*options, global); }};
}

} // namespace lhp::cli
