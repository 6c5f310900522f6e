#pragma once
// Rules shared by the window and the command line that need no window.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::header {

// The Genre box's list as designed, in UTF-8 (each window encodes it for its box).
inline constexpr std::array<std::string_view, 12> designedGenres = {
    "ポピュラー", "クラシック", "映画音楽", "テレビ音楽", "アニメソング", "合唱曲",
    "吹奏楽",     "ディズニー", "民謡",     "ゲーム音楽", "クリスマス",   "その他",
};

// The drop-down list rule of the Genre and MidiDevice boxes: `value` is appended to `list`
// unless an entry equal to it byte for byte (ASCII case matters, empty entries count) is
// already there anywhere. Returns true when it was appended.
bool addToListIfAbsent(std::vector<std::string>& list, std::string_view value);

// The file name part of a path: what follows the last '/'.
std::string_view fileNamePart(std::string_view path);

} // namespace lhp::header
