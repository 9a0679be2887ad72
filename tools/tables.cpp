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

// Maps each column to its property (nothing for SourceFile and Kind); refuses any other
// column, and a column given twice, since one of its values would be dropped.
std::vector<std::optional<Property>> columnsOf(const std::vector<std::string>& header,
                                               size_t& sourceColumn) {
    std::vector<std::optional<Property>> columns;
    sourceColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == kSourceFile) {
            if (sourceColumn != header.size())
                throw TableError(_("the column 'SourceFile' is given twice"));
            sourceColumn = i;
            columns.emplace_back();
        } else if (header[i] == kKind) {
            columns.emplace_back();
        } else if (auto p = engine::propertyFromName(header[i])) {
            if (std::ranges::find(columns, p) != columns.end())
                throw TableError(format(_("the column '%s' is given twice"), header[i].c_str()));
            columns.emplace_back(p);
        } else {
            throw TableError(format(_("unknown column '%s'"), header[i].c_str()));
        }
    }
    if (sourceColumn == header.size())
        throw TableError(_("the table has no SourceFile column"));
    return columns;
}

}  // namespace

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
        Row row{unguarded(fields[source]), {}};
        refuseNul(row.path, _("row %zu names a file with a NUL byte in its name"), r + 1);
        for (size_t i = 0; i < fields.size(); ++i)
            if (columns[i])
                row.cells[*columns[i]] = unguarded(fields[i]);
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
