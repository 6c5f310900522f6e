#pragma once
// Crossings between QString and the code page 932 bytes the system keeps. Every crossing in the
// windows goes through these, and through the codec behind them.

#include "text/codec.h"

#include <QString>

#include <string>
#include <string_view>

namespace lhp::ui {

QString fromUtf8(std::string_view utf8);

// Code page 932 bytes as a control shows them. A byte the codec could only escape becomes
// U+FFFD: a lone surrogate in a widget misrenders, and it turns into '?' on the clipboard.
QString displayText(std::string_view cp932);

// A file name's bytes as the user reads them: UTF-8, as Linux names files, when they are valid
// UTF-8; otherwise code page 932, the encoding of names unpacked from Japanese archives (a byte
// neither can show becomes U+FFFD).
QString fileNameText(std::string_view name);

// The text in code page 932, or the first character it cannot hold; U+001A is refused the
// same way (see header::endOfText).
Result<std::string, text::EncodeError> encodeText(const QString& text);

// "U+1F600 (😀)": the character that failed, by code and, where it can be shown, by itself.
QString characterName(const text::EncodeError& error);

} // namespace lhp::ui
