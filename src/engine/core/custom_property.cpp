/*
 * Gives custom property names a case-insensitive order and turns user text into the single stored
 * spelling of each type. compareNames folds Latin, Greek and Cyrillic letters character by
 * character and backs both CustomNameLess and sameCustomName, so a CustomProperties map holds one
 * entry per folded name. parseCustomValue sends each type through its own reader: numbers go
 * through from_chars and numberText, dates through parseDate and dateText, so a value parsed from
 * its own text gives that text back. utf16Length and checkCustomName measure text in UTF-16 units
 * and in characters.
 */
#include "engine/core/custom_property.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine {

namespace {

// The lower case of the letters whose case office suites fold in names: Latin, Greek and
// Cyrillic. Other characters compare as they are.
char32_t folded(char32_t c) {
    // 'A' + 0x20 gives 'a'; the same offset lowers each range in this test, and each range
    // excludes the single code point named in it.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    // In these ranges the even code point folds to the odd one after it: 0x100 gives 0x101, and
    // 0x101 is kept as it is.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0)
        return c + 1;
    // Here the odd code point folds up instead: 0x139 gives 0x13A, and 0x13A is kept.
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
        return c + 1;
    return c;
}

// The next character of `text` folded; bytes that are not UTF-8 stand for themselves.
char32_t nextFolded(std::string_view text, size_t& pos) {
    // A well-formed character is folded; when decoding fails, the byte is taken raw and pos is
    // moved past it here.
    if (auto c = decodeUtf8(text, pos))
        return folded(*c);
    // 0x110000 is one past the last Unicode code point, so a stray byte never equals a decoded
    // character and sorts after all of them, while two stray bytes compare by value.
    return 0x110000 + static_cast<unsigned char>(text[pos++]);
}

// Returns -1, 0 or 1 from the first folded character that differs, so "Ab" and "aB" compare equal
// and CustomNameLess treats them as one key.
int compareNames(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextFolded(a, i), y = nextFolded(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one name runs out first it is the smaller: "ab" against "abc" gives 0 - 1 = -1, and two
    // names that end together give 0.
    return (i < a.size()) - (j < b.size());
}

// Digits of a fixed width at `pos`, moving past them.
std::optional<int> digits(std::string_view s, size_t& pos, size_t width) {
    // Too few characters left fails before any is read, and pos moves only on success, so a failed
    // read leaves it where it was.
    if (pos + width > s.size())
        return std::nullopt;
    int value = 0;
    for (size_t k = 0; k < width; ++k) {
        const char c = s[pos + k];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

// Accepts YYYY-MM-DD, optionally followed by T and hh:mm, then :ss, a fraction, and Z or an
// offset, and returns the instant in UTC; any other character anywhere fails the whole parse.
std::optional<std::chrono::sys_seconds> parseDate(std::string_view s) {
    using namespace std::chrono;
    size_t pos = 0;
    const auto y = digits(s, pos, 4);
    if (!y || pos >= s.size() || s[pos++] != '-')
        return std::nullopt;
    const auto m = digits(s, pos, 2);
    if (!m || pos >= s.size() || s[pos++] != '-')
        return std::nullopt;
    const auto d = digits(s, pos, 2);
    if (!d)
        return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*m)),
                              day(static_cast<unsigned>(*d))};
    // year_month_day::ok rejects days the month lacks, so "2026-02-30" fails here.
    if (!date.ok())
        return std::nullopt;
    sys_seconds time = sys_days(date);
    // A date with no time ends here, as midnight UTC.
    if (pos == s.size())
        return time;
    if (s[pos] != 'T' && s[pos] != 't')
        return std::nullopt;
    ++pos;
    const auto hh = digits(s, pos, 2);
    if (!hh || pos >= s.size() || s[pos++] != ':')
        return std::nullopt;
    const auto mm = digits(s, pos, 2);
    if (!mm)
        return std::nullopt;
    int ss = 0;
    // Seconds are optional: "T09:30" gives 09:30:00.
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        const auto sec = digits(s, pos, 2);
        if (!sec)
            return std::nullopt;
        ss = *sec;
        // Fractions of a second are dropped: a date is kept to the second.
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            const size_t start = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
                ++pos;
            // A separator with no digits after it, as in "09:30:00.", is refused.
            if (pos == start)
                return std::nullopt;
        }
    }
    // The ranges are checked only after every field is read, so "24:00" and a seconds field of 60
    // are refused.
    if (*hh > 23 || *mm > 59 || ss > 59)
        return std::nullopt;
    time += hours(*hh) + minutes(*mm) + seconds(ss);
    if (pos == s.size() || ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()))
        return time;
    if (s[pos] != '+' && s[pos] != '-')
        return std::nullopt;
    const int sign = s[pos++] == '+' ? 1 : -1;
    const auto oh = digits(s, pos, 2);
    if (!oh)
        return std::nullopt;
    // The colon in the offset is optional: "+0200" and "+02:00" both parse.
    if (pos < s.size() && s[pos] == ':')
        ++pos;
    const auto om = digits(s, pos, 2);
    if (!om || pos != s.size() || *oh > 23 || *om > 59)
        return std::nullopt;
    // Subtracting the offset gives UTC: "2026-12-24T09:30:00+02:00" becomes 07:30:00Z, and an
    // offset of "-05:00" adds five hours.
    return time - sign * (hours(*oh) + minutes(*om));
}

}  // namespace

bool CustomNameLess::operator()(std::string_view a, std::string_view b) const {
    return compareNames(a, b) < 0;
}

bool sameCustomName(std::string_view a, std::string_view b) {
    return compareNames(a, b) == 0;
}

// Other has no fixed name, so it leaves the switch and shows the file's own name for its type.
std::string customTypeName(const CustomValue& value) {
    switch (value.type) {
        case CustomType::Text:
            return "text";
        case CustomType::Number:
            return "number";
        case CustomType::Date:
            return "date";
        case CustomType::YesNo:
            return "yes/no";
        case CustomType::Other:
            break;
    }
    return value.storedType;
}

// The inverse of customTypeName for the four edited types; matching is exact, so "Text" or a
// stored type name gives nullopt.
std::optional<CustomType> customTypeFromName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, CustomType>, 4> kNames = {{
        {"text", CustomType::Text},
        {"number", CustomType::Number},
        {"date", CustomType::Date},
        {"yes/no", CustomType::YesNo},
    }};
    for (const auto& [n, type] : kNames)
        if (n == name)
            return type;
    return std::nullopt;
}

std::string numberText(double value) {
    // -0.0 == 0 is true, so this assignment turns negative zero into positive zero and both print
    // "0".
    if (value == 0)
        value = 0;  // no "-0"
    char buffer[32];
    // to_chars with no format gives the shortest text that reads back as the same double, so 0.1
    // prints as "0.1".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {buffer, end};
}

std::string dateText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // floor rounds toward the past, so a time before 1970 still splits into its own day and a
    // non-negative time of day.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    char buffer[48];
    // Always written with seconds and "Z", as in "2026-12-24T09:30:00Z", which parseDate reads
    // back to the same instant.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return buffer;
}

std::chrono::sys_seconds dateOf(const CustomValue& date) {
    // Text that parseDate refuses gives the zero time point, 1970-01-01T00:00:00Z.
    return parseDate(date.text).value_or(std::chrono::sys_seconds{});
}

std::optional<CustomValue> parseCustomValue(CustomType type, std::string_view text) {
    switch (type) {
        case CustomType::Text:
            return CustomValue{type, std::string(text), {}, {}};
        case CustomType::Number: {
            double value = 0;
            const char* end = text.data() + text.size();
            // from_chars does not accept a leading '+', so one is skipped here; a lone "+" leaves
            // nothing to read and fails.
            const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
            const auto [ptr, ec] = std::from_chars(begin, end, value);
            // Out-of-range text such as "1e400" sets ec, trailing text as in "12abc" stops ptr
            // short of end, and "inf" or "nan" parse but fail isfinite.
            if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
                return std::nullopt;
            return CustomValue{type, numberText(value), {}, {}};
        }
        case CustomType::Date: {
            const auto time = parseDate(text);
            // Dates before 1601-01-01 are refused even when well formed.
            if (!time || *time < std::chrono::sys_days(std::chrono::year(1601) / 1 / 1))
                return std::nullopt;
            return CustomValue{type, dateText(*time), {}, {}};
        }
        case CustomType::YesNo: {
            // Only ASCII is lowered, so "YES" and "True" are both accepted.
            const std::string lower = lowerAscii(text);
            if (lower == "yes" || lower == "true" || lower == "1")
                return CustomValue{type, "yes", {}, {}};
            if (lower == "no" || lower == "false" || lower == "0")
                return CustomValue{type, "no", {}, {}};
            return std::nullopt;
        }
        // No user text parses to Other; values of that type come only from files.
        case CustomType::Other:
            break;
    }
    return std::nullopt;
}

// U+1F600 counts as 2 units and 'é' as 1; a byte that does not decode counts as one unit and is
// stepped over.
size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        const auto c = decodeUtf8(utf8, pos);
        if (!c)
            ++pos;
        units += c && *c > 0xFFFF ? 2 : 1;
    }
    return units;
}

void checkCustomName(const std::string& name) {
    if (name.empty())
        fail(Error::SaveFailed, _("a custom property needs a name"));
    if (!isUtf8(name))
        fail(Error::SaveFailed, format(_("the custom property name \"%s\" is not valid UTF-8 text"),
                                       printable(name).c_str()));
    // isUtf8 has passed, so each decodeUtf8 call moves past one whole character and the count is
    // in code points, not bytes.
    size_t characters = 0;
    for (size_t pos = 0; pos < name.size(); ++characters)
        decodeUtf8(name, pos);
    // The message shows only the first 40 bytes of the name.
    if (characters > 255)
        fail(Error::SaveFailed,
             // TRANSLATORS: the name's first 40 bytes.
             format(_("the custom property name \"%s...\" is longer than 255 characters"),
                    printable(name.substr(0, 40)).c_str()));
}

}  // namespace engine
