#pragma once
// The sixteen header fields, in composition order, and what ties each to its control, its
// caption, its written prefixes and the keys accepted on reading. Everything that walks the
// fields walks this table.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lhp::header {

enum class Field {
    Title,
    Lirndby,
    Composer,
    Arranger,
    Lyricist,
    DataDate,
    Artist,
    ComposedYear,
    Genre,
    HomePage,
    EMail,
    LirnVersion,
    DataVersion,
    Comment,
    MidiDevice,
    Impression,
};

inline constexpr std::size_t fieldCount = 16;

constexpr std::size_t index(Field field) {
    return static_cast<std::size_t>(field);
}

struct FieldInfo {
    Field field;
    std::string_view name;            // "Title", ..., "E-Mail", ...
    std::string_view control;         // "Edit6", "ComboBox2", ...
    std::string_view caption;         // the label beside the control, UTF-8
    std::string_view doublePrefix;    // ";*Title": the line's start before a double-quoted value
    std::string_view alternatePrefix; // before a value in alternateQuote
    std::span<const std::string_view> keys; // code page 932 bytes, small letters only
    bool isList; // shown in an editable drop-down box (Genre, MidiDevice)
};

// The table, indexed by Field.
const std::array<FieldInfo, fieldCount>& fieldTable();
inline const FieldInfo& info(Field field) {
    return fieldTable()[index(field)];
}

// The field whose name is `name`, ASCII letter case ignored ("title", "E-MAIL"), or whose
// caption in the main window is `name` exactly (UTF-8, "タイトル", "作曲者").
std::optional<Field> fieldByName(std::string_view name);

// The longest key that `bytes` begins with, under the key comparison rule: a byte 0x81-0x9F or
// 0xE0-0xFC and the byte after it compare as a pair exactly; a single byte A-Z compares equal to
// a-z; every other byte compares exactly. A key counts only when all its bytes are in `bytes`.
struct KeyMatch {
    Field field;
    std::size_t length; // bytes of the key
};
std::optional<KeyMatch> lookupKey(std::string_view bytes);

// No key is longer than this; a look-up never needs more bytes than this.
inline constexpr std::size_t longestKey = 18;
// More than any header line adds around its value: ";*", the longest key, two quotes. A long
// value is read with this much room to spare, so that its line can be made in the same memory.
inline constexpr std::size_t lineFrame = 2 + longestKey + 2;

// The written form's second quote character (apostrophe), used for a value that holds a
// double quote. Fixed for the life of the program.
inline constexpr char alternateQuote = '\'';

// Sixteen values in composition order: the header as the window or a file holds it.
using FieldValues = std::array<std::string, fieldCount>;

} // namespace lhp::header
