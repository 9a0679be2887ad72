/*
 * Implements the show subcommand, which prints each named file's kind, standard properties and
 * custom properties as indented text, a JSON array or a CSV table. addShow binds the command-line
 * flags into a shared ShowOptions, and its returned callback later runs runShow, which validates
 * the options, gathers the file list and calls show. show reads files concurrently into a small
 * ring of Read slots, then consumes each slot in file order to print it or buffer it. JSON and CSV
 * are written only after every file is done, because CSV columns depend on all files' custom
 * properties.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "commands.h"
#include "engine/core/json_text.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/formats/formats.h"
#include "engine/ordered_work.h"
#include "inputs.h"
#include "report.h"
#include "tables.h"

namespace props {

using engine::_;
using engine::Property;
using json = nlohmann::ordered_json;

namespace {

// Chosen once in runShow from the two flags, defaulting to Text when neither is given.
enum class Format { Text, Json, Csv };

// The "Custom" object of a file in JSON: per name its type and value, a number as a JSON
// number and yes/no as a boolean.
json customJson(const engine::CustomProperties& custom) {
    json object = json::object();
    for (const auto& [name, value] : custom) {
        json shown = engine::textToJson(value.text);
        double number = 0;
        // Integral numbers with magnitude below 1e15 become JSON integers and others stay doubles,
        // so "42.0" gives 42 and "2.5" gives 2.5; the bound keeps the int64_t cast in range, and
        // text that fails to parse keeps its textToJson form.
        if (value.type == engine::CustomType::Number &&
            std::from_chars(value.text.data(), value.text.data() + value.text.size(), number).ec ==
                std::errc())
            shown = std::abs(number) < 1e15 &&
                            number == static_cast<double>(static_cast<int64_t>(number))
                        ? json(static_cast<int64_t>(number))
                        : json(number);
        else if (value.type == engine::CustomType::YesNo)
            shown = value.text == "yes";
        object[name] = {{"type", engine::customTypeName(value)}, {"value", std::move(shown)}};
    }
    return object;
}

// Returns 1 if any file failed to read or print, otherwise 0.
int show(const std::vector<std::string>& files, Format format) {
    int status = 0;
    json array = json::array();
    // A CSV table has a column per custom property of any of the files, so its lines wait
    // until every file is read.
    struct CsvLine {
        std::string line;
        engine::CustomProperties custom;
    };
    std::vector<CsvLine> csvLines;
    // A set keeps the extra header columns sorted and without duplicates, whichever file
    // introduced them.
    std::set<std::string> customColumns;
    // Field formatting depends on whether standard output is a terminal.
    const auto csvOutput =
        ::isatty(STDOUT_FILENO) ? engine::CsvOutput::Terminal : engine::CsvOutput::Exact;
    // Files are read a few at a time (as many as kBytesInFlight allows), on threads of their
    // own, and shown in their order.
    struct Read {
        std::string kind;
        std::vector<std::string> values;  // in the order of kEveryProperty
        engine::CustomProperties custom;
        std::vector<HeldOutput::Text> errors;
        bool ok = false;
    };
    constexpr size_t kReaders = 4;
    // Slots are reused, so this relies on file i + kReaders not being read before file i has been
    // printed.
    std::vector<Read> reads(kReaders);  // file i's is at i % kReaders
    Progress progress(files.size());
    engine::runInOrder(
        files.size(), kReaders, [](size_t) { return std::nullopt; },
        [&](size_t i) {
            Read& read = reads[i % kReaders];
            // The slot may still hold an earlier file's values, which would otherwise be appended
            // to.
            read.values.clear();
            // Messages raised while reading are held here and printed with printHeld in file
            // order, not in the order the threads finish.
            HeldOutput held;
            read.ok = perFile(files[i], [&] {
                const auto document = engine::openDocument(files[i]);
                read.kind = engine::kindName(document->kind());
                for (Property p : engine::kEveryProperty)
                    read.values.push_back(document->property(p));
                read.custom = document->customProperties();
            });
            read.errors = held.take();
        },
        [&](size_t i) {
            const std::string& path = files[i];
            const Read& read = reads[i % kReaders];
            printHeld(read.errors);
            // A failed read skips printing but still counts in progress and sets the exit status.
            const bool ok =
                read.ok && perFile(path, [&] {
                    clearProgress();
                    if (format == Format::Json) {
                        json object = {{std::string(kSourceFile), engine::textToJson(path)},
                                       {std::string(kKind), read.kind}};
                        // values[n] belongs to kEveryProperty[n], as filled in the read callback.
                        for (size_t n = 0; n < read.values.size(); ++n)
                            object[std::string(engine::propertyName(engine::kEveryProperty[n]))] =
                                engine::textToJson(read.values[n]);
                        if (!read.custom.empty())
                            object[std::string(kCustom)] = customJson(read.custom);
                        array.push_back(std::move(object));
                    } else if (format == Format::Csv) {
                        // Appended piece by piece: GCC 12 sees a false overlap in "," + text at
                        // -O3.
                        std::string line = engine::csvField(path, csvOutput);
                        line += ',';
                        line += read.kind;
                        for (size_t n = 0; n < read.values.size(); ++n) {
                            line += ',';
                            line +=
                                engine::csvField(read.values[n], csvOutput,
                                                 engine::propertyName(engine::kEveryProperty[n]));
                        }
                        // The exception is caught by perFile, so the file counts as failed and its
                        // CSV line is never stored.
                        for (const auto& [name, value] : read.custom) {
                            if (name.find('\0') != std::string::npos)
                                throw std::invalid_argument(
                                    _("the custom property name holds a NUL character, which a "
                                      "CSV table cannot carry"));
                            customColumns.insert(customColumn(name, value));
                        }
                        // The custom properties are kept so the remaining columns can be filled
                        // once customColumns is complete.
                        csvLines.push_back({std::move(line), read.custom});
                    } else {
                        // The path is printed on its own line, with its properties indented below
                        // it.
                        std::cout << engine::printable(path, engine::Backslash::Escaped) << "\n";
                        // The eight always, the others where the file holds them.
                        for (size_t n = 0; n < read.values.size(); ++n)
                            if (n < engine::kMainProperties.size() || !read.values[n].empty())
                                std::cout
                                    << "  " << engine::propertyName(engine::kEveryProperty[n])
                                    << ": "
                                    << engine::printable(read.values[n], engine::Backslash::Escaped)
                                    << "\n";
                        for (const auto& [name, value] : read.custom)
                            std::cout << "  Custom:"
                                      << engine::printable(name, engine::Backslash::Escaped) << " ("
                                      << engine::printable(engine::customTypeName(value)) << "): "
                                      << engine::printable(value.text, engine::Backslash::Escaped)
                                      << "\n";
                    }
                });
            progress.fileDone(ok);
            if (!ok)
                status = 1;
            // Returning true lets runInOrder go on to the next file, even after a failure.
            return true;
        },
        {[&](size_t i) { return engine::fileWeight(files[i]); }, engine::kBytesInFlight});
    if (format == Format::Json)
        std::cout << engine::dumpJson(array, 2) << "\n";
    if (format == Format::Csv) {
        // The fixed columns come first, in the same order as each stored line: source, kind, then
        // kEveryProperty.
        std::string header = std::string(kSourceFile) + "," + std::string(kKind);
        for (Property p : engine::kEveryProperty)
            header += "," + std::string(engine::propertyName(p));
        for (const std::string& column : customColumns)
            header += "," + engine::csvField(column, csvOutput);
        // CSV lines end in CRLF, as the CSV convention (RFC 4180) expects.
        std::cout << header << "\r\n";
        for (const CsvLine& line : csvLines) {
            std::string text = line.line;
            for (const std::string& column : customColumns) {
                // The comma is always added, so a file lacking this property gets an empty field
                // and the columns stay aligned.
                text += ',';
                for (const auto& [name, value] : line.custom)
                    if (customColumn(name, value) == column)
                        text += engine::csvField(value.text, csvOutput, column);
            }
            std::cout << text << "\r\n";
        }
    }
    return status;
}

// Filled by CLI11 during parsing and read later by runShow.
struct ShowOptions {
    InputOptions inputs;
    bool json = false;
    bool csv = false;
};

// Checks what the command line gave a show, gathers the files and shows them; returns the exit
// status.
int runShow(const ShowOptions& options) {
    // Input misuse is reported first, then conflicting formats, then a missing file list, each as
    // a usage error.
    if (const auto misuse = misuseOf(options.inputs))
        return usageError(*misuse);
    if (options.json && options.csv)
        return usageError(_("--json and --csv cannot be used together"));
    if (!options.inputs.namesFiles())
        return usageError(_("no FILE given, and no --files-from"));
    bool failed = false;
    std::vector<std::string> files;
    try {
        // gatherFiles can set failed while still returning the files it could gather, which are
        // still shown.
        files = gatherFiles(options.inputs, failed);
    } catch (const InputError& e) {
        return commandFailed(e);
    }
    const int status = show(files, options.json  ? Format::Json
                                   : options.csv ? Format::Csv
                                                 : Format::Text);
    // A gathering failure makes the exit status 1 even when every shown file succeeded.
    return failed ? 1 : status;
}

}  // namespace

Command addShow(CLI::App& app) {
    // Held by shared_ptr so the flag targets bound by CLI11 stay alive until the returned callback
    // runs.
    const auto options = std::make_shared<ShowOptions>();
    CLI::App* command = app.add_subcommand("show");
    command->add_flag("--json", options->json);
    command->add_flag("--csv", options->csv);
    addInputOptions(*command, options->inputs);
    return {command, [options] { return runShow(*options); }};
}

}  // namespace props
