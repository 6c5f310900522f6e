#pragma once
// The settings file: an INI text in code page 932, loaded whole into an in-memory copy, read
// and changed there, and written back whole. Nobody keeps it open: every use opens, reads or
// writes, saves (writers only) and releases within one handler.
//
// Loading: lines end at CR LF, LF or CR; a NUL byte ends the text. Each line is stripped of
// bytes <= 0x20 at both ends; empty lines and lines starting with ';' are dropped; "[name]"
// starts a section (name stripped; a repeated name starts a second section); lines before the
// first section are dropped; other lines join the current section, as "key=value" with both
// sides stripped when they hold '=', unchanged otherwise.
// Look-up: section names and keys compare with the case of single-byte letters ignored (the
// two bytes of a double-byte character compare exactly); the last occurrence wins, for sections
// and keys alike: a key is looked for in the last section of the name only.
// Saving: every section as "[name]", its lines, then one empty line; every line ends in CR LF.

#include "files/file_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::settings {

// A text value the file could not hold as it is: it would read back differently.
struct ValueError {
    std::string section;
    std::string key;
    std::string reason; // English, for the terminal
};

class IniStore {
public:
    // An empty copy (what a missing file loads as).
    IniStore() = default;

    // Builds the copy from the file at `path`; a missing file gives an empty copy and no error.
    // A file that exists but cannot be read: CannotOpen.
    static files::Result<IniStore> open(const std::string& path);
    // Builds the copy from bytes already read.
    static IniStore parse(std::string_view bytes);

    // The value, or `fallback` when the section or key is missing. A present key with an empty
    // value gives the empty text.
    std::string readText(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
    // Decimal with optional sign, or hexadecimal after "$", "x" or "0x" (any letter case), which
    // may also take a sign ("-$10" is -16); empty, other text or outside the signed 32-bit range
    // gives `fallback`. A hexadecimal value is a magnitude: "$FFFFFFFF" is out of range, not -1.
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;
    // An integer; any integer other than 0 is true.
    bool readFlag(std::string_view section, std::string_view key, bool fallback) const;

    // Change the copy only. An entry that would load back as something else is refused and the
    // copy is left as it was: CR, LF or NUL in the section, key or value (they would split or
    // end the line), '=' in the key, or a line that would load as a comment or a section.
    // Blanks at either end of a value are kept here but, as the file layout has it, are gone
    // after the next save and open.
    Status<ValueError> writeText(std::string_view section, std::string_view key,
                                 std::string_view value);
    // Written in decimal. Fails only as writeText does for the section and key.
    Status<ValueError> writeInteger(std::string_view section, std::string_view key,
                                    std::int32_t value);
    // Written as "1" or "0". Fails only as writeText does for the section and key.
    Status<ValueError> writeFlag(std::string_view section, std::string_view key, bool value);

    // The file text as save() writes it.
    std::string render() const;
    // Writes render() to `path` through the safe writer (creating the file when missing).
    files::Status save(const std::string& path) const;

private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };
    const Section* findSection(std::string_view name) const;
    Section* findSection(std::string_view name);

    std::vector<Section> m_sections;
};

} // namespace lhp::settings
