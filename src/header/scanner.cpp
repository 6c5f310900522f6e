#include "header/scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lhp::header {

namespace {

constexpr char asterisk = '*';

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

// Where an asterisk at `star` leads: the position right after it when the byte there may start
// a key (or is beyond `end`, so the next chunk decides), else nothing. An asterisk followed by
// another one leads nowhere: only the last asterisk of a run can be followed by a key.
const char* candidateAfter(const char* star, const char* end) {
    const char* const after = star + 1;
    if (after == end) {
        return after;
    }
    return (*after != asterisk && startsKey(*after)) ? after : nullptr;
}

#if defined(__SSE2__)
// One bit per asterisk among the 64 bytes at `p`.
std::uint64_t asteriskMask(const char* p) {
    const __m128i star = _mm_set1_epi8(asterisk);
    std::uint64_t mask = 0;
    for (int offset = 0; offset < 64; offset += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
        const auto bits =
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, star)));
        mask |= static_cast<std::uint64_t>(bits) << offset;
    }
    return mask;
}
#endif

// The position right after the first asterisk in [p, end) that may be followed by a key, or
// `end` when there is none (`candidate` tells that apart from an asterisk that is the last
// byte, whose position after is `end` too). Music data holds an asterisk every few lines, mostly
// followed by a digit: the bits of a whole block are walked in registers rather than searching
// again after each asterisk.
const char* findCandidate(const char* p, const char* end, bool& candidate) {
    candidate = false;
#if defined(__SSE2__)
    for (; end - p >= 64; p += 64) {
        std::uint64_t mask = asteriskMask(p);
        // An asterisk followed by another within the block leads nowhere.
        mask &= ~(mask >> 1);
        while (mask != 0) {
            const char* const found = candidateAfter(p + std::countr_zero(mask), end);
            if (found) {
                candidate = true;
                return found;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == asterisk) {
            if (const char* const found = candidateAfter(p, end)) {
                candidate = true;
                return found;
            }
        }
    }
    return end;
}

// The events of a plain load: none, at no cost.
struct NoEvents {
    void passed(std::string_view) {}
    void keyFound(Field, std::size_t, bool) {}
    void quoteOpened(Field, char, std::size_t) {}
    void noQuote(Field) {}
    void valueClosed(Field, std::size_t) {}
    void valueUnclosed(Field) {}
    void endOfText(std::size_t) {}
};

// Consumes `n` bytes of `bytes` (the view last handed out), telling `events`.
template <class Events>
void consume(ByteSource& source, std::string_view bytes, std::size_t n, Events& events) {
    events.passed(bytes.substr(0, n));
    source.advance(n);
}

// Consumes bytes up to and including the first double quote or apostrophe; returns that quote,
// or 0 when the source ended first.
template <class Events> char skipToOpeningQuote(ByteSource& source, Field field, Events& events) {
    for (;;) {
        const std::string_view bytes = source.available();
        if (bytes.empty()) {
            events.noQuote(field);
            return 0;
        }
        const std::size_t at = bytes.find_first_of("\"'");
        if (at != std::string_view::npos) {
            consume(source, bytes, at + 1, events);
            events.quoteOpened(field, bytes[at], source.offset() - 1);
            return bytes[at];
        }
        consume(source, bytes, bytes.size(), events);
    }
}

// A value's bytes as they are gathered. The first ones go into one string; a long value goes on
// in pieces, each of one fixed size allocated once, and is joined once at the end into a string
// of exactly its size (plus lineFrame). Growing one string by doubling would copy it and leave
// up to twice its size; here the memory a value takes stays within its size and one piece.
// Pieces are at least the largest size malloc may still serve from its heap, so each is mapped
// on its own and given back to the system the moment it has been joined.
class ValueBytes {
public:
    void append(const char* bytes, std::size_t n) {
        while (n > 0) {
            if (m_pieces.empty() && m_first.size() + n <= piece) {
                m_first.append(bytes, n);
                return;
            }
            if (m_pieces.empty() || m_pieces.back().size() == piece) {
                m_pieces.emplace_back().reserve(piece);
            }
            std::string& last = m_pieces.back();
            const std::size_t taken = std::min(n, piece - last.size());
            last.append(bytes, taken);
            bytes += taken;
            n -= taken;
        }
    }

    std::string take() {
        if (m_pieces.empty()) {
            // A short value is left as it is: copying it for its line costs nothing.
            if (m_first.size() >= 64 * 1024 && m_first.capacity() < m_first.size() + lineFrame) {
                m_first.reserve(m_first.size() + lineFrame);
            }
            return std::move(m_first);
        }
        std::size_t size = m_first.size();
        for (const std::string& p : m_pieces) {
            size += p.size();
        }
        std::string value;
        value.reserve(size + lineFrame);
        value.append(m_first);
        std::string().swap(m_first);
        for (std::string& p : m_pieces) {
            value.append(p);
            std::string().swap(p);
        }
        m_pieces.clear();
        return value;
    }

private:
    static constexpr std::size_t piece = 32 << 20;
    std::string m_first;
    std::vector<std::string> m_pieces;
};

// Consumes bytes up to and including the closing `quote` or to the end of the source; the bytes
// before the quote are appended to `value` unless it is null.
template <class Events>
void gatherValue(ByteSource& source, Field field, char quote, ValueBytes* value, Events& events) {
    for (;;) {
        const std::string_view bytes = source.available();
        if (bytes.empty()) {
            events.valueUnclosed(field);
            return;
        }
        const void* found = std::memchr(bytes.data(), quote, bytes.size());
        const std::size_t length =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                  : bytes.size();
        if (value) {
            value->append(bytes.data(), length);
        }
        if (found) {
            consume(source, bytes, length + 1, events);
            events.valueClosed(field, source.offset() - 1);
            return;
        }
        consume(source, bytes, length, events);
    }
}

// readFieldValue, with `sink` null when values are not wanted.
template <class Events>
void readValue(Field field, ByteSource& source, FieldSeen& fieldSeen, FieldSink* sink,
               Events& events) {
    bool& seen = fieldSeen[index(field)];
    if (seen) {
        return;
    }
    seen = true;
    const char quote = skipToOpeningQuote(source, field, events);
    const bool wanted = sink && sink->wants(field);
    ValueBytes value;
    if (quote) {
        gatherValue(source, field, quote, wanted ? &value : nullptr, events);
    }
    if (wanted) {
        sink->applyFieldValue(field, value.take());
    }
}

template <class Events>
void scan(ByteSource& source, FieldSeen& fieldSeen, FieldSink* sink, Events& events) {
    for (;;) {
        std::string_view bytes = source.available();
        if (bytes.empty()) {
            if (source.endedAtEndOfText()) {
                events.endOfText(source.endOffset());
            }
            return;
        }
        // Asterisks not followed by a byte that can start a key are passed over without a
        // look-up.
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        bool candidate = false;
        const char* const p = findCandidate(begin, end, candidate);
        consume(source, bytes, static_cast<std::size_t>(p - begin), events);
        if (!candidate) {
            continue;
        }
        bytes = source.peek(longestKey);
        const std::optional<KeyMatch> match = lookupKey(bytes);
        if (!match) {
            continue; // scanning goes on right after the asterisk
        }
        events.keyFound(match->field, source.offset() - 1, fieldSeen[index(match->field)]);
        consume(source, bytes, match->length, events);
        readValue(match->field, source, fieldSeen, sink, events);
    }
}

} // namespace

void readFieldValue(Field field, ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink) {
    NoEvents none;
    readValue(field, source, fieldSeen, &sink, none);
}

void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink) {
    NoEvents none;
    scan(source, fieldSeen, &sink, none);
}

void scanHeader(ByteSource& source, ScanEvents& events) {
    FieldSeen seen{};
    scan(source, seen, nullptr, events);
}

void scanHeader(ByteSource& source, FieldSeen& fieldSeen, FieldSink& sink, ScanEvents& events) {
    scan(source, fieldSeen, &sink, events);
}

FieldValues scanValues(std::string_view bytes) {
    ValueStore store;
    MemorySource source(bytes);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    return store.values;
}

} // namespace lhp::header
