#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace engine {

// The built-in document properties that Quorvane sets.
enum class Property { Title, Subject, Author, Manager, Company, Category, Keywords, Comments };

inline constexpr std::array<Property, 8> kAllProperties = {
    Property::Title,   Property::Subject,  Property::Author,   Property::Manager,
    Property::Company, Property::Category, Property::Keywords, Property::Comments};

// "Title", "Subject", ...: the names by which the automation interface addresses them.
std::string_view propertyName(Property property);
// The name as a message shows it, in the user's language.
const char* propertyInWords(Property property);

// Case-insensitive, as office automation matches property names.
std::optional<Property> propertyFromName(std::string_view name);

}  // namespace engine
