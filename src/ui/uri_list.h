#pragma once
// The files of a drop, as the bytes the file system knows them by. A drop names its files in a
// "text/uri-list": file URLs whose bytes are percent-escaped. Qt decodes those escapes as UTF-8,
// which turns a name in code page 932 (from a Japanese archive) into U+FFFD; decoding them to
// bytes keeps the name exactly.

#include <optional>
#include <string>
#include <string_view>

namespace lhp::ui {

// The path of the first local file URL in `uriList` (lines ending in CR LF or LF; lines starting
// with '#' are comments): "file:" with an empty authority or "localhost", the path's escapes
// decoded to bytes. Nothing when the list holds no such URL, or when the path would hold a NUL
// byte, which no file name can.
std::optional<std::string> firstLocalFilePath(std::string_view uriList);

} // namespace lhp::ui
