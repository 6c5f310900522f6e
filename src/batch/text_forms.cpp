#include "batch/text_forms.h"

#include "text/codec.h"
#include "text/utf8.h"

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

std::string jsonPath(std::string_view path) {
    if (text::isValidUtf8(path))
        return jsonString(path);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::string run;
    const auto flush = [&] {
        const std::string quoted = jsonString(run);
        out.append(quoted, 1, quoted.size() - 2);
        run.clear();
    };
    for (std::size_t pos = 0; pos < path.size();) {
        const text::Utf8Char c = text::readUtf8(path, pos);
        if (c.length == 0) {
            flush();
            const auto byte = static_cast<unsigned char>(path[pos]);
            out += "\\udc";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
            ++pos;
        } else {
            run.append(path.substr(pos, c.length));
            pos += c.length;
        }
    }
    flush();
    return out + "\"";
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
    return escapeLine(text::sanitizeUtf8(path));
}

std::string headerJson(std::string_view fileJson, const header::FieldValues& values) {
    std::string out = "{\"file\": ";
    out += fileJson;
    out += ", \"fields\": {";
    for (const header::FieldInfo& info : header::fieldTable()) {
        if (info.field != header::Field::Title)
            out += ", ";
        appendJsonString(out, info.name);
        out += ": ";
        appendJsonString(out, text::toDisplayUtf8(values[header::index(info.field)]));
    }
    out += "}}";
    return out;
}

} // namespace lhp::batch
