#include "header/composer.h"

namespace lhp::header {

std::vector<std::string> composeHeaderLines(const FieldValues& values) {
    std::vector<std::string> lines;
    for (const auto& entry : fieldTable()) {
        const std::string& value = values[index(entry.field)];
        if (value.empty()) {
            continue;
        }
        // 0x22 is never the second byte of a double-byte character, so a byte search is a
        // character search here.
        const bool alternate = value.find('"') != std::string::npos;
        const std::string_view prefix = alternate ? entry.alternatePrefix : entry.doublePrefix;
        const char enclosing = alternate ? alternateQuote : '"';
        std::string line;
        line.reserve(prefix.size() + value.size() + 2);
        line.append(prefix);
        line.push_back(enclosing);
        line.append(value);
        line.push_back(enclosing);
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
