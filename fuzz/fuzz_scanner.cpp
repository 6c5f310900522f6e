// Scans arbitrary bytes whole and in small chunks: nothing may crash, and the values found must
// not depend on where the source is cut.
#include "header/scanner.h"

#include <cstdint>
#include <cstdlib>

using namespace lhp::header;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 23;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const FieldValues whole = scanValues(bytes);

    ValueStore store;
    MemorySource source(bytes, chunk, longestKey + 1 + data[0] % 7);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    if (store.values != whole) {
        std::abort();
    }
    return 0;
}
