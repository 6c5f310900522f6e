#pragma once
// The keys of the settings file and their defaults, in one table, and the user profile read
// from it. Values are code page 932 bytes.

#include "header/field_table.h"
#include "settings/ini_store.h"

#include <cstdint>
#include <string>

namespace lhp::settings {

namespace keys {
inline constexpr const char* windowSection = "window";
inline constexpr const char* userSection = "UserInfo";
// Read in lower case at start-up, written capitalised at close; case does not matter.
inline constexpr const char* heightRead = "height";
inline constexpr const char* widthRead = "width";
inline constexpr const char* topRead = "top";
inline constexpr const char* leftRead = "left";
inline constexpr const char* heightWritten = "Height";
inline constexpr const char* widthWritten = "Width";
inline constexpr const char* topWritten = "Top";
inline constexpr const char* leftWritten = "Left";
inline constexpr const char* name = "Name";
inline constexpr const char* homepage = "Homepage";
inline constexpr const char* mail = "mail";
inline constexpr const char* generator = "generator";
inline constexpr const char* path = "path";
} // namespace keys

namespace defaults {
inline constexpr std::int32_t height = 299;
inline constexpr std::int32_t width = 696;
inline constexpr std::int32_t top = 135;
inline constexpr std::int32_t left = 193;
inline constexpr const char* name = "Name";
inline constexpr const char* homepage = "http://";
inline constexpr const char* mail = "@";
inline constexpr const char* generator = "";
inline constexpr bool path = false;
} // namespace defaults

struct Profile {
    std::string name;
    std::string homepage;
    std::string mail;
    std::string generator;
    bool fullPath = false;
};

// The profile's texts, in the order the settings file and the user settings window hold them:
// the key, the default, where the text is kept, and the header field it fills (the main window's
// user-defaults button, lirn-header's --defaults).
struct ProfileText {
    const char* key;
    const char* fallback;
    std::string Profile::*member;
    header::Field field;
};
inline constexpr ProfileText profileTexts[] = {
    {keys::name, defaults::name, &Profile::name, header::Field::Lirndby},
    {keys::homepage, defaults::homepage, &Profile::homepage, header::Field::HomePage},
    {keys::mail, defaults::mail, &Profile::mail, header::Field::EMail},
    {keys::generator, defaults::generator, &Profile::generator, header::Field::MidiDevice},
};

struct Geometry {
    std::int32_t height = defaults::height;
    std::int32_t width = defaults::width;
    std::int32_t top = defaults::top;
    std::int32_t left = defaults::left;
};

// The profile with the defaults for missing keys.
Profile readProfile(const IniStore& store);
// Writes Name, Homepage, mail, generator (texts) and path (flag), in that order.
Status<ValueError> writeProfile(IniStore& store, const Profile& profile);

Geometry readGeometry(const IniStore& store);
// Writes Height, Width, Top, Left, in that order.
void writeGeometry(IniStore& store, const Geometry& geometry);

} // namespace lhp::settings
