/*
 * Names, types and value parsing for the built-in properties: one table of English names serves
 * both lookup by name and, translated, messages, and parsePropertyValue uses propertyType to bring
 * a user's text into the single spelling each type has.
 */
#include "engine/core/property.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "engine/core/custom_property.h"
#include "engine/core/translation.h"

namespace engine {

std::string_view propertyName(Property property) {
    // Ordered as Property and indexed by its numeric value; each name is also a gettext key.
    static constexpr std::array<std::string_view, kEveryProperty.size()> names = {
        N_("Title"),         N_("Subject"),  N_("Author"),         N_("Manager"),
        N_("Company"),       N_("Category"), N_("Keywords"),       N_("Comments"),
        N_("Last saved by"), N_("Revision"), N_("Created"),        N_("Last saved"),
        N_("Last printed"),  N_("Status"),   N_("Language"),       N_("Identifier"),
        N_("Version"),       N_("Template"), N_("Hyperlink base"), N_("Editing time"),
        N_("Application")};
    return names[static_cast<size_t>(property)];
}

const char* propertyInWords(Property property) {
    // data() ends in a NUL here because every name comes from a string literal.
    return _(propertyName(property).data());
}

PropertyType propertyType(Property property) {
    switch (property) {
        case Property::Created:
        case Property::Modified:
        case Property::LastPrinted:
            return PropertyType::Date;
        case Property::EditingTime:
            return PropertyType::Minutes;
        default:
            return PropertyType::Text;
    }
}

std::optional<Property> propertyFromName(std::string_view name) {
    // Compares byte by byte with both sides lower-cased, against the English names only: "last
    // SAVED by" finds LastSavedBy, while a translated name finds nothing.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    for (Property p : kEveryProperty) {
        std::string_view candidate = propertyName(p);
        if (std::ranges::equal(candidate, name, {}, lower, lower))
            return p;
    }
    return std::nullopt;
}

std::optional<std::string> parsePropertyValue(Property property, std::string_view text) {
    switch (propertyType(property)) {
        case PropertyType::Text:
            return std::string(text);
        case PropertyType::Date: {
            auto date = parseCustomValue(CustomType::Date, text);
            return date ? std::optional(date->text) : std::nullopt;
        }
        case PropertyType::Minutes: {
            // Whole minutes that every family can hold: a compound file counts 100 ns units in
            // 64 bits, which caps them far above this.
            uint32_t minutes = 0;
            // from_chars accepts no sign or space, so "-5", "+5" and " 5" fail; a value above
            // 4294967295 fails as out of range; a trailing byte, as in "5m", leaves end short of
            // the text's end.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
            if (error != std::errc() || end != text.data() + text.size() || text.empty())
                return std::nullopt;
            // Re-spelled by to_string, so "0135" is stored as "135".
            return std::to_string(minutes);
        }
    }
    return std::nullopt;
}

}  // namespace engine
