#include "cli/common.h"
#include "cli/verbs.h"

namespace lhp::cli {

// Text form: "settings: PATH", then "Name: ...", "Homepage: ...", "mail: ...", "generator: ..."
// and "path: true|false", one a line. JSON: one object with the same keys, path a boolean.
int runProfile(const QStringList& args, const GlobalOptions& global) {
    auto parsed = parseArgs("profile", args, {{"--json"}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (!parsed->operands.isEmpty())
        return reportUsage({"profile: takes no FILE"});
    const auto profile = loadProfile(global);
    if (!profile) {
        printError(profile.error().messageWithReason());
        return ExitFileFailed;
    }

    const std::string settingsPath = sanitizeUtf8(settingsFilePath(global));
    const std::pair<const char*, const std::string*> texts[] = {
        {settings::keys::name, &profile->name},
        {settings::keys::homepage, &profile->homepage},
        {settings::keys::mail, &profile->mail},
        {settings::keys::generator, &profile->generator},
    };
    const char* const fullPath = profile->fullPath ? "true" : "false";
    std::string out;
    if (parsed->has("--json")) {
        out = "{\"settings\": " + jsonString(settingsPath);
        for (const auto& [key, value] : texts)
            out += ", " + jsonString(key) + ": " + jsonString(text::toDisplayUtf8(*value));
        out += ", " + jsonString(settings::keys::path) + ": " + fullPath + "}\n";
    } else {
        out = "settings: " + escapeLine(settingsPath) + "\n";
        for (const auto& [key, value] : texts)
            out += std::string(key) + ":" +
                   (value->empty() ? std::string() : " " + displayValue(*value)) + "\n";
        out += std::string(settings::keys::path) + ": " + fullPath + "\n";
    }
    writeOut(out);
    return ExitOk;
}

} // namespace lhp::cli
