/*
 * Applies header field edits to values, layers one set of edits over another, and checks that
 * values bound for a file hold no byte 0x1A. applyEdits and overlayEdits take their first argument
 * by value and return the changed copy. encodeValue and unwritableEdit both find the byte through
 * endOfTextIn.
 */
#include "header/field_edits.h"

namespace lhp::header {

FieldValues applyEdits(FieldValues values, const FieldEdits& edits) {
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (edits[i]) {
            values[i] = *edits[i];
        }
    }
    return values;
}

FieldEdits overlayEdits(FieldEdits base, const FieldEdits& over) {
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (over[i]) {
            base[i] = over[i];
        }
    }
    return base;
}

std::optional<text::EncodeError> endOfTextIn(std::string_view cp932) {
    const std::size_t at = cp932.find(endOfText);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // A value "ab\x1Acd" gives the error at byte offset 2, the first such byte.
    return text::EncodeError{U'\x1a', at};
}

Result<std::string, text::EncodeError> encodeValue(std::string_view utf8) {
    auto encoded = text::encodeUtf8(utf8);
    if (encoded) {
        if (auto problem = endOfTextIn(*encoded)) {
            return Failed{*problem};
        }
    }
    // A failure from encodeUtf8 is passed through unchanged.
    return encoded;
}

std::optional<EditProblem> unwritableEdit(const FieldEdits& edits) {
    for (const FieldInfo& entry : fieldTable()) {
        const auto& edit = edits[index(entry.field)];
        if (edit) {
            if (auto problem = endOfTextIn(*edit)) {
                return EditProblem{entry.field, *problem};
            }
        }
    }
    return std::nullopt;
}

} // namespace lhp::header
