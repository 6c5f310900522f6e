#include "header/foreign_text.h"

#include "text/utf8.h"

namespace lhp::header {

namespace {

// True when `tail` is the beginning of a UTF-8 sequence that goes on past it: a lead byte of a
// longer sequence and only continuation bytes after it.
bool cutSequence(std::string_view tail) {
    const auto lead = static_cast<unsigned char>(tail.front());
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || tail.size() >= length) {
        return false;
    }
    for (const char c : tail.substr(1)) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<ForeignText> looksNotCp932(std::string_view start, bool whole) {
    if (start.starts_with("\xEF\xBB\xBF")) {
        return ForeignText{ForeignEncoding::Utf8Bom, 0};
    }
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        return ForeignText{ForeignEncoding::Utf16Bom, 0};
    }
    std::optional<std::size_t> firstMultiByte;
    std::size_t pos = 0;
    while (pos < start.size()) {
        if (static_cast<unsigned char>(start[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const text::Utf8Char c = text::readUtf8(start, pos);
        if (c.length == 0) {
            if (!whole && cutSequence(start.substr(pos))) {
                break;
            }
            return std::nullopt;
        }
        if (!firstMultiByte) {
            firstMultiByte = pos;
        }
        pos += c.length;
    }
    if (!firstMultiByte) {
        return std::nullopt;
    }
    return ForeignText{ForeignEncoding::Utf8Text, *firstMultiByte};
}

} // namespace lhp::header
