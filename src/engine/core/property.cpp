#include "engine/core/property.h"

#include <algorithm>
#include <cctype>

#include "engine/core/translation.h"

namespace engine {

std::string_view propertyName(Property property) {
    static constexpr std::array<std::string_view, 8> names = {
        N_("Title"),   N_("Subject"),  N_("Author"),   N_("Manager"),
        N_("Company"), N_("Category"), N_("Keywords"), N_("Comments")};
    return names[static_cast<size_t>(property)];
}

const char* propertyInWords(Property property) {
    return _(propertyName(property).data());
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
