/*
 * Converts between QString and code page 932 bytes through the text codec. displayText swaps
 * escape units for U+FFFD. fileNameText tries UTF-8 first and then falls back to displayText.
 * encodeText adds a check for the end-of-text character on top of the codec's own refusals, and
 * characterName formats a failing character for messages.
 */
#include "ui/text_bridge.h"

#include "header/field_edits.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>

namespace lhp::ui {

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString displayText(std::string_view cp932) {
    const std::u16string decoded = text::decode(cp932);
    QString shown = QString::fromStdU16String(decoded);
    // Iterates by reference, so units are rewritten in place. Only the units that text::isEscape
    // marks are changed.
    for (QChar& unit : shown) {
        if (text::isEscape(unit.unicode())) {
            unit = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

QString fileNameText(std::string_view name) {
    // A stateless decoder makes hasError describe this call alone. One invalid sequence sends the
    // whole name down the code page 932 path, not just the bad bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString shown = utf8.decode(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (!utf8.hasError()) {
        return shown;
    }
    return displayText(name);
}

Result<std::string, text::EncodeError> encodeText(const QString& text) {
    auto encoded = text::encode(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size())));
    if (encoded) {
        // Checked only after a successful encode. Text that encodes but holds the end-of-text
        // character fails with the problem that header::endOfTextIn returns.
        if (const auto problem = header::endOfTextIn(*encoded)) {
            return Failed{*problem};
        }
    }
    return encoded;
}

QString characterName(const text::EncodeError& error) {
    const QString code = fromUtf8(error.codePointName());
    const char32_t c = error.codePoint;
    // Control characters below U+0020, surrogate halves and values past U+10FFFF show only their
    // code. U+1F600 passes this test and gets its own glyph in parentheses.
    const bool showable = c >= 0x20 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    if (!showable) {
        return code;
    }
    return QStringLiteral("%1 (%2)").arg(code, QString::fromUcs4(&c, 1));
}

} // namespace lhp::ui
