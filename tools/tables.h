#pragma once

// The tables that show writes and set reads: CSV (RFC 4180) and JSON, one row per file.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/property.h"

namespace props {

inline constexpr std::string_view kSourceFile = "SourceFile";
// What show writes of each file's kind; set reads past it, since a save cannot change it.
inline constexpr std::string_view kKind = "Kind";

// One file's row of a table: its path and the values of the columns it has.
struct Row {
    std::string path;
    std::map<engine::Property, std::string> cells;  // an empty cell is "" here
};

// Why a table cannot be used; nothing has been changed when it is thrown.
struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rows of a table file as show --csv / --json writes it. Throws TableError.
std::vector<Row> readCsv(const std::string& table);
std::vector<Row> readJson(const std::string& table);

}  // namespace props
