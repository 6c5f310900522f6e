#pragma once
// Code page 932 (Windows-31J) <-> UTF-16, as glibc iconv's "CP932" maps it: NEC and IBM
// extensions, 0x5C as backslash, 0x8160 as U+FF5E, and on encoding the characters Linux input
// methods type for them (U+301C, U+2212, U+00A5, ...).
//
// Decoding never loses a byte: a byte that does not start a valid character (0x80, 0xA0,
// 0xFD-0xFF, a lead byte without a valid trail byte, the lead byte of an unassigned code) becomes
// the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), and encoding turns that back into the byte.
// The private-use area is no place for these escapes: code page 932 maps F040-F9FC there.
//
// There is deliberately no way to encode a character code page 932 cannot hold into a '?':
// encoding reports it instead.
//
// 398 valid double-byte codes are duplicates (NEC-selected IBM extensions ED40-EEFC, some of
// 8790-879C, FA4A/FA54/FA58/FA5B): they decode to the same character as another code and
// encode back to that other code. Text nobody edited must therefore travel as its original bytes.

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lhp::text {

// A character that code page 932 cannot hold.
struct EncodeError {
    char32_t codePoint = 0;   // the character, or the lone surrogate
    std::size_t position = 0; // index in the UTF-16 input
    // "U+XXXX" (at least four upper-case hex digits).
    std::string codePointName() const;
};

// Code page 932 bytes to UTF-16. Never fails (see the escape rule above).
std::u16string decode(std::string_view cp932);

// UTF-16 to code page 932 bytes; escapes become their bytes again.
Result<std::string, EncodeError> encode(std::u16string_view text);

// UTF-8 to code page 932 bytes. Invalid UTF-8 (including encoded surrogates, so no escape can
// be smuggled in) is reported as U+FFFD. Error positions here are byte offsets in `utf8`.
Result<std::string, EncodeError> encodeUtf8(std::string_view utf8);

// Code page 932 bytes to UTF-8 for people to read: an escaped byte shows as U+FFFD, so no
// escape ever leaks into UTF-8 output.
std::string toDisplayUtf8(std::string_view cp932);

// UTF-16 to UTF-8 for people to read, with the same U+FFFD rule for escapes and any other
// lone surrogate.
std::string toDisplayUtf8(std::u16string_view text);

// True when `unit` is one of the escapes decode() produces.
constexpr bool isEscape(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool isLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The length of the longest run of whole characters at the start of `cp932` that is at most
// `limit` bytes long (a lead byte counts with the byte after it).
std::size_t characterBoundary(std::string_view cp932, std::size_t limit);

} // namespace lhp::text
