#pragma once

// The messages of the engine and the command-line tool in the user's language: GNU gettext's
// catalogue "quorvane", which each program binds once at start-up. The English text is the key,
// and it is what shows where no translation is found, as under LANG=C.

#include <string>

namespace engine {

inline constexpr const char* kTextDomain = "quorvane";

// The user's language's text for `english`, or `english` itself.
[[gnu::format_arg(1)]] const char* _(const char* english);

// Marks a text for translation where it is defined; _() translates it where it is shown.
constexpr const char* N_(const char* english) {
    return english;
}

// The text for `count` things: `one` or `many` in English, and as many forms as the user's
// language has in a translation.
[[gnu::format_arg(1)]] [[gnu::format_arg(2)]] const char* plural(const char* one, const char* many,
                                                                 unsigned long count);

// `pattern` (a printf format, translated) filled in. A translation may take the arguments in
// another order (%2$s before %1$s).
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

// Binds the catalogue, as UTF-8 whatever the locale's own character set: in a build the
// "locale" folder beside the program, in an installed tree (the program in lib/quorvane) its
// share/locale.
void bindTranslations(const std::string& programFolder);

}  // namespace engine
