// quorvane-props: shows or sets the built-in properties of presentations from a script, lists
// the runs that changed files, and undoes them.

#include <csv.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/journal.h"
#include "engine/runtime_error.h"
#include "engine/text.h"

namespace {

using engine::Property;
using engine::Staged;
using json = nlohmann::ordered_json;
namespace journal = engine::journal;

constexpr std::string_view kUsage =
    R"(Usage:
  quorvane-props show [--json] FILE...
  quorvane-props show --csv FILE...
  quorvane-props set [--title T | --title-from-filename] [--subject S] [--author A]
                     [--manager M] [--company C] [--category C] [--keywords K]
                     [--comments C] [--dry-run] [--no-journal] FILE...
  quorvane-props set (--csv TABLE | --json TABLE) [--empty-clears] [--dry-run]
                     [--no-journal] [property options for every file]
  quorvane-props history [--json]
  quorvane-props undo [--dry-run] [RUN]
  quorvane-props --help

Shows or sets the built-in document properties (Title, Subject, Author, Manager, Company,
Category, Keywords, Comments) of presentations: .pptx .pptm .ppsx .ppsm .potx .potm and
.ppt .pps .pot. Files are recognised by their content, not their name.

show     prints the eight properties of each file. --json prints one JSON array of objects
         with the keys "SourceFile" and the property names; --csv prints a table with a
         SourceFile column, then one column per property (RFC 4180, CRLF line ends).
set      writes only the properties that are named; an empty value empties a property.
         --title-from-filename sets the Title to the file's name with its extension.
         A file whose values already are the chosen ones is not saved at all.
         --csv TABLE / --json TABLE take each file's own values from a table as show
         prints it: the files are those of its SourceFile column (absolute, or relative to
         the current folder). A missing column or an empty cell (null in JSON) leaves a
         property unchanged; with --empty-clears an empty cell empties it. A column that
         is not a property is refused, naming it, before any file is changed.
         --dry-run prints each file's old and new values and writes nothing.
         The file is replaced safely: a new file is written in its folder with its owner,
         group, permissions, access list and attributes, flushed, read back and only then
         put in its place. Read-only and hard-linked files are refused unchanged.
history  lists the runs that changed files, newest first: run id, start (UTC), program,
         number of files, properties. --json prints the same as JSON.
undo     puts back the values that a run (by default the last one) replaced; a property
         that was absent before is removed again. A file changed since that run, or gone,
         is skipped and named on standard error. An undo is itself a run, and can be
         undone. --dry-run prints what it would do.

Journal: before each file is replaced, set and undo record its path, the identity of the
new file and the old values in $XDG_STATE_HOME/quorvane (by default ~/.local/state/quorvane),
one file per run, readable only by you. The last 100 runs and those of the last 90 days are
kept; past 50 MB the oldest go first. If the journal cannot be written, the run stops before
that file is changed. set --no-journal turns it off for one run.

Text output and messages show control characters and bytes that are not UTF-8 as \xNN (C1
controls as \u0080 to \u009F); text output shows a backslash in a value or file name as \\.
CSV carries values exactly into a file or pipe and escapes them as text output does on a
terminal; a file with a value holding a NUL character is reported instead. In JSON, a
text that is not UTF-8 (a file name, say) is given as {"hex": "<its bytes in hexadecimal>"};
set --json reads that form back.

Files are processed in order. An error for one file is reported on standard error as
"FILE: reason" and the run goes on with the next file.

Examples:
  Undo a mistaken run:
    quorvane-props set --company 'Wrong Ltd' *.pptx
    quorvane-props history          # the newest run comes first
    quorvane-props undo             # or: quorvane-props undo RUN
  Edit in a spreadsheet:
    quorvane-props show --csv *.pptx *.ppt > props.csv
    (edit props.csv, save it as CSV)
    quorvane-props set --csv props.csv --dry-run
    quorvane-props set --csv props.csv

Exit status: 0 when every file succeeded, 1 when any file failed or was skipped, 2 on a
usage error.
)";

// Used only for command-line misuse; a file that fails, or a table that cannot be used, gives 1
// instead.
constexpr int kUsageError = 2;
// The one column or key that names a row's file, both in what show prints and in what set reads
// back, so that show --csv output can be given straight to set --csv.
constexpr std::string_view kSourceFile = "SourceFile";
constexpr std::string_view kProgram = "quorvane-props";

// Prints to standard error with the message escaped by printable, then a pointer to the help, and
// returns 2 so that a caller can write `return usageError(...)`.
int usageError(const std::string& message) {
    std::cerr << "quorvane-props: " << engine::printable(message)
              << "\nTry 'quorvane-props --help'.\n";
    return kUsageError;
}

// Reports a failure for one file: the name and the reason can never start a line of their own.
void report(const std::string& path, const std::string& reason) {
    // Standard output is buffered while standard error is not; flushing first keeps an error after
    // the output already printed for earlier files when both go to one terminal or file.
    std::cout.flush();
    // The "FILE: reason" form the help promises, one line per failure.
    std::cerr << engine::printable(path) << ": " << engine::printable(reason) << "\n";
}

// Takes the part after the last slash, or the whole path if there is none: "deck/Q3 plan.pptx"
// gives "Q3 plan.pptx", extension kept, which is what --title-from-filename sets. A path ending in
// a slash gives "".
std::string fileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The option for a property is its display name lowercased and prefixed: a property named "Title"
// gets "--title". Only ASCII letters change case.
std::string optionName(Property p) {
    return "--" + engine::lowerAscii(engine::propertyName(p));
}

// Runs `body` for one file and reports whatever it throws; the run goes on. Returns false
// on a failure.
template <typename Body>
bool perFile(const std::string& path, Body&& body) {
    // The handlers are tried in order: RuntimeError first for its own description(), bad_alloc
    // before std::exception because it derives from it, and `...` last, so nothing thrown for one
    // file ends the run.
    try {
        body();
        return true;
    } catch (const engine::RuntimeError& e) {
        report(path, e.description());
    } catch (const std::bad_alloc&) {
        report(path, "there is not enough memory to process the file");
    } catch (const std::exception& e) {
        report(path, e.what());
    } catch (...) {
        report(path, "an unexpected error occurred");
    }
    // Reached only from a handler; each one has already reported the file.
    return false;
}

// ---- tables ---------------------------------------------------------------------------

// One file's row of a table: its path and the values of the columns it has.
struct Row {
    // Taken exactly as the table gives it, with no trimming, and opened relative to the current
    // folder when not absolute.
    std::string path;
    // Only the table's columns appear here; a property with no column has no key, and set leaves
    // it as the file holds it.
    std::map<Property, std::string> cells;  // an empty cell is "" here
};

// A table that cannot be used at all; main reports it against the table's name and exits with 1
// before any file is opened.
struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Far beyond any list of files; a table is held in memory whole.
constexpr size_t kMaxTableBytes = 64 << 20;

// The table's text; it may come through a pipe, so its size shows only while it is read.
std::string readTableFile(const std::string& table) {
    // With an error code, a missing or unreadable path gives false instead of throwing, and the
    // open below then reports it.
    std::error_code ignored;
    if (std::filesystem::is_directory(table, ignored))
        throw TableError("the table is a folder, not a file");
    // Binary mode keeps CRLF line ends and every byte as they are, for the CSV parser to see.
    std::ifstream in(table, std::ios::binary);
    if (!in)
        throw TableError("the table cannot be read");
    std::string text;
    // Reads in chunks of 64 KiB so the size check runs as the text grows, also for a pipe whose
    // length is not known in advance.
    std::vector<char> buffer(1 << 16);
    // At the end of the input read() fails, but gcount() still counts the bytes it got, so the
    // last short chunk is appended before the loop ends.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        text.append(buffer.data(), static_cast<size_t>(in.gcount()));
        // Checked after each chunk, so a table just over the limit is refused after at most one
        // chunk more than 64 MiB.
        if (text.size() > kMaxTableBytes)
            throw TableError("the table is larger than 64 MB");
    }
    // A normal end sets only eof and fail; bad() marks a failed read, which must not pass as a
    // complete table.
    if (in.bad())
        throw TableError("the table cannot be read");
    // Drops a UTF-8 byte order mark, which spreadsheets often write at the start of a CSV file;
    // left in place, it would make the first header cell an unknown column.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

// Maps each column after SourceFile to its property; refuses any other column.
std::vector<std::optional<Property>> columnsOf(const std::vector<std::string>& header,
                                               size_t& sourceColumn) {
    // One entry per header cell, at the same index; the SourceFile column's entry stays empty.
    // `sourceColumn` starts at `header.size()`, meaning no SourceFile column found yet.
    std::vector<std::optional<Property>> columns;
    sourceColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        // Only the first SourceFile header is taken as the file column; a second one goes on to
        // the property lookup like any other name.
        if (header[i] == kSourceFile && sourceColumn == header.size()) {
            sourceColumn = i;
            columns.emplace_back();
        } else if (auto p = engine::propertyFromName(header[i])) {
            columns.emplace_back(p);
        } else {
            throw TableError("unknown column '" + header[i] + "'");
        }
    }
    // Checked after the loop, so a table with only unknown columns reports the first unknown name
    // rather than the missing SourceFile.
    if (sourceColumn == header.size())
        throw TableError("the table has no SourceFile column");
    return columns;
}

// libcsv calls back once per field and once per record end; the callbacks append fields to the
// last record and open a new record at each end.
std::vector<Row> readCsv(const std::string& table) {
    const std::string text = readTableFile(table);
    // Starts with one open record, as the field callback always appends to `back()`.
    std::vector<std::vector<std::string>> records(1);
    csv_parser parser{};
    // csv_init fails only when it cannot allocate its buffer, reported as lack of memory.
    // CSV_STRICT refuses malformed quoting, and CSV_STRICT_FINI makes a quoted field left open at
    // the end an error.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw std::bad_alloc();
    // Spaces belong to the field, as RFC 4180 has it; libcsv would trim them.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    // Capture-free lambdas turn into the plain function pointers libcsv expects; `context` is the
    // address of `records`.
    auto field = [](void* data, size_t size, void* context) {
        static_cast<std::vector<std::vector<std::string>>*>(context)->back().emplace_back(
            static_cast<const char*>(data), size);
    };
    // The character that ended the record is not needed; the next field goes into the record
    // opened here.
    auto record = [](int, void* context) {
        static_cast<std::vector<std::vector<std::string>>*>(context)->emplace_back();
    };
    const bool parsed =
        csv_parse(&parser, text.data(), text.size(), field, record, &records) == text.size() &&
        csv_fini(&parser, field, record, &records) == 0;
    // Read before csv_free; it is used only when parsing failed.
    const std::string error = csv_strerror(csv_error(&parser));
    // Freed before any throw below, so the parser's buffer is released on both paths.
    csv_free(&parser);
    if (!parsed)
        throw TableError("the table is not valid CSV (" + error + ")");
    // An empty text yields no record end, so only the record opened at the start is left, and
    // popping it leaves none.
    records.pop_back();  // the one opened after the last record
    if (records.empty())
        throw TableError("the table is empty");
    // Set by columnsOf to the SourceFile column's index.
    size_t source = 0;
    const auto columns = columnsOf(records.front(), source);
    std::vector<Row> rows;
    // Row numbers count the header as row 1: `records[1]` is reported as "row 2".
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& fields = records[r];
        // A row with fewer cells than the header is allowed; the missing cells count as absent
        // columns, leaving those properties unchanged.
        if (fields.size() > columns.size())
            throw TableError("row " + std::to_string(r + 1) + " has more cells than the header");
        // The SourceFile cell must exist in this row and hold a name.
        if (fields.size() <= source || fields[source].empty())
            throw TableError("row " + std::to_string(r + 1) + " names no file");
        Row row{fields[source], {}};
        // Cells are stored left to right, so when two columns name one property, the one further
        // right wins.
        for (size_t i = 0; i < fields.size(); ++i)
            if (columns[i])
                row.cells[*columns[i]] = fields[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only json::exception is caught around the parse; a TableError from readTableFile passes through
// as it is.
std::vector<Row> readJson(const std::string& table) {
    json array;
    try {
        array = json::parse(readTableFile(table));
    } catch (const json::exception& e) {
        throw TableError(std::string("the table is not valid JSON (") + e.what() + ")");
    }
    // An empty array is accepted and gives no rows, so set then changes nothing and ends with
    // status 0.
    if (!array.is_array())
        throw TableError("the table is not a JSON array of objects");
    std::vector<Row> rows;
    for (const json& object : array) {
        if (!object.is_object())
            throw TableError("the table is not a JSON array of objects");
        Row row;
        bool named = false;
        // Keys are visited in the order the object holds them, as ordered_json keeps it.
        for (const auto& [key, value] : object.items()) {
            std::optional<Property> p;
            // `p` stays empty only for the SourceFile key; any other key must name a property.
            if (key != kSourceFile && !(p = engine::propertyFromName(key)))
                throw TableError("unknown column '" + key + "'");
            try {
                if (!p) {
                    // textFromJson takes a plain string or the {"hex": ...} form; anything else
                    // raises std::invalid_argument, caught below and named by its key.
                    row.path = engine::textFromJson(value);
                    named = true;
                } else {
                    // A null is stored as "", like an empty CSV cell, so --empty-clears treats
                    // both alike.
                    row.cells[*p] = value.is_null() ? std::string() : engine::textFromJson(value);
                }
            } catch (const std::invalid_argument& e) {
                throw TableError("the value of '" + key + "' is not a text: " + e.what());
            }
        }
        // A missing SourceFile and an empty one are refused alike: {"Title": "x"} and
        // {"SourceFile": ""} both fail.
        if (!named || row.path.empty())
            throw TableError("an object names no SourceFile");
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- show -----------------------------------------------------------------------------

enum class Format { Text, Json, Csv };

// Prints each file's eight properties in the chosen format; returns 1 when any file could not be
// read, else 0.
int show(const std::vector<std::string>& files, Format format) {
    int status = 0;
    json array = json::array();
    // Chosen once for the whole run: on a terminal csvField escapes values as text output does,
    // into a file or pipe it keeps them exact.
    const auto csvOutput =
        ::isatty(STDOUT_FILENO) ? engine::CsvOutput::Terminal : engine::CsvOutput::Exact;
    if (format == Format::Csv) {
        // The header is written before any file is opened, so it appears even when every file
        // fails, and its columns follow kAllProperties just as each row does.
        std::cout << kSourceFile;
        for (Property p : engine::kAllProperties)
            std::cout << "," << engine::propertyName(p);
        std::cout << "\r\n";
    }
    for (const std::string& path : files) {
        // A file's JSON object is pushed only after all its properties are read, and a CSV line is
        // written only once complete, so a file that fails leaves no partial object or row.
        const bool ok = perFile(path, [&] {
            const auto document = engine::openDocument(path);
            if (format == Format::Json) {
                json object = {{std::string(kSourceFile), engine::textToJson(path)}};
                for (Property p : engine::kAllProperties)
                    object[std::string(engine::propertyName(p))] =
                        engine::textToJson(document->property(p));
                array.push_back(std::move(object));
            } else if (format == Format::Csv) {
                // The path goes through the same CSV quoting as the values, so a name holding a
                // comma or quote still reads back as one cell.
                std::string line = engine::csvField(path, csvOutput);
                for (Property p : engine::kAllProperties)
                    line += "," + engine::csvField(document->property(p), csvOutput,
                                                   engine::propertyName(p));
                std::cout << line << "\r\n";
            } else {
                // Escaped backslashes keep an escape such as \x0A in a name apart from a literal
                // backslash followed by "x0A".
                std::cout << engine::printable(path, engine::Backslash::Escaped) << "\n";
                for (Property p : engine::kAllProperties)
                    std::cout << "  " << engine::propertyName(p) << ": "
                              << engine::printable(document->property(p),
                                                   engine::Backslash::Escaped)
                              << "\n";
            }
        });
        if (!ok)
            status = 1;
    }
    // The array is printed once, after every file, while failures went to standard error
    // meanwhile; if every file fails, "[]" is printed.
    if (format == Format::Json)
        std::cout << array.dump(2) << "\n";
    return status;
}

// ---- set and undo ---------------------------------------------------------------------

std::string shown(const std::optional<std::string>& value) {
    // Quotes a present value and writes "(absent)" for a missing one, so a dry run tells an empty
    // property from one the file does not hold.
    return value ? "\"" + engine::printable(*value, engine::Backslash::Escaped) + "\"" : "(absent)";
}

// Stages `changes`, and saves unless it is a dry run, recording the old values first.
// Returns false when the journal could not be written: the run must stop.
bool apply(engine::Document& document, const std::string& path, const Staged& changes, bool dryRun,
           journal::Writer* writer) {
    // A dry run only prints; it touches neither the file nor the journal and never stops the run.
    if (dryRun) {
        std::cout << engine::printable(path) << "\n";
        bool any = false;
        // Each change is tested alone against what the file holds, so only properties that would
        // differ are listed: staging Title "A" on a file whose Title is "A" prints no line for it,
        // and when nothing differs, "nothing to change" is printed.
        const auto stored = [&](Property p) { return document.stored(p); };
        for (const auto& [p, value] : changes) {
            if (engine::changesAnything({{p, value}}, stored)) {
                any = true;
                std::cout << "  " << engine::propertyName(p) << ": " << shown(document.stored(p))
                          << " -> " << shown(value) << "\n";
            }
        }
        if (!any)
            std::cout << "  nothing to change\n";
        return true;
    }
    // Changes are made to the open document in memory first. In the shown callers only undo can
    // pass an absent value, for a property the file did not hold before the run, and it is
    // removed.
    for (const auto& [p, value] : changes) {
        if (value)
            document.setProperty(p, *value);
        else
            document.removeProperty(p);
    }
    // The journal records the absolute path, so an undo started from another folder finds the same
    // file; the current time is handed in for the record.
    try {
        journal::saveRecorded(document, std::filesystem::absolute(path).string(), writer,
                              std::chrono::system_clock::now());
    } catch (const std::exception& e) {
        // Only a failure of the journal stops the run: the file is left unchanged and reported
        // here. Any other failure is rethrown for perFile to report as this file's error while the
        // run goes on. With no writer, every failure is rethrown.
        if (writer && writer->failed()) {
            report(path, std::string("not changed, and the run stops: ") + e.what());
            return false;
        }
        throw;
    }
    return true;
}

// `values` holds the command-line properties, applied to every file; table cells are added per
// file in set.
struct SetOptions {
    Staged values;
    bool titleFromFileName = false;
    bool emptyClears = false;
    bool dryRun = false;
    bool noJournal = false;
};

// One Writer serves every file, so the whole run is one journal run; with --no-journal a null
// recorder is passed and nothing is recorded.
int set(const std::vector<Row>& rows, const SetOptions& options) {
    journal::Writer writer(journal::defaultFolder(), std::string(kProgram));
    journal::Writer* recorder = options.noJournal ? nullptr : &writer;
    int status = 0;
    for (const Row& row : rows) {
        bool go = true;
        const bool ok = perFile(row.path, [&] {
            const auto document = engine::openDocument(row.path);
            // Later steps overwrite earlier ones: command-line values, then the name-derived
            // title, then table cells. With --company X and a row whose Company cell is "Y", the
            // file gets "Y"; if the cell is empty it keeps X, unless --empty-clears, which makes
            // it "".
            Staged changes = options.values;
            if (options.titleFromFileName)
                changes[Property::Title] = fileNameOf(row.path);
            for (const auto& [p, value] : row.cells)
                if (!value.empty() || options.emptyClears)
                    changes[p] = value;
            // `go` turns false only when the journal could not be written.
            go = apply(*document, row.path, changes, options.dryRun, recorder);
        });
        if (!ok || !go)
            status = 1;
        // Stops after marking the failure, leaving the later files untouched, as the help promises
        // for a journal that cannot be written.
        if (!go)
            break;
    }
    return status;
}

// Whole seconds only; gmtime_r fills the caller's own struct, so no shared static result is used.
std::string utcTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // The text has the form YYYY-MM-DDTHH:MM:SSZ, 20 characters, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The properties a run set, in the tool's order.
std::vector<std::string> propertiesOf(const journal::RunInfo& run) {
    // The outer loop runs over the properties, so names come in the tool's order whatever order
    // the files were saved in; a property counts when any entry recorded an old value for it, even
    // an absent one.
    std::vector<std::string> names;
    for (Property p : engine::kAllProperties)
        for (const auto& entry : run.entries)
            if (entry.old.contains(p)) {
                names.emplace_back(engine::propertyName(p));
                // One matching entry is enough, so each name is listed once.
                break;
            }
    return names;
}

// Prints the runs in the order journal::runs returns them, as text lines or one JSON array, and
// always returns 0.
int history(bool asJson) {
    const auto runs = journal::runs(journal::defaultFolder());
    json array = json::array();
    for (const auto& run : runs) {
        // A run can record one file more than once, so the count is of distinct paths: a run that
        // saved a.pptx twice shows "1 file".
        std::unordered_set<std::string> files;
        for (const auto& entry : run.entries)
            files.insert(entry.path);
        const auto properties = propertiesOf(run);
        if (asJson) {
            json object = {{"run", engine::textToJson(run.id)},
                           {"started", utcTime(run.started)},
                           {"program", engine::textToJson(run.program)},
                           {"files", files.size()},
                           {"properties", properties}};
            // Only an undo run carries `undoOf`; for the others the key is left out of JSON, and
            // the text line gets no "(undo of ...)".
            if (!run.undoOf.empty())
                object["undoOf"] = engine::textToJson(run.undoOf);
            array.push_back(std::move(object));
            continue;
        }
        std::string list;
        for (const auto& name : properties)
            list += (list.empty() ? "" : ", ") + name;
        std::cout << engine::printable(run.id) << "  " << utcTime(run.started) << "  "
                  << engine::printable(run.program) << "  " << files.size()
                  << (files.size() == 1 ? " file  " : " files  ") << list
                  << (run.undoOf.empty() ? "" : "  (undo of " + engine::printable(run.undoOf) + ")")
                  << "\n";
    }
    if (asJson)
        std::cout << array.dump(2) << "\n";
    return 0;
}

// Without RUN, takes the first run journal::runs returns, which history lists as the newest; with
// no runs at all that is the end, and the message below follows.
int undo(const std::string& runId, bool dryRun) {
    const auto runs = journal::runs(journal::defaultFolder());
    auto run = runId.empty() ? runs.begin()
                             : std::find_if(runs.begin(), runs.end(),
                                            [&](const auto& r) { return r.id == runId; });
    if (run == runs.end()) {
        std::cerr << "quorvane-props: "
                  << (runId.empty() ? std::string("there is no run to undo")
                                    : "there is no run '" + engine::printable(runId) + "'")
                  << "\n";
        // Not a usage error: the command line was right, there is only nothing to undo, so the
        // status is 1.
        return 1;
    }
    // A file the run changed twice goes back to what it held before the first change, and
    // must still be what the last change wrote.
    std::vector<journal::Entry> files;
    std::unordered_map<std::string, size_t> indexOf;  // path -> its place in `files`
    // Entries are merged per path in order of first mention. try_emplace keeps the earliest old
    // value of each property, while `written` moves to the latest entry's: a run that set Title A
    // to B, then B to C, gives old Title A and the identity written by the second save.
    for (const auto& entry : run->entries) {
        const auto [it, first] = indexOf.try_emplace(entry.path, files.size());
        if (first) {
            files.push_back(entry);
            continue;
        }
        journal::Entry& same = files[it->second];
        same.written = entry.written;
        for (const auto& [p, value] : entry.old)
            same.old.try_emplace(p, value);
    }
    // The run id given here marks the new run as an undo of this one, as history shows it; an undo
    // is journaled with no way to turn that off.
    journal::Writer writer(journal::defaultFolder(), std::string(kProgram), run->id);
    int status = 0;
    for (const auto& file : files) {
        bool go = true;
        const bool ok = perFile(file.path, [&] {
            std::unique_ptr<engine::Document> document;
            // Only a missing file becomes a skip; any other error opening it is rethrown unchanged
            // and reported by perFile as it is.
            try {
                document = engine::openDocument(file.path);
            } catch (const engine::FormatError& e) {
                if (e.number() == static_cast<int>(engine::Error::FileNotFound))
                    throw std::runtime_error("skipped: the file is gone");
                throw;
            }
            // The file opened, not whatever the name leads to now, must be what the run wrote.
            if (!(document->identity() == file.written))
                throw std::runtime_error("skipped: the file was changed since run " + run->id);
            // The merged old values are staged as the changes, so each property goes back to what
            // it held before the run, and an absent one is removed.
            go = apply(*document, file.path, file.old, dryRun, &writer);
        });
        if (!ok || !go)
            status = 1;
        // As in set, a journal that cannot be written stops the undo before any later file is
        // touched.
        if (!go)
            break;
    }
    return status;
}

}  // namespace

// Help is handled before parsing, so that it is shown whatever else is on the line, up to a "--".
int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    // Exactly one subcommand must be given; CLI11's own help flag is removed, since help was
    // printed above.
    CLI::App app{"quorvane-props"};
    app.set_help_flag();
    app.require_subcommand(1);

    // Shared by show and set; only one subcommand can be parsed, so the two never fill it in one
    // run.
    std::vector<std::string> files;
    bool json = false;
    bool csv = false;
    CLI::App* showCommand = app.add_subcommand("show");
    showCommand->add_flag("--json", json);
    showCommand->add_flag("--csv", csv);
    // Show needs at least one file, while set's FILE is optional because a table can name the
    // files instead.
    showCommand->add_option("FILE", files)->required();

    SetOptions options;
    std::string csvTable, jsonTable;
    CLI::App* setCommand = app.add_subcommand("set");
    std::map<Property, CLI::Option*> propertyOptions;
    std::map<Property, std::string> propertyValues;
    // Each property gets an option bound to its own string; the Option pointers are kept so that
    // `count()` later tells a given empty value, which empties the property, from an option not
    // given.
    for (Property p : engine::kAllProperties)
        propertyOptions[p] = setCommand->add_option(optionName(p), propertyValues[p]);
    CLI::Option* fromName =
        setCommand->add_flag("--title-from-filename", options.titleFromFileName);
    // Both together are a parse error, so the title comes from only one source.
    fromName->excludes(propertyOptions[Property::Title]);
    CLI::Option* csvOption = setCommand->add_option("--csv", csvTable);
    // Here --json names a table to read, unlike show's --json flag; giving both table options is a
    // parse error.
    setCommand->add_option("--json", jsonTable)->excludes(csvOption);
    setCommand->add_flag("--empty-clears", options.emptyClears);
    setCommand->add_flag("--dry-run", options.dryRun);
    setCommand->add_flag("--no-journal", options.noJournal);
    setCommand->add_option("FILE", files);

    bool historyJson = false;
    CLI::App* historyCommand = app.add_subcommand("history");
    historyCommand->add_flag("--json", historyJson);

    std::string runId;
    bool undoDryRun = false;
    CLI::App* undoCommand = app.add_subcommand("undo");
    undoCommand->add_flag("--dry-run", undoDryRun);
    undoCommand->add_option("RUN", runId);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // With no arguments at all, this message takes the place of CLI11's about the missing
        // subcommand.
        if (argc < 2)
            return usageError("no command given");
        return usageError(e.what());
    }

    if (showCommand->parsed()) {
        // Checked here, as the two show flags are not declared as excluding each other.
        if (json && csv)
            return usageError("--json and --csv cannot be used together");
        return show(files, json ? Format::Json : csv ? Format::Csv : Format::Text);
    }
    if (historyCommand->parsed())
        return history(historyJson);
    if (undoCommand->parsed())
        return undo(runId, undoDryRun);

    // Only options given on the line are staged, in kAllProperties order.
    for (Property p : engine::kAllProperties)
        if (propertyOptions[p]->count() > 0)
            options.values[p] = propertyValues[p];
    // A table counts as given only when its name is not empty.
    const bool table = !csvTable.empty() || !jsonTable.empty();
    if (!table && options.values.empty() && !options.titleFromFileName)
        return usageError("set needs at least one property to write, or a table");
    // A table and FILE operands together are refused, so the files never come from two sources at
    // once.
    if (table && !files.empty())
        return usageError("with a table, the files are those the table names");
    if (!table && files.empty())
        return usageError("no file given");
    std::vector<Row> rows;
    if (table) {
        const std::string& name = csvTable.empty() ? jsonTable : csvTable;
        try {
            // The whole table is read and checked before any file is opened; a TableError is
            // reported against the table's name with status 1.
            rows = csvTable.empty() ? readJson(jsonTable) : readCsv(csvTable);
        } catch (const TableError& e) {
            std::cerr << "quorvane-props: " << engine::printable(name) << ": "
                      << engine::printable(e.what()) << "\n";
            return 1;
        }
    } else {
        // Each file becomes a row with no cells, so set applies only the command-line values and
        // the name-derived title.
        for (const auto& path : files)
            rows.push_back(Row{path, {}});
    }
    return set(rows, options);
}
