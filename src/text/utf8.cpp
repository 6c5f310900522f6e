/*
 * Reads and writes UTF-8 one character at a time. readUtf8 decodes and checks a single sequence,
 * and isValidUtf8, sanitizeUtf8 and utf8ToUtf16 walk a string with it, moving on by the length it
 * returns. sanitizeUtf8 repairs text for display, while utf8ToUtf16 keeps each bad byte as the
 * escape U+DC00 + byte, which encode() turns back into that byte. appendUtf8 and appendUtf16 write
 * one code point in each form.
 */
#include "text/utf8.h"

namespace lhp::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

Utf8Char readUtf8(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t length;
    char32_t c;
    char32_t min;
    // C0 and C1 are refused as lead bytes because they could only start an overlong two-byte form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {0, 0};
    }
    // pos < s.size() keeps this subtraction from wrapping, and a sequence cut short at the end is
    // rejected.
    if (s.size() - pos < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    // This rejects overlong three- and four-byte forms, F4 leads above U+10FFFF and encoded
    // surrogates. For example, E0 80 80 builds 0, which is below 0x800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // For example, U+1F600 gives 0xF600, and 0xF600 >> 10 = 0x3D makes D83D, while 0xF600 &
        // 0x3FF = 0x200 makes DE00.
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Char c = readUtf8(bytes, pos);
        if (c.length == 0)
            return false;
        pos += c.length;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = readUtf8(bytes, pos);
        if (c.length == 0) {
            appendUtf8(out, kReplacement);
            // Only the first byte of a bad sequence is replaced, and the scan resumes at the next
            // byte, so each stray continuation byte gets its own U+FFFD.
            ++pos;
        } else {
            out.append(bytes.substr(pos, c.length));
            pos += c.length;
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = readUtf8(bytes, pos);
        if (c.length == 0) {
            // The byte is at least 0x80 here, since ASCII always reads as valid, so the escape
            // lies in U+DC80..U+DCFF.
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[pos]));
            ++pos;
            continue;
        }
        appendUtf16(out, c.codePoint);
        pos += c.length;
    }
    return out;
}

} // namespace lhp::text
