#include "header/composer.h"

namespace lhp::header {

namespace {

// What goes before and after `value` on its line.
struct LineFrame {
    std::string_view prefix;
    char enclosing;
};

LineFrame frameOf(const FieldInfo& entry, const std::string& value) {
    // 0x22 is never the second byte of a double-byte character, so a byte search is a
    // character search here.
    const bool alternate = value.find('"') != std::string::npos;
    return {alternate ? entry.alternatePrefix : entry.doublePrefix,
            alternate ? alternateQuote : '"'};
}

} // namespace

std::vector<std::string> composeHeaderLines(const FieldValues& values) {
    std::vector<std::string> lines;
    for (const auto& entry : fieldTable()) {
        const std::string& value = values[index(entry.field)];
        if (value.empty()) {
            continue;
        }
        const LineFrame frame = frameOf(entry, value);
        std::string line;
        line.reserve(frame.prefix.size() + value.size() + 2);
        line.append(frame.prefix);
        line.push_back(frame.enclosing);
        line.append(value);
        line.push_back(frame.enclosing);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> composeHeaderLines(FieldValues&& values) {
    std::vector<std::string> lines;
    for (const auto& entry : fieldTable()) {
        std::string& value = values[index(entry.field)];
        if (value.empty()) {
            continue;
        }
        const LineFrame frame = frameOf(entry, value);
        const std::size_t size = frame.prefix.size() + value.size() + 2;
        std::string line;
        if (value.capacity() >= size) {
            // Made where the value is: a value read with room to spare (lineFrame) is not
            // copied, however long.
            std::string head(frame.prefix);
            head.push_back(frame.enclosing);
            line = std::move(value);
            line.insert(0, head);
        } else {
            line.reserve(size);
            line.append(frame.prefix);
            line.push_back(frame.enclosing);
            line.append(value);
            std::string().swap(value);
        }
        line.push_back(frame.enclosing);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    return text;
}

} // namespace lhp::header
