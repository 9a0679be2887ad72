/*
 * Wrappers over gettext for the program's text domain, a printf-style formatter into std::string,
 * and the choice of the catalogue folder at start-up.
 */
#include "engine/core/translation.h"

#include <libintl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

namespace engine {

const char* _(const char* english) {
    return ::dgettext(kTextDomain, english);
}

const char* plural(const char* one, const char* many, unsigned long count) {
    return ::dngettext(kTextDomain, one, many, count);
}

std::string format(const char* pattern, ...) {
    std::va_list args;
    va_start(args, pattern);
    std::va_list again;
    // The copy is needed because the sizing call consumes args; the second pass formats from the
    // copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    // A negative size, from an encoding error, yields an empty string.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

void bindTranslations(const std::string& programFolder) {
    const std::string beside = programFolder + "/locale";
    struct stat st {};
    const bool built = ::stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    ::bindtextdomain(kTextDomain,
                     built ? beside.c_str() : (programFolder + "/../../share/locale").c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

}  // namespace engine
