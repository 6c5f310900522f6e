#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "text/utf8.h"

#include <memory>

namespace lhp::cli {

namespace {

// Text form: "settings: PATH", then "Name: ...", "Homepage: ...", "mail: ...", "generator: ..."
// and "path: true|false", one a line. JSON: one object with the same keys, path a boolean.
int runProfile(bool json, const GlobalOptions& global) {
    const auto profile = loadProfile(global);
    if (!profile) {
        printError(batch::describe(profile.error()));
        return ExitFileFailed;
    }
    const std::string settingsPath = settingsFilePath(global);
    const std::pair<const char*, const std::string*> texts[] = {
        {settings::keys::name, &profile->name},
        {settings::keys::homepage, &profile->homepage},
        {settings::keys::mail, &profile->mail},
        {settings::keys::generator, &profile->generator},
    };
    const char* const fullPath = profile->fullPath ? "true" : "false";
    std::string out;
    if (json) {
        out = "{\"settings\": " + batch::jsonString(text::sanitizeUtf8(settingsPath));
        for (const auto& [key, value] : texts)
            out += ", " + batch::jsonString(key) + ": " +
                   batch::jsonString(text::toDisplayUtf8(*value));
        out += ", " + batch::jsonString(settings::keys::path) + ": " + fullPath + "}\n";
    } else {
        out = "settings: " + batch::shownPath(settingsPath) + "\n";
        for (const auto& [key, value] : texts)
            out += std::string(key) + ":" +
                   (value->empty() ? std::string() : " " + batch::displayValue(*value)) + "\n";
        out += std::string(settings::keys::path) + ": " + fullPath + "\n";
    }
    writeOut(out);
    return ExitOk;
}

} // namespace

Verb addProfileVerb(CLI::App& app, const GlobalOptions& global) {
    auto json = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand(
        "profile",
        _("The user profile (Name, Homepage, mail, generator, path) and the settings file's "
          "path."));
    addFlag(*command, "--json", *json, _("one JSON object"));
    addExamples(*command, {{"lirn-header profile",
                            N_("your name, home page, mail and generator, and the settings file")},
                           {"lirn-header --settings my.ini profile --json",
                            N_("the profile another settings file holds, as JSON")}});
    return {command, [json, &global] { return runProfile(*json, global); }};
}

} // namespace lhp::cli
