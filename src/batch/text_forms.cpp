#include "batch/text_forms.h"

#include "text/codec.h"
#include "text/utf8.h"

#include <algorithm>

namespace lhp::batch {

void appendJsonString(std::string& out, std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string jsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, utf8);
    return out;
}

std::string pathAsText(std::string_view path) {
    // A byte that is not part of a UTF-8 character would be turned into U+FFFD by JSON tools (jq)
    // and spreadsheets, losing it; the plane-15 private-use stand-in survives them. A character
    // of the stand-ins' own range in a UTF-8 name is written as the stand-ins of its bytes, so
    // that it never reads back as the byte it stands for (another file).
    const auto isStandIn = [](char32_t c) {
        return c >= kByteStandIns + 0x80 && c <= kByteStandIns + 0xFF;
    };
    std::string out;
    out.reserve(path.size());
    for (std::size_t pos = 0; pos < path.size();) {
        const text::Utf8Char c = text::readUtf8(path, pos);
        const std::size_t length = c.length == 0 ? 1 : c.length;
        if (c.length == 0 || isStandIn(c.codePoint)) {
            for (const char byte : path.substr(pos, length))
                text::appendUtf8(out, kByteStandIns + static_cast<unsigned char>(byte));
        } else {
            out.append(path.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string pathFromText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const text::Utf8Char c = text::readUtf8(text, pos);
        if (c.length == 0) { // a byte that is no UTF-8 stays as it is
            out += text[pos++];
            continue;
        }
        if (c.codePoint >= kByteStandIns + 0x80 && c.codePoint <= kByteStandIns + 0xFF)
            out += static_cast<char>(c.codePoint - kByteStandIns);
        else
            out.append(text.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

std::string jsonPath(std::string_view path) {
    return jsonString(pathAsText(path));
}

std::string escapeLine(std::string_view utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string displayValue(std::string_view cp932) {
    return escapeLine(text::toDisplayUtf8(cp932));
}

std::string shownPath(std::string_view path) {
    if (text::isValidUtf8(path))
        return escapeLine(path);
    return escapeLine(text::toDisplayUtf8(path)); // a name in code page 932
}

namespace {

// Values are converted and handed on in pieces of about this size.
constexpr std::size_t kPiece = 1 << 20;

} // namespace

// Pieces of at most kPiece bytes of the value. A piece ends where the whole value's decoding ends
// a character: decoding a piece walks its characters as
// the whole does, and only its last byte can be read differently, when it is a lead byte whose
// partner lies in the next piece. Then it comes out alone as an escape, and that byte is left
// for the next piece instead.
void streamDisplayUtf8(std::string& buffer, std::string_view cp932,
                       void (*appendPiece)(std::string&, std::string_view),
                       const std::function<void(std::string&)>& drain) {
    while (!cp932.empty()) {
        std::size_t size = std::min(cp932.size(), kPiece);
        std::u16string piece = text::decode(cp932.substr(0, size));
        const auto last = static_cast<unsigned char>(cp932[size - 1]);
        if (size < cp932.size() && text::isLeadByte(last) && piece.back() == 0xDC00 + last) {
            piece.pop_back();
            --size;
        }
        appendPiece(buffer, text::toDisplayUtf8(piece));
        cp932.remove_prefix(size);
        if (buffer.size() >= kPiece)
            drain(buffer);
    }
}

namespace {

// A JSON string of a code page 932 value, in pieces.
void streamValue(std::string& buffer, std::string_view cp932,
                 const std::function<void(std::string&)>& drain) {
    buffer += '"';
    streamDisplayUtf8(
        buffer, cp932,
        [](std::string& out, std::string_view utf8) {
            const std::string quoted = jsonString(utf8);
            out.append(quoted, 1, quoted.size() - 2);
        },
        drain);
    buffer += '"';
}

} // namespace

void streamHeaderJson(std::string& buffer, std::string_view fileJson,
                      const header::FieldValues& values,
                      const std::function<void(std::string&)>& drain,
                      std::span<const header::Field> fields) {
    buffer += "{\"file\": ";
    buffer += fileJson;
    buffer += ", \"fields\": {";
    const auto add = [&](header::Field field, bool first) {
        if (!first)
            buffer += ", ";
        appendJsonString(buffer, header::info(field).name);
        buffer += ": ";
        streamValue(buffer, values[header::index(field)], drain);
    };
    if (fields.empty()) {
        for (const header::FieldInfo& info : header::fieldTable())
            add(info.field, info.field == header::Field::Title);
    } else {
        for (std::size_t i = 0; i < fields.size(); ++i)
            add(fields[i], i == 0);
    }
    buffer += "}}";
}

void streamDisplayValue(std::string& buffer, std::string_view cp932,
                        const std::function<void(std::string&)>& drain) {
    streamDisplayUtf8(
        buffer, cp932, [](std::string& out, std::string_view utf8) { out += escapeLine(utf8); },
        drain);
}

} // namespace lhp::batch
