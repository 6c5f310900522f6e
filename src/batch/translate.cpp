#include "batch/translate.h"

namespace lhp::batch {

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "%2$s": the second argument, wherever it stands (a translation may reorder them).
        if (pattern[i] == '%' && i + 3 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9' && pattern[i + 2] == '$' && pattern[i + 3] == 's') {
            const auto position = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (position < args.size())
                out += *(args.begin() + position);
            i += 3;
            continue;
        }
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace lhp::batch
