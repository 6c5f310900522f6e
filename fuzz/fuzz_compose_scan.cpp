// Composes sixteen values cut from the input, then scans the composed text: every value must
// come back as it was. A value holding both quote characters is the one that cannot be written
// so that it reads back whole, so its apostrophes are removed first.
#include "header/composer.h"
#include "header/scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace lhp::header;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FieldValues values;
    std::size_t field = 0;
    for (const char byte : input) {
        if (byte == '\0') {
            if (++field == fieldCount) {
                break;
            }
            continue;
        }
        values[field].push_back(byte);
    }
    for (auto& value : values) {
        // 0x1A ends the text for reading; it cannot be part of a value read back.
        std::replace(value.begin(), value.end(), '\x1a', ' ');
        if (value.find('"') != std::string::npos) {
            std::erase(value, '\'');
        }
    }
    const FieldValues back = scanValues(joinLines(composeHeaderLines(values)));
    if (back != values) {
        std::abort();
    }
    return 0;
}
