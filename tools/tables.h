#pragma once

// The tables that show writes and set reads: CSV (RFC 4180) and JSON, one row per file.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/custom_property.h"
#include "engine/core/property.h"

namespace props {

inline constexpr std::string_view kSourceFile = "SourceFile";
// What show writes of each file's kind; set reads past it, since a save cannot change it.
inline constexpr std::string_view kKind = "Kind";

// The columns of custom properties: "Custom:NAME", with the type in parentheses where it is
// not text ("Custom:Budget (number)"), and for text too when the name itself ends with ")".
inline constexpr std::string_view kCustomPrefix = "Custom:";
// What JSON tables hold the custom properties in.
inline constexpr std::string_view kCustom = "Custom";
std::string customColumn(const std::string& name, const engine::CustomValue& value);

// A custom property's cell: the type its column names ("text", "number", "date", "yes/no",
// or a stored type Quorvane keeps) and the value as text; "" for an empty cell.
struct CustomCell {
    std::string type;
    std::string text;
};

// One file's row of a table: its path and the values of the columns it has.
struct Row {
    std::string path;
    std::map<engine::Property, std::string> cells;  // an empty cell is "" here
    std::map<std::string, CustomCell, engine::CustomNameLess> custom = {};
};

// Why a table cannot be used; nothing has been changed when it is thrown.
struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rows of a table file as show --csv / --json writes it. Throws TableError.
std::vector<Row> readCsv(const std::string& table);
std::vector<Row> readJson(const std::string& table);

}  // namespace props
