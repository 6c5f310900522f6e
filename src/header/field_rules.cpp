/*
 * Holds the list-append rule and the file-name split.
 */
#include "header/field_rules.h"

#include <algorithm>

namespace lhp::header {

bool addToListIfAbsent(std::vector<std::string>& list, std::string_view value) {
    if (std::find(list.begin(), list.end(), value) != list.end()) {
        return false;
    }
    list.emplace_back(value);
    return true;
}

std::string_view fileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A path with no '/' is its own name; "a/b/" gives an empty one.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace lhp::header
