#pragma once
// UTF-8 as the command line and catalogues carry it: strict reading (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF), and the two ways of dealing with bytes that are
// not UTF-8: show them as U+FFFD to people, or keep them as the escapes of the code page 932
// codec (U+DC80..U+DCFF) so that they come back as the same bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace lhp::text {

// One character read from UTF-8: its code point and the number of bytes it took, or a length of
// 0 when the bytes at the start of the view are not one valid character.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

// The character at `pos` of `s` (pos < s.size()).
Utf8Char readUtf8(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of `c` (a Unicode scalar value, or a lone surrogate, written as its
// three bytes) to `out`.
void appendUtf8(std::string& out, char32_t c);

// Appends `c` (a Unicode scalar value) to `out`, as a surrogate pair above U+FFFF.
void appendUtf16(std::u16string& out, char32_t c);

bool isValidUtf8(std::string_view bytes);

// `bytes` with every byte that does not start a valid character replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// UTF-8 to UTF-16 in which each byte b that is not part of a valid character becomes the escape
// U+DC00 + b (see codec.h), so that encode() gives the bytes back.
std::u16string utf8ToUtf16(std::string_view bytes);

} // namespace lhp::text
