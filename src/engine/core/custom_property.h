#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The types of custom property Quorvane edits; Other is a type a file may store that it does
// not (a currency, a 64-bit integer, a blob, a vector, a property linked to content): shown
// with the file's own name for it and kept byte-for-byte.
enum class CustomType { Text, Number, Date, YesNo, Other };

// A custom property's value. `text` is in the one spelling each type has here, so that two
// values compare equal exactly when a file would hold the same: a number as the shortest text
// that reads back as the same double ("42", "0.1", "1e+21"), a date as "2026-12-24T09:30:00Z"
// (UTC, to the second), yes/no as "yes" or "no". For Other, `storedType` is the file's name
// for the type and `text` what can be shown of the value. A value read from a file carries in
// `raw` the property as that file stores it, which its family writes back unchanged (what undo
// puts back); a value the user gives has none.
struct CustomValue {
    CustomType type = CustomType::Text;
    std::string text;
    std::string storedType;
    std::string raw;

    // Two values are equal when a reader takes them alike: the stored form counts only for a
    // type kept as stored, whose text need not show all of it.
    bool operator==(const CustomValue& other) const {
        return type == other.type && text == other.text && storedType == other.storedType &&
               (type != CustomType::Other || raw == other.raw);
    }
};

// Names compare without case, as office suites compare them.
struct CustomNameLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};
bool sameCustomName(std::string_view a, std::string_view b);

// The custom properties of a file, by name.
using CustomProperties = std::map<std::string, CustomValue, CustomNameLess>;
// What a document holds staged for custom properties: a value to set, or nullopt to remove.
using StagedCustom = std::map<std::string, std::optional<CustomValue>, CustomNameLess>;

// "text", "number", "date", "yes/no"; for Other, its stored type.
std::string customTypeName(const CustomValue& value);

// A value of a type from the user's text, in its one spelling; nullopt when the text is not
// one: a number as C reads a decimal or exponent (finite), a date in ISO 8601 (a date alone is
// midnight UTC; an offset is converted to UTC), yes/no as yes/no, true/false or 1/0.
std::optional<CustomValue> parseCustomValue(CustomType type, std::string_view text);
std::optional<CustomType> customTypeFromName(std::string_view name);

// The spelling of a number, of a date from seconds since 1970, and back.
std::string numberText(double value);
std::string dateText(std::chrono::sys_seconds time);
std::chrono::sys_seconds dateOf(const CustomValue& date);

// How many UTF-16 units `utf8` takes (well-formed UTF-8 assumed).
size_t utf16Length(std::string_view utf8);

// Throws FormatError (SaveFailed) when `name` cannot be a custom property's name: empty, over
// 255 characters, or not UTF-8 text.
void checkCustomName(const std::string& name);

}  // namespace engine
