/*
 * Chooses which folder of compiled gettext catalogues the domain is bound to, and fills the
 * placeholders of a translated pattern. bindCatalogue decides by where the running program lies,
 * so it has to run before the first translate() call for that choice to take effect.
 */
#include "batch/translate.h"

#include <unistd.h>

namespace lhp::batch {

void bindCatalogue(const char* installedFolder, const char* builtFolder, const char* buildTree) {
    const char* folder = installedFolder;
    char self[4096];
    // Linux names the running binary in /proc/self/exe. readlink does not add a terminator, so
    // only `length` bytes are used.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // If readlink fails (-1) or gives nothing, the installed folder stays in use.
    if (length > 0) {
        const std::string_view exe(self, static_cast<std::size_t>(length));
        const std::string_view tree(buildTree);
        // The byte after the tree must be '/'. With tree "/src/build", "/src/build/lirn-header"
        // matches, but "/src/build2/x" does not.
        if (exe.size() > tree.size() && exe.starts_with(tree) && exe[tree.size()] == '/')
            folder = builtFolder;
    }
    ::bindtextdomain(kTextDomain, folder);
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

// Works in one pass. "%N$s" is tested before "%s", and positional arguments do not move `next`.
// Example: "%2$s-%s" with {a, b} gives "b-a".
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "%2$s": the second argument, wherever it stands (a translation may reorder them).
        if (pattern[i] == '%' && i + 3 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9' && pattern[i + 2] == '$' && pattern[i + 3] == 's') {
            const auto position = static_cast<std::size_t>(pattern[i + 1] - '1');
            // An N beyond the arguments, such as "%3$s" with two arguments, writes nothing but
            // still skips all four characters.
            if (position < args.size())
                out += *(args.begin() + position);
            i += 3;
            continue;
        }
        // A '%' followed by any other character, or at the very end, is copied as it is. A "%s"
        // with no argument left writes nothing.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace lhp::batch
