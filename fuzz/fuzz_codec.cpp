// Any bytes survive decode then encode: the text reads back the same, the bytes keep their
// length, and they come back unchanged unless they hold a code with a duplicate (lead bytes 87,
// ED, EE, FA), which may come back as the other code of its character.
#include "text/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lhp::text;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = decode(bytes);
    const auto encoded = encode(text);
    if (!encoded.ok() || encoded->size() != bytes.size() || decode(*encoded) != text)
        std::abort();
    if (bytes.find_first_of("\x87\xED\xEE\xFA") == std::string_view::npos && *encoded != bytes)
        std::abort();

    // The display form is plain UTF-8: an escape must never come out as an encoded surrogate.
    const std::string display = toDisplayUtf8(text);
    if (display.find("\xED\xB2") != std::string::npos ||
        display.find("\xED\xB3") != std::string::npos)
        std::abort();
    return 0;
}
