/*
 * Builds and checks per-field edit sets, indexed by header::index of a field. It covers edits
 * taken from the profile, fill-ins for empty fields, the fields whose new value holds both quote
 * kinds, field names parsed from text, and messages for values that cannot be encoded.
 */
#include "batch/field_edits.h"

#include "batch/translate.h"
#include "text/utf8.h"

namespace lhp::batch {

// Each entry of profileTexts names a field and a member of Profile. Fields that no entry names get
// no edit.
FieldEdits profileEdits(const settings::Profile& profile) {
    FieldEdits edits;
    for (const settings::ProfileText& text : settings::profileTexts)
        edits[header::index(text.field)] = profile.*text.member;
    return edits;
}

// An ifEmpty value is used only where edits has no edit for the field and the current value is
// empty. Any explicit edit, even a clear, wins.
FieldEdits withEditsWhereEmpty(FieldEdits edits, const FieldEdits& ifEmpty,
                               const header::FieldValues& current) {
    for (std::size_t i = 0; i < header::fieldCount; ++i)
        if (ifEmpty[i] && !edits[i] && current[i].empty())
            edits[i] = ifEmpty[i];
    return edits;
}

// Names come out in field-table order.
std::vector<std::string> fieldsWithBothQuotes(const FieldEdits& edits) {
    std::vector<std::string> names;
    for (const header::FieldInfo& info : header::fieldTable()) {
        const auto& edit = edits[header::index(info.field)];
        if (edit && edit->find('"') != std::string::npos &&
            edit->find(header::alternateQuote) != std::string::npos)
            names.emplace_back(info.name);
    }
    return names;
}

Result<header::Field, std::string> parseFieldName(std::string_view name) {
    if (const auto field = header::fieldByName(name))
        return *field;
    // The list of known names follows field-table order, joined by ", ". The unknown name is
    // sanitized before it goes into the message.
    std::string known;
    for (const header::FieldInfo& info : header::fieldTable())
        known += (known.empty() ? "" : ", ") + std::string(info.name);
    return Failed{
        format(_("unknown field \"%s\" (the fields are %s)"), {text::sanitizeUtf8(name), known})};
}

Result<std::vector<header::Field>, std::string> parseFieldList(std::string_view list) {
    std::vector<header::Field> chosen;
    // An empty list means every field, in table order.
    if (list.empty()) {
        for (const header::FieldInfo& info : header::fieldTable())
            chosen.push_back(info.field);
        return chosen;
    }
    // Duplicates are kept: "Title,Title" gives Title twice. After a trailing comma, the empty last
    // name still goes through parseFieldName.
    while (true) {
        const std::size_t comma = list.find(',');
        auto field = parseFieldName(list.substr(0, comma));
        if (!field)
            return Failed{field.error()};
        chosen.push_back(*field);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return chosen;
}

std::string encodeErrorMessage(header::Field field, const text::EncodeError& error) {
    return encodeErrorMessage(header::info(field).name, error);
}

// Checks come in a fixed order: U+001A, then U+FFFD, then any other non-ASCII scalar value, which
// is shown with the character itself. For U+1F600 the character is appended as UTF-8 after its
// name.
std::string encodeErrorMessage(std::string_view name, const text::EncodeError& error) {
    constexpr char32_t replacement = 0xFFFD;
    const char32_t code = error.codePoint;
    if (code == U'\x1a')
        return format(_("%s: %s cannot be written: a byte 0x1A ends the text of a data file, and "
                        "every reader would stop there"),
                      {name, error.codePointName()});
    if (code == replacement)
        return format(_("%s: %s cannot be written in code page 932 (or the value is not valid "
                        "UTF-8)"),
                      {name, error.codePointName()});
    // Only scalar values can be turned into UTF-8 for display. ASCII, surrogates and values above
    // U+10FFFF get the message without the character.
    if (code > 0x7F && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF) {
        std::string character;
        text::appendUtf8(character, code);
        return format(_("%s: %s (%s) cannot be written in code page 932"),
                      {name, error.codePointName(), character});
    }
    return format(_("%s: %s cannot be written in code page 932"), {name, error.codePointName()});
}

} // namespace lhp::batch
