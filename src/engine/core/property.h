#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The built-in document properties. The first eight are those the window program sets; the
// rest a file carries about its own history (who saved it, when, from which template...).
enum class Property {
    Title,
    Subject,
    Author,
    Manager,
    Company,
    Category,
    Keywords,
    Comments,
    LastSavedBy,
    Revision,
    Created,
    Modified,
    LastPrinted,
    Status,
    Language,
    Identifier,
    Version,
    Template,
    HyperlinkBase,
    EditingTime,
    Application,
};

inline constexpr std::array<Property, 8> kMainProperties = {
    Property::Title,   Property::Subject,  Property::Author,   Property::Manager,
    Property::Company, Property::Category, Property::Keywords, Property::Comments};

inline constexpr std::array<Property, 21> kEveryProperty = {
    Property::Title,       Property::Subject,  Property::Author,        Property::Manager,
    Property::Company,     Property::Category, Property::Keywords,      Property::Comments,
    Property::LastSavedBy, Property::Revision, Property::Created,       Property::Modified,
    Property::LastPrinted, Property::Status,   Property::Language,      Property::Identifier,
    Property::Version,     Property::Template, Property::HyperlinkBase, Property::EditingTime,
    Property::Application};

// How a property's value is spelled, the same in every family: text as it stands, a date as
// "2026-12-24T09:30:00Z" (UTC, to the second), minutes as a whole number ("0", "135").
enum class PropertyType { Text, Date, Minutes };
PropertyType propertyType(Property property);

// Whether a file's own program sets the property and the user may only read it.
inline bool isReadOnly(Property property) {
    return property == Property::Application;
}

// "Title", "Subject", ..., "Last saved by": the names by which the tool and the automation
// interface address them.
std::string_view propertyName(Property property);
// The name as a message shows it, in the user's language.
const char* propertyInWords(Property property);

// Case-insensitive, as office automation matches property names.
std::optional<Property> propertyFromName(std::string_view name);

// The value in the property's one spelling, from the user's text; nullopt when the text is
// not of the property's type: a date in ISO 8601 (a date alone is midnight UTC, an offset is
// converted to UTC), minutes as a whole number from 0. Text is taken as it stands.
std::optional<std::string> parsePropertyValue(Property property, std::string_view text);

}  // namespace engine
