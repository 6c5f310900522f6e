#include "header/scanner.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lhp::header {

namespace {

constexpr char asterisk = '*';
constexpr char doubleQuote = '"';
constexpr char apostrophe = '\'';

// Bytes that can follow an asterisk at the start of a key, A-Z folded. Most asterisks in music
// data are followed by something else; this rejects them without a look-up.
const std::array<bool, 256> keyStart = [] {
    std::array<bool, 256> starts{};
    for (const auto& entry : fieldTable()) {
        for (const auto key : entry.keys) {
            const auto first = static_cast<unsigned char>(key.front());
            starts[first] = true;
            if (first >= 'a' && first <= 'z') {
                starts[first - 32] = true;
            }
        }
    }
    return starts;
}();

bool startsKey(char byte) {
    return keyStart[static_cast<unsigned char>(byte)];
}

// The first byte at or after `p` that is not an asterisk. Only the last asterisk of a run can
// be followed by a key, so a run is passed over eight bytes at a time.
const char* skipAsterisks(const char* p, const char* end) {
    constexpr std::uint64_t eightAsterisks = 0x2A2A2A2A2A2A2A2AULL;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word != eightAsterisks) {
            break;
        }
        p += 8;
    }
    while (p < end && *p == asterisk) {
        ++p;
    }
    return p;
}

// Consumes bytes up to and including the first double quote or apostrophe; returns that quote,
// or 0 when the source ended first.
char skipToOpeningQuote(ByteSource& source) {
    for (;;) {
        const std::string_view bytes = source.available();
        if (bytes.empty()) {
            return 0;
        }
        const std::size_t at = bytes.find_first_of("\"'");
        if (at != std::string_view::npos) {
            source.advance(at + 1);
            return bytes[at];
        }
        source.advance(bytes.size());
    }
}

// Gathers bytes up to the closing `quote` (consumed, not kept) or the end of the source.
std::string gatherValue(ByteSource& source, char quote) {
    std::string value;
    for (;;) {
        const std::string_view bytes = source.available();
        if (bytes.empty()) {
            return value;
        }
        const void* found = std::memchr(bytes.data(), quote, bytes.size());
        if (found) {
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
            value.append(bytes.data(), length);
            source.advance(length + 1);
            return value;
        }
        value.append(bytes);
        source.advance(bytes.size());
    }
}

} // namespace

void readFieldValue(Field field, ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink) {
    bool& seen = fieldSeen[index(field)];
    if (seen) {
        return;
    }
    seen = true;
    const char quote = skipToOpeningQuote(source);
    std::string value = quote ? gatherValue(source, quote) : std::string();
    sink.applyFieldValue(field, std::move(value));
}

void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink) {
    for (;;) {
        std::string_view bytes = source.available();
        if (bytes.empty()) {
            return;
        }
        // Find an asterisk followed by a byte that can start a key. Runs of asterisks and
        // asterisks in music data are passed over in this loop without a look-up.
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        const char* p = begin;
        bool candidate = false;
        while (p < end) {
            p = static_cast<const char*>(
                std::memchr(p, asterisk, static_cast<std::size_t>(end - p)));
            if (!p) {
                p = end;
                break;
            }
            ++p; // consumed the asterisk
            p = skipAsterisks(p, end);
            if (p == end) {
                // The byte after the last asterisk is in the next chunk: look it up there.
                candidate = true;
                break;
            }
            if (startsKey(*p)) {
                candidate = true;
                break;
            }
        }
        source.advance(static_cast<std::size_t>(p - begin));
        if (!candidate) {
            continue;
        }
        const std::optional<KeyMatch> match = lookupKey(source.peek(longestKey));
        if (!match) {
            continue; // scanning goes on right after the asterisk
        }
        source.advance(match->length);
        readFieldValue(match->field, source, fieldSeen, sink);
    }
}

FieldValues loadHeaderValues(const std::string& path, bool* opened) {
    ValueStore store;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(fd); // a folder opens, but holds no text to read
        fd = -1;
    }
    if (opened) {
        *opened = fd >= 0;
    }
    if (fd < 0) {
        return store.values;
    }
    FdSource source(fd);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    ::close(fd);
    return store.values;
}

FieldValues scanValues(std::string_view bytes) {
    ValueStore store;
    MemorySource source(bytes);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    return store.values;
}

} // namespace lhp::header
