/*
 * Finds the first local file in a text/uri-list and turns its URL into the raw path bytes.
 * firstLocalFilePath splits the list into lines, trims them, and skips blank and '#' lines.
 * localFilePath accepts only "file:" URLs with an empty or "localhost" authority and drops any
 * query or fragment. percentDecoded then turns each %XX escape into one byte without reading the
 * result as UTF-8, and a path holding a NUL is refused.
 */
#include "ui/uri_list.h"

#include <algorithm>
#include <cctype>

namespace lhp::ui {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // Compares byte by byte through tolower on unsigned char, so "FILE:" and "File:" both match
    // "file:".
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    // Returns -1 for any non-hex character, which percentDecoded takes as a sign to keep the '%'
    // literally.
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A '%' not followed by two hex digits stays as it is, as browsers and Qt leave it.
std::string percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The i + 2 < size test makes sure both digits exist. "a%4" keeps "%4" as it is, while
        // "a%41" becomes "aA".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            // Skips the two digits. The loop's ++i then moves past the second.
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

std::optional<std::string> localFilePath(std::string_view url) {
    constexpr std::string_view scheme = "file:";
    if (!startsWithNoCase(url, scheme)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view host = rest.substr(0, slash);
        // The length is checked as well as the prefix, so that a host merely starting with
        // "localhost" is not taken as local.
        if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
            return std::nullopt; // another machine's file
        }
        rest.remove_prefix(slash);
    }
    // Relative forms such as "file:x" are refused.
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    // A query or fragment is not part of a file's name; an encoder escapes '?' and '#' in names.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = percentDecoded(rest);
    // A "%00" escape would put a NUL into the path.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<std::string> firstLocalFilePath(std::string_view uriList) {
    while (!uriList.empty()) {
        const std::size_t end = uriList.find('\n');
        std::string_view line = uriList.substr(0, end);
        // The last line needs no newline. When none is found, the rest becomes empty and the loop
        // ends after this line.
        uriList = end == std::string_view::npos ? std::string_view() : uriList.substr(end + 1);
        // Trailing CR and spaces are removed, so CR LF and LF endings give the same URL.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // A line that is not a local file URL, such as an http URL, is passed over, and the search
        // goes on to the next line.
        if (auto path = localFilePath(line)) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace lhp::ui
