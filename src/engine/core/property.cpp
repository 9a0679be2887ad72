#include "engine/core/property.h"

#include <algorithm>
#include <cctype>

namespace engine {

std::string_view propertyName(Property property) {
    static constexpr std::array<std::string_view, 8> names = {
        "Title", "Subject", "Author", "Manager", "Company", "Category", "Keywords", "Comments"};
    return names[static_cast<size_t>(property)];
}

std::optional<Property> propertyFromName(std::string_view name) {
    auto lower = [](unsigned char c) { return std::tolower(c); };
    for (Property p : kAllProperties) {
        std::string_view candidate = propertyName(p);
        if (std::ranges::equal(candidate, name, {}, lower, lower))
            return p;
    }
    return std::nullopt;
}

}  // namespace engine
