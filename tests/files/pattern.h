#pragma once
// The big texts of the kill tests, shared by the test and the writer it kills: chunk `index`
// of the text numbered `seed` is always the same bytes, so either side can make or check it
// without holding the whole text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace lhp::files::testing {

constexpr std::size_t PatternChunk = std::size_t{1} << 20;

// Pseudo-random bytes (splitmix64) made once per seed, then stamped with the chunk and block
// number every 4 KiB: no two chunks or seeds alike, and cheap enough that the writer spends its
// time writing rather than making bytes.
inline std::string patternChunk(std::uint64_t seed, std::size_t index) {
    static std::map<std::uint64_t, std::string> bases;
    std::string& base = bases[seed];
    if (base.empty()) {
        base.resize(PatternChunk);
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < base.size(); i += 8) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            std::memcpy(&base[i], &z, sizeof z);
        }
    }
    std::string chunk = base;
    for (std::size_t block = 0; block < PatternChunk; block += 4096) {
        const std::uint64_t stamp[2] = {index, block};
        std::memcpy(&chunk[block], stamp, sizeof stamp);
    }
    return chunk;
}

// The texts of the batch kill tests: text `index` of the set of small files numbered `seed`,
// SmallText bytes cut from the big texts, so that no two files or seeds are alike.
constexpr std::size_t SmallText = std::size_t{8} << 10;

inline std::string smallText(std::uint64_t seed, std::size_t index) {
    constexpr std::size_t perChunk = PatternChunk / SmallText;
    static std::map<std::pair<std::uint64_t, std::size_t>, std::string> chunks;
    std::string& chunk = chunks[{seed, index / perChunk}];
    if (chunk.empty())
        chunk = patternChunk(seed, index / perChunk);
    return chunk.substr(index % perChunk * SmallText, SmallText);
}

} // namespace lhp::files::testing
