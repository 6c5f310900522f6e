#include "text/codec.h"

#include "text/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lhp::text {

namespace {

constexpr const char* kCodePage = "CP932";
// UTF-16 in the host's byte order, so the converter writes straight into char16_t storage.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

constexpr char16_t kReplacement = 0xFFFD;

// One converter per direction and thread: iconv_open loads and searches the gconv modules,
// far too slow to do on every call, and an iconv_t must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // Without the converter no text can be read or written faithfully; carrying on
            // would corrupt files, so this is a broken installation, not a recoverable error.
            std::fprintf(stderr,
                         "iconv cannot convert from %s to %s; are glibc's gconv modules "
                         "installed?\n",
                         from, to);
            std::abort();
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of [in, in + inLeft) as it can into [out, out + outLeft), advancing all
    // four. Returns 0 when all input was converted, else the errno iconv stopped with.
    int convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
        char* inPtr = const_cast<char*>(in);
        const std::size_t r = iconv(m_cd, &inPtr, &inLeft, &out, &outLeft);
        in = inPtr;
        return r == static_cast<std::size_t>(-1) ? errno : 0;
    }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

Converter& decoder() {
    thread_local Converter converter(kUtf16, kCodePage);
    converter.reset();
    return converter;
}

Converter& encoder() {
    thread_local Converter converter(kCodePage, kUtf16);
    converter.reset();
    return converter;
}

// Characters with more than one double-byte code (the duplicates of the NEC and IBM
// extensions), each with all its codes: the one iconv encodes to first, then the IBM extension
// (FA-FC), NEC row 13 (87) and the NEC-selected IBM extension (ED-EE), the order in which
// Windows itself prefers them. Sorted by character.
using CodeTable = std::vector<std::pair<char16_t, std::vector<std::uint16_t>>>;

CodeTable buildCodeTable() {
    Converter toText(kUtf16, kCodePage);
    Converter toBytes(kCodePage, kUtf16);
    const auto convert = [](Converter& converter, const char* in, std::size_t inLeft, char* out,
                            std::size_t outSize) -> std::size_t {
        char* const outStart = out;
        converter.reset();
        if (converter.convert(in, inLeft, out, outSize) != 0)
            return 0;
        return static_cast<std::size_t>(out - outStart);
    };
    CodeTable table;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t unit;
            char canonical[4];
            if (convert(toText, code, 2, reinterpret_cast<char*>(&unit), sizeof unit) !=
                    sizeof unit ||
                convert(toBytes, reinterpret_cast<const char*>(&unit), sizeof unit, canonical,
                        sizeof canonical) != 2 ||
                std::memcmp(canonical, code, 2) == 0)
                continue;
            const auto codeOf = [](const char* bytes) {
                return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                                  static_cast<unsigned char>(bytes[1]));
            };
            auto it = std::find_if(table.begin(), table.end(),
                                   [&](const auto& entry) { return entry.first == unit; });
            if (it == table.end())
                it = table.insert(table.end(), {unit, {codeOf(canonical)}});
            it->second.push_back(codeOf(code));
        }
    }
    const auto rank = [](std::uint16_t code) {
        const unsigned lead = code >> 8;
        return lead >= 0xFA ? 0 : lead == 0x87 ? 1 : 2;
    };
    for (auto& entry : table) {
        std::stable_sort(entry.second.begin() + 1, entry.second.end(),
                         [&](std::uint16_t a, std::uint16_t b) { return rank(a) < rank(b); });
    }
    std::sort(table.begin(), table.end());
    return table;
}

bool isValidPair(unsigned char lead, unsigned char trail) {
    const std::u16string text =
        decode(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    return text.size() == 1 && !isEscape(text[0]);
}

// The code to write for `unit` right after the escaped lead byte `lead`, when `unit` has more
// than one code. The lead byte was escaped because the byte after it could not pair with it; the
// code iconv prefers might start with a byte that does pair with it, and the text would then
// read back differently. The code `unit` was read from is among the candidates, so text that
// came from decode() always finds one.
std::optional<std::uint16_t> codeAfterLeadByte(unsigned char lead, char16_t unit) {
    static const CodeTable table = buildCodeTable();
    const auto it = std::lower_bound(table.begin(), table.end(), unit,
                                     [](const auto& entry, char16_t u) { return entry.first < u; });
    if (it == table.end() || it->first != unit)
        return std::nullopt;
    for (std::uint16_t code : it->second) {
        if (!isValidPair(lead, static_cast<unsigned char>(code >> 8)))
            return code;
    }
    return std::nullopt;
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
char32_t combineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The code point of the surrogate pair starting at `i`, or 0 when none starts there.
char32_t pairAt(std::u16string_view text, std::size_t i) {
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        return combineSurrogates(text[i], text[i + 1]);
    return 0;
}

} // namespace

std::string EncodeError::codePointName() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(codePoint));
    return buffer;
}

std::u16string decode(std::string_view cp932) {
    // Every code page 932 character is one byte or two and lies in the BMP, and an escape stands
    // for one byte, so the text never has more units than the input has bytes. Reserving that
    // leaves the memory untouched; converting through a chunk buffer then touches only what the
    // text needs, once (filling a sized string first would write all of it twice).
    std::u16string text;
    text.reserve(cp932.size());
    // glibc converts in two steps and redoes part of the work each time the output fills up, so
    // the chunk is large; one per thread, as it is too big for the stack and too costly to
    // allocate on every call.
    constexpr std::size_t kChunkUnits = 64 * 1024;
    thread_local const std::unique_ptr<char16_t[]> chunk(new char16_t[kChunkUnits]);
    Converter& converter = decoder();
    const char* in = cp932.data();
    std::size_t inLeft = cp932.size();
    while (inLeft > 0) {
        char* const chunkStart = reinterpret_cast<char*>(chunk.get());
        char* out = chunkStart;
        std::size_t outLeft = kChunkUnits * sizeof(char16_t);
        const int error = converter.convert(in, inLeft, out, outLeft);
        text.append(chunk.get(), static_cast<std::size_t>(out - chunkStart) / sizeof(char16_t));
        if (error == 0 || error == E2BIG)
            continue;
        if (error != EILSEQ && error != EINVAL)
            std::abort(); // a libc fault: CP932 input has no other failure
        // Only the first byte of the offending sequence is escaped: the byte after a lead byte
        // may well start a valid character of its own (a quote, a line break, a letter).
        text += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
        converter.reset();
    }
    return text;
}

Result<std::string, EncodeError> encode(std::u16string_view text) {
    // Two bytes at most for each unit: a character outside the BMP cannot be encoded at all.
    std::string bytes(text.size() * 2, '\0');
    Converter& converter = encoder();
    const char* const inStart = reinterpret_cast<const char*>(text.data());
    const char* in = inStart;
    std::size_t inLeft = text.size() * sizeof(char16_t);
    char* out = bytes.data();
    std::size_t outLeft = bytes.size();
    while (inLeft > 0) {
        const int error = converter.convert(in, inLeft, out, outLeft);
        if (error == 0)
            break;
        if (error != EILSEQ && error != EINVAL)
            std::abort(); // E2BIG cannot happen given the bound above
        const std::size_t position = static_cast<std::size_t>(in - inStart) / sizeof(char16_t);
        const char16_t unit = text[position];
        if (isEscape(unit)) {
            const auto byte = static_cast<unsigned char>(unit - 0xDC00);
            *out++ = static_cast<char>(byte);
            --outLeft;
            in += sizeof(char16_t);
            inLeft -= sizeof(char16_t);
            if (isLeadByte(byte) && inLeft > 0) {
                if (const auto code = codeAfterLeadByte(byte, text[position + 1])) {
                    *out++ = static_cast<char>(*code >> 8);
                    *out++ = static_cast<char>(*code & 0xFF);
                    outLeft -= 2;
                    in += sizeof(char16_t);
                    inLeft -= sizeof(char16_t);
                }
            }
            converter.reset();
            continue;
        }
        const char32_t pair = pairAt(text, position);
        return Failed{EncodeError{pair != 0 ? pair : unit, position}};
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

Result<std::string, EncodeError> encodeUtf8(std::string_view utf8) {
    std::u16string text;
    text.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Char c = readUtf8(utf8, pos);
        if (c.length == 0)
            return Failed{EncodeError{kReplacement, pos}};
        appendUtf16(text, c.codePoint);
        pos += c.length;
    }
    auto bytes = encode(text);
    if (bytes.ok())
        return bytes;
    // Report the position in the caller's UTF-8 rather than in our UTF-16 copy of it.
    EncodeError error = bytes.error();
    std::size_t pos = 0;
    for (std::size_t units = 0; units < error.position;) {
        const Utf8Char c = readUtf8(utf8, pos);
        units += c.codePoint >= 0x10000 ? 2 : 1;
        pos += c.length;
    }
    error.position = pos;
    return Failed{error};
}

std::string toDisplayUtf8(std::string_view cp932) {
    return toDisplayUtf8(decode(cp932));
}

std::string toDisplayUtf8(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (const char32_t pair = pairAt(text, i); pair != 0) {
            appendUtf8(utf8, pair);
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(utf8, kReplacement);
        } else {
            appendUtf8(utf8, unit);
        }
    }
    return utf8;
}

std::size_t characterBoundary(std::string_view cp932, std::size_t limit) {
    std::size_t at = 0;
    while (at < cp932.size()) {
        const std::size_t next = at + (isLeadByte(static_cast<unsigned char>(cp932[at])) ? 2 : 1);
        if (next > limit) {
            break;
        }
        at = next;
    }
    return std::min(at, cp932.size());
}

} // namespace lhp::text
