#pragma once
// Messages in the user's language. Every text the tool shows is written in English in the
// source and looked up in the message catalogue of the domain "lirn-header" (gettext), which the
// program binds at start; without a catalogue the English text is shown.
//
// Placeholders are "%s", filled in order by format(); a translation that needs another order
// writes "%1$s", "%2$s", ... as printf does.

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace lhp::batch {

inline constexpr const char* kTextDomain = "lirn-header";

// The translation of `english` in the current locale (the text itself when there is none).
inline const char* translate(const char* english) {
    return ::dgettext(kTextDomain, english);
}

// Binds the domain to its compiled catalogues, which give UTF-8: those of `builtFolder` when the
// running program lies below `buildTree` (it runs from the build tree), else those of
// `installedFolder`.
void bindCatalogue(const char* installedFolder, const char* builtFolder, const char* buildTree);

// `pattern` with each "%s" replaced by the next of `args`, each "%N$s" (N from 1 to 9) by the
// Nth; "%%" stands for '%'.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace lhp::batch

// Marks a message for extraction and translates it.
#define _(english) ::lhp::batch::translate(english)
// Marks a message for extraction only (translated where it is used).
#define N_(english) english
