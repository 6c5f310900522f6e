/*
 * Keeps an INI-style settings file in memory as an ordered list of sections, each holding its
 * lines with the blanks around the key and the value stripped. parse splits the bytes into those
 * sections. The read methods look up the last section and the last entry whose names match, with
 * single-byte letter case ignored. The write methods first check that the new key=value line would
 * load back as the same entry, then replace that entry or append one. render writes every section
 * back with CR LF line ends, and save hands that whole text to the file writer.
 */
#include "settings/ini_store.h"

#include "files/safe_writer.h"
#include "text/codec.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace lhp::settings {

namespace {

bool isBlank(char c) {
    // Every control byte and the space count as blank, so tabs and stray CRs around a name or
    // value are stripped too.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view strip(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Letter case is ignored for single-byte letters only. The second byte of a double-byte
// character may itself be a letter (0x8341 and 0x8361 are different characters), so it is
// compared exactly, like the lead byte.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (text::isLeadByte(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i])
                return false;
            // A lead byte that is the last byte has no second byte, so only it is compared.
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i])
                    return false;
            }
        } else if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The key of a line, or nothing for a line without '=' (which never matches a key).
std::optional<std::string_view> lineKey(std::string_view line) {
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return line.substr(0, equals);
}

std::string_view lineValue(std::string_view line) {
    // Only called on lines findEntry matched, which hold '=', so the value is everything after the
    // first '='.
    return line.substr(line.find('=') + 1);
}

// The last line of `lines` whose key is `key`, or lines.size().
std::size_t findEntry(const std::vector<std::string>& lines, std::string_view key) {
    // Searching from the back makes the last of duplicate keys win, and writeText replaces that
    // same line.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto found = lineKey(lines[i]);
        if (found && sameName(*found, key))
            return i;
    }
    return lines.size();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// [sign] digits, or [sign] ("$" | "x" | "0x") hexdigits, letter case free, nothing else around
// it. A hexadecimal value is a magnitude like a decimal one: "$FFFFFFFF" is 4294967295, out of
// range, not -1.
std::optional<std::int32_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A leading 'x' alone also marks hexadecimal: "x1F" and "0x1F" both give 31, and "-$10" gives
    // -16.
    if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is refused.
    if (text.empty())
        return std::nullopt;
    // The negative limit is one larger so that "-2147483648" fits: its magnitude 2147483648 equals
    // the limit.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const int digit = base == 16 ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        magnitude =
            magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the magnitude at most 2^31 before the next multiply, so
        // the uint64 never overflows.
        if (magnitude > limit)
            return std::nullopt;
    }
    // Negating in 64 bits keeps the magnitude 2^31 from overflowing before it becomes INT32_MIN.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

Failed<ValueError> refuse(std::string_view section, std::string_view key, std::string reason) {
    return Failed<ValueError>{
        ValueError{std::string(section), std::string(key), std::move(reason)}};
}

bool holdsLineEnd(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether the line key=value would load again as the same section entry.
Status<ValueError> checkEntry(std::string_view section, std::string_view key,
                              std::string_view value) {
    if (holdsLineEnd(section))
        return refuse(section, key, "the section name holds a line break or a NUL byte");
    if (holdsLineEnd(key))
        return refuse(section, key, "the key holds a line break or a NUL byte");
    if (holdsLineEnd(value))
        return refuse(section, key, "the value holds a line break or a NUL byte");
    if (key.find('=') != std::string_view::npos)
        return refuse(section, key, "the key holds '=', which would end it early");
    const std::string line = std::string(key) + "=" + std::string(value);
    // The loader strips each line, so the checks below see the line as it will be read; the line
    // always holds '=', so it is never empty here.
    const std::string_view loaded = strip(line);
    if (loaded.front() == ';')
        return refuse(section, key, "the line would start with ';' and load as a comment");
    // For example, key "[a" with value "b]" gives "[a=b]", which parse takes as a section header.
    if (loaded.front() == '[' && loaded.back() == ']')
        return refuse(section, key, "the line would load as a section name");
    return {};
}

} // namespace

files::Result<IniStore> IniStore::open(const std::string& path) {
    auto bytes = files::readWholeFile(path);
    if (!bytes) {
        // Only a file that does not exist yet gives an empty store; any other read failure is
        // passed on.
        if (bytes.error().failure == files::Failure::CannotOpen && bytes.error().osError == ENOENT)
            return IniStore{};
        return Failed<files::FileError>{bytes.error()};
    }
    return parse(*bytes);
}

IniStore IniStore::parse(std::string_view bytes) {
    const auto nul = bytes.find('\0');
    // Bytes from the first NUL on are ignored.
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);

    IniStore store;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto end = bytes.find_first_of("\r\n", pos);
        const std::string_view raw =
            bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // CR LF need not be taken as one line end: the empty line between them is dropped.
        pos = end == std::string_view::npos ? bytes.size() : end + 1;

        const std::string_view line = strip(raw);
        if (line.empty() || line.front() == ';')
            continue;
        // This test comes before the '=' split, so a bracketed line holding '=' is a section
        // header, not an entry.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            store.m_sections.push_back(
                Section{std::string(strip(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        // Lines before the first section header belong to no section and are dropped.
        if (store.m_sections.empty())
            continue;
        auto& lines = store.m_sections.back().lines;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            // A line without '=' is kept so render writes it back, though no key ever matches it.
            lines.emplace_back(line);
        } else {
            std::string entry(strip(line.substr(0, equals)));
            entry += '=';
            entry += strip(line.substr(equals + 1));
            lines.push_back(std::move(entry));
        }
    }
    return store;
}

const IniStore::Section* IniStore::findSection(std::string_view name) const {
    // Sections with the same name may repeat; the last one is the one read and written.
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
        if (sameName(it->name, name))
            return &*it;
    }
    return nullptr;
}

IniStore::Section* IniStore::findSection(std::string_view name) {
    // The const search returns a pointer into m_sections; the object itself is not const here, so
    // writing through it is allowed.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

std::string IniStore::readText(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    const Section* found = findSection(section);
    if (!found)
        return std::string(fallback);
    const std::size_t entry = findEntry(found->lines, key);
    if (entry == found->lines.size())
        return std::string(fallback);
    return std::string(lineValue(found->lines[entry]));
}

std::int32_t IniStore::readInteger(std::string_view section, std::string_view key,
                                   std::int32_t fallback) const {
    const Section* found = findSection(section);
    if (!found)
        return fallback;
    const std::size_t entry = findEntry(found->lines, key);
    if (entry == found->lines.size())
        return fallback;
    return parseInteger(lineValue(found->lines[entry])).value_or(fallback);
}

bool IniStore::readFlag(std::string_view section, std::string_view key, bool fallback) const {
    // A value that does not parse as an integer gives the fallback, so "yes" reads as the
    // fallback, not as true.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

Status<ValueError> IniStore::writeText(std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (auto checked = checkEntry(section, key, value); !checked)
        return checked;
    // A new section goes at the end; an existing one keeps its place and its other lines.
    Section* target = findSection(section);
    if (!target) {
        m_sections.push_back(Section{std::string(section), {}});
        target = &m_sections.back();
    }
    std::string line(key);
    line += '=';
    line += value;
    const std::size_t entry = findEntry(target->lines, key);
    // Otherwise the last matching line is overwritten, so later reads, which also take the last
    // match, see the new value.
    if (entry == target->lines.size())
        target->lines.push_back(std::move(line));
    else
        target->lines[entry] = std::move(line);
    return {};
}

Status<ValueError> IniStore::writeInteger(std::string_view section, std::string_view key,
                                          std::int32_t value) {
    return writeText(section, key, std::to_string(value));
}

Status<ValueError> IniStore::writeFlag(std::string_view section, std::string_view key, bool value) {
    return writeText(section, key, value ? "1" : "0");
}

std::string IniStore::render() const {
    std::string out;
    for (const Section& section : m_sections) {
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const std::string& line : section.lines) {
            out += line;
            out += "\r\n";
        }
        // parse skips this blank line after each section, so render then parse gives back the same
        // sections and lines.
        out += "\r\n";
    }
    return out;
}

files::Status IniStore::save(const std::string& path) const {
    return files::writeWholeFile(path, render());
}

} // namespace lhp::settings
