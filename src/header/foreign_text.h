#pragma once
// Telling a data file that was saved in another encoding from code page 932 text: a byte-order
// mark, or text that is valid UTF-8 and holds multi-byte sequences. Code page 932 text with
// Japanese in it is almost never valid UTF-8 (its trail bytes 0x40-0x7E cannot follow a UTF-8
// lead byte), so valid UTF-8 with such sequences is a UTF-8 file that would read as mojibake.

#include <cstddef>
#include <optional>
#include <string_view>

namespace lhp::header {

enum class ForeignEncoding {
    Utf8Bom,  // EF BB BF
    Utf16Bom, // FF FE or FE FF
    Utf8Text, // valid UTF-8 with at least one multi-byte sequence
};

struct ForeignText {
    ForeignEncoding encoding;
    std::size_t offset = 0; // Utf8Text: the first byte of the first multi-byte sequence; else 0
};

// Whether `start`, the first bytes of a text (all of it when `whole`), looks like another
// encoding than code page 932. A sequence cut off at the end of a `start` that is not whole
// counts as valid.
std::optional<ForeignText> looksNotCp932(std::string_view start, bool whole);

} // namespace lhp::header
