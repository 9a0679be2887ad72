#include "tables.h"

#include <csv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine/core/json_text.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace props {

using engine::_;
using engine::format;
using engine::Property;
using json = nlohmann::ordered_json;

namespace {

// Far beyond any list of files; a table is held in memory whole.
constexpr size_t kMaxTableBytes = 64 << 20;

// The table's text; it may come through a pipe, so its size shows only while it is read.
std::string readTableFile(const std::string& table) {
    std::error_code ignored;
    if (std::filesystem::is_directory(table, ignored))
        throw TableError(_("the table is a folder, not a file"));
    std::ifstream in(table, std::ios::binary);
    if (!in)
        throw TableError(_("the table cannot be read"));
    std::string text;
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        text.append(buffer.data(), static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxTableBytes)
            throw TableError(_("the table is larger than 64 MB"));
    }
    if (in.bad())
        throw TableError(_("the table cannot be read"));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

// The cell as show --csv guarded it, without the guard.
std::string unguarded(std::string cell) {
    if (cell.starts_with('\''))
        cell.erase(0, 1);
    return cell;
}

// `message`: which row or object names the file, as a format with its number.
void refuseNul(const std::string& path, const char* message, size_t number) {
    if (path.find('\0') != std::string::npos)
        throw TableError(format(message, number));
}

// What a column of a CSV table holds: a property, a custom property, or neither (SourceFile
// and Kind).
struct Column {
    std::optional<Property> property;
    std::optional<std::pair<std::string, std::string>> custom;  // name, type

    bool operator==(const Column&) const = default;
};

// The name and type of a custom property's column.
std::pair<std::string, std::string> customOf(std::string_view header) {
    std::string name(header.substr(kCustomPrefix.size()));
    const size_t open = name.rfind(" (");
    if (!name.ends_with(')') || open == std::string::npos)
        return {name, "text"};
    std::string type = name.substr(open + 2, name.size() - open - 3);
    name.erase(open);
    return {name, type};
}

// Maps each column to what it holds; refuses any other column, and a column given twice,
// since one of its values would be dropped.
std::vector<Column> columnsOf(const std::vector<std::string>& header, size_t& sourceColumn) {
    std::vector<Column> columns;
    sourceColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i].starts_with(kCustomPrefix)) {
            auto custom = customOf(header[i]);
            if (custom.first.empty())
                throw TableError(
                    format(_("the column '%s' names no custom property"), header[i].c_str()));
            // One name may have a column per type, as files differ; a row gives one of them.
            if (std::ranges::any_of(columns, [&](const Column& c) {
                    return c.custom && engine::sameCustomName(c.custom->first, custom.first) &&
                           c.custom->second == custom.second;
                }))
                throw TableError(
                    format(_("the custom property '%s' is given twice"), custom.first.c_str()));
            columns.push_back({std::nullopt, std::move(custom)});
        } else if (header[i] == kSourceFile) {
            if (sourceColumn != header.size())
                throw TableError(_("the column 'SourceFile' is given twice"));
            sourceColumn = i;
            columns.emplace_back();
        } else if (header[i] == kKind) {
            columns.emplace_back();
        } else if (auto p = engine::propertyFromName(header[i])) {
            if (std::ranges::find(columns, p, &Column::property) != columns.end())
                throw TableError(format(_("the column '%s' is given twice"), header[i].c_str()));
            columns.push_back({p, std::nullopt});
        } else {
            throw TableError(format(_("unknown column '%s'"), header[i].c_str()));
        }
    }
    if (sourceColumn == header.size())
        throw TableError(_("the table has no SourceFile column"));
    return columns;
}

// `number`: the row's, counted from 1 with the header.
void addCustomCell(Row& row, const std::string& name, CustomCell cell, size_t number) {
    auto [held, added] = row.custom.emplace(name, cell);
    if (added || cell.text.empty())
        return;
    if (!held->second.text.empty())
        throw TableError(
            format(_("row %zu gives the custom property '%s' two values"), number, name.c_str()));
    held->second = std::move(cell);
}

// The "Custom" object of a JSON row: per name, its type and value. A number may be given as a
// JSON number and yes/no as a JSON boolean; null is an empty cell.
void readCustom(const json& custom, Row& row) {
    if (!custom.is_object())
        throw TableError(_("'Custom' is not an object of custom properties"));
    for (const auto& [name, entry] : custom.items()) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
            throw TableError(
                format(_("the custom property '%s' is not an object with a type and a value"),
                       name.c_str()));
        const json& value = entry.contains("value") ? entry["value"] : json();
        std::string text;
        try {
            text = value.is_null()      ? std::string()
                   : value.is_boolean() ? std::string(value.get<bool>() ? "yes" : "no")
                   : value.is_number()  ? engine::numberText(value.get<double>())
                                        : engine::textFromJson(value);
        } catch (const std::invalid_argument& e) {
            // TRANSLATORS: the name, then why the value is not a text.
            throw TableError(format(_("the value of the custom property '%s' is not a text: %s"),
                                    name.c_str(), e.what()));
        }
        if (!row.custom.emplace(name, CustomCell{entry["type"].get<std::string>(), text}).second)
            throw TableError(
                format(_("the custom property '%s' is given twice in one object"), name.c_str()));
    }
}

}  // namespace

std::string customColumn(const std::string& name, const engine::CustomValue& value) {
    std::string column = std::string(kCustomPrefix) + name;
    if (value.type != engine::CustomType::Text || name.ends_with(')'))
        column += " (" + engine::customTypeName(value) + ")";
    return column;
}

std::vector<Row> readCsv(const std::string& table) {
    const std::string text = readTableFile(table);
    std::vector<std::vector<std::string>> records(1);
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw std::bad_alloc();
    // Spaces belong to the field, as RFC 4180 has it; libcsv would trim them.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    auto field = [](void* data, size_t size, void* context) {
        static_cast<std::vector<std::vector<std::string>>*>(context)->back().emplace_back(
            static_cast<const char*>(data), size);
    };
    auto record = [](int, void* context) {
        static_cast<std::vector<std::vector<std::string>>*>(context)->emplace_back();
    };
    const bool parsed =
        csv_parse(&parser, text.data(), text.size(), field, record, &records) == text.size() &&
        csv_fini(&parser, field, record, &records) == 0;
    const std::string error = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!parsed)
        throw TableError(
            format(_("the table is not valid CSV (%s) in row %zu"), error.c_str(), records.size()));
    records.pop_back();  // the one opened after the last record
    if (records.empty())
        throw TableError(_("the table is empty"));
    size_t source = 0;
    const auto columns = columnsOf(records.front(), source);
    std::vector<Row> rows;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& fields = records[r];
        if (fields.size() > columns.size())
            throw TableError(format(_("row %zu has more cells than the header"), r + 1));
        if (fields.size() <= source || fields[source].empty())
            throw TableError(format(_("row %zu names no file"), r + 1));
        Row row{unguarded(fields[source]), {}, {}};
        refuseNul(row.path, _("row %zu names a file with a NUL byte in its name"), r + 1);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (columns[i].property)
                row.cells[*columns[i].property] = unguarded(fields[i]);
            else if (const auto& custom = columns[i].custom)
                addCustomCell(row, custom->first, {custom->second, unguarded(fields[i])}, r + 1);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> readJson(const std::string& table) {
    json array;
    // A key given twice in one object would silently lose one of its values.
    std::vector<std::set<std::string>> keys;
    std::string twice;
    const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == json::parse_event_t::object_end)
            keys.pop_back();
        else if (event == json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second && twice.empty())
            twice = parsed.get<std::string>();
        return true;
    };
    try {
        array = json::parse(readTableFile(table), noteKeys);
    } catch (const json::exception& e) {
        throw TableError(format(_("the table is not valid JSON (%s)"), e.what()));
    }
    if (!twice.empty())
        throw TableError(format(_("the column '%s' is given twice in one object"), twice.c_str()));
    if (!array.is_array())
        throw TableError(_("the table is not a JSON array of objects"));
    std::vector<Row> rows;
    for (const json& object : array) {
        if (!object.is_object())
            throw TableError(_("the table is not a JSON array of objects"));
        Row row;
        bool named = false;
        for (const auto& [key, value] : object.items()) {
            if (key == kKind)
                continue;
            if (key == kCustom) {
                readCustom(value, row);
                continue;
            }
            std::optional<Property> p;
            if (key != kSourceFile && !(p = engine::propertyFromName(key)))
                throw TableError(format(_("unknown column '%s'"), key.c_str()));
            if (p && row.cells.contains(*p))
                throw TableError(
                    format(_("the column '%s' is given twice in one object"), key.c_str()));
            try {
                if (!p) {
                    row.path = engine::textFromJson(value);
                    named = true;
                } else {
                    row.cells[*p] = value.is_null() ? std::string() : engine::textFromJson(value);
                }
            } catch (const std::invalid_argument& e) {
                throw TableError(
                    format(_("the value of '%s' is not a text: %s"), key.c_str(), e.what()));
            }
        }
        if (!named || row.path.empty())
            throw TableError(_("an object names no SourceFile"));
        refuseNul(row.path, _("object %zu names a file with a NUL byte in its name"),
                  rows.size() + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace props
