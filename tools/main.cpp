// quorvane-props: shows or sets the built-in properties of presentations from a script, lists
// the runs that changed files, and undoes them.

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "engine/core/text.h"
#include "inputs.h"
#include "report.h"
#include "tables.h"

namespace {

using engine::Property;
using props::Format;
using props::usageError;

// How many files a set or an undo saves at the same time unless told. A disk flushes a handful
// of files at once about as fast as one: 4 gain most of what more would (on a virtual disk,
// 8 times the files per second of one at a time, against 10 times for 8) without crowding a
// spinning disk.
constexpr size_t kDefaultJobs = 4;
constexpr size_t kMaxJobs = 256;

constexpr std::string_view kUsage =
    R"(Usage:
  quorvane-props show [--json] [FILES] FILE...
  quorvane-props show --csv [FILES] FILE...
  quorvane-props set [--title T | --title-from-filename] [--subject S] [--author A]
                     [--manager M] [--company C] [--category C] [--keywords K]
                     [--comments C] [--dry-run] [--no-journal] [-j N] [FILES] FILE...
  quorvane-props set (--csv TABLE | --json TABLE) [--empty-clears] [--dry-run]
                     [--no-journal] [-j N] [property options for every file]
  quorvane-props history [--json]
  quorvane-props undo [--dry-run] [RUN] [-j N]
  quorvane-props --help | --version

FILES, for show and set:
  -r, --recursive      walk the folders among the files: each folder's files in name
                       order, then those of its subfolders, level by level. Links to
                       folders are not followed, and other file systems (mount points)
                       are not entered.
  --ext EXT            the extensions a walk takes (repeatable; default: every one above)
  --cross-file-systems enter mount points during a walk
  --files-from LIST    also take the names in the file LIST ("-": standard input), one
                       per line
  -0, --null           the names in LIST end with a NUL byte instead, so that any name
                       can be given: find ... -print0 | quorvane-props set -0 --files-from -

Shows or sets the built-in document properties (Title, Subject, Author, Manager, Company,
Category, Keywords, Comments) of office documents of three families and four kinds:
  presentations  .pptx .pptm .ppsx .ppsm .potx .potm  .ppt .pps .pot  .odp .otp .fodp
  text           .docx .docm .dotx .dotm              .doc .dot       .odt .ott .fodt
  spreadsheets   .xlsx .xlsm .xltx .xltm .xlsb        .xls .xlt       .ods .ots .fods
  drawings                                                            .odg .otg .fodg
Files are recognised by their content, not their name.
In OpenDocument files: Title dc:title, Subject dc:subject, Author meta:initial-creator,
Comments dc:description, Keywords one meta:keyword each (shown joined with ", ", set split
at commas and trimmed), Manager and Company meta:user-defined "Manager" and "Company",
Category meta:user-defined "OOXMLCorePropertyCategory" (or "Category" where the file has
that one).

show     prints the eight properties of each file. --json prints one JSON array of objects
         with the keys "SourceFile", "Kind" and the property names; --csv prints a table with
         a SourceFile column, a Kind column (presentation, text, spreadsheet, drawing), then
         one column per property (RFC 4180, CRLF line ends); a cell that starts with
         = + - @ TAB CR or ' gets a ' in front, so that a spreadsheet keeps it text (import
         every column as text), and set --csv takes it off again.
set      writes only the properties that are named; an empty value empties a property.
         --title-from-filename sets the Title to the file's name with its extension.
         A file whose values already are the chosen ones is not saved at all.
         --csv TABLE / --json TABLE take each file's own values from a table as show
         prints it (its Kind column is read past): the files are those of its SourceFile
         column (absolute, or relative to the current folder). A missing column or an empty cell (null in JSON) leaves a
         property unchanged; with --empty-clears an empty cell empties it. A column that
         is not a property is refused, naming it, before any file is changed.
         --dry-run prints each file's old and new values and writes nothing; a file the
         run would refuse is refused the same way.
         The file is replaced safely: a new file is written in its folder with its owner,
         group, permissions, access list and attributes, flushed, read back and only then
         put in its place. Read-only and hard-linked files, and files open in LibreOffice,
         are refused unchanged. Two runs on one file take turns.
-j, --jobs N
         set and undo save up to N files at the same time (1 to 256; default 4). A save
         spends most of its time waiting for the disk to flush it, and a disk takes
         several flushes at once: on a solid-state or network disk, 4 files at a time
         save several times as many small files per second as one, and more gain less;
         a single spinning disk gains less. -j 1 saves one file after the other.
         Whatever N, the output, the messages and the exit status are those of -j 1, in
         the order of the files; a file named twice, or by two paths, is saved once per
         mention, in turn.
history  lists the runs that changed files, newest first: run id, start (UTC), program,
         number of files replaced, properties. A journal that cannot be read is listed as
         unreadable. --json prints the same as JSON.
undo     puts back the values that a run (by default the last one) replaced; a property
         that was absent before is removed again. A file changed since that run, or gone,
         is skipped and named on standard error. Without RUN, the last run that replaced
         a file is undone; a journal that cannot be read stops it. An undo is itself a
         run, and can be undone. --dry-run prints what it would do.

Journal: before each file is replaced, set and undo record its path, the identity of the
new file and the old values in $XDG_STATE_HOME/quorvane (by default ~/.local/state/quorvane),
one file per run, readable only by you; a folder that others can write is refused. The last
100 runs and those of the last 90 days are kept; past 50 MB the oldest go first. If the
journal cannot be written, the run stops before that file is changed. set --no-journal turns
it off for one run.

Text output and messages show control characters and bytes that are not UTF-8 as \xNN (C1
controls as \u0080 to \u009F); text output shows a backslash in a value or file name as \\.
CSV carries values exactly into a file or pipe and escapes them as text output does on a
terminal; a file with a value holding a NUL character is reported instead. In JSON, a
text that is not UTF-8 (a file name, say) is given as {"hex": "<its bytes in hexadecimal>"};
set --json reads that form back.

Files are processed, and reported, in order. An error for one file is reported on standard
error as "FILE: reason" and the run goes on with the next file. When standard error is a
terminal, a run that lasts over a second shows its progress there on one line.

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

std::string optionName(Property p) {
    return "--" + engine::lowerAscii(engine::propertyName(p));
}

// Where a show or set finds its files, beside the FILE operands.
void addInputOptions(CLI::App& command, props::InputOptions& inputs) {
    command.add_flag("-r,--recursive", inputs.recursive);
    command.add_option("--ext", inputs.extensions)->take_all()->allow_extra_args(false);
    command.add_flag("--cross-file-systems", inputs.crossFileSystems);
    command.add_option("--files-from", inputs.filesFrom);
    command.add_flag("-0,--null", inputs.nullSeparated);
}

// How many files a set or an undo saves at the same time.
void addJobsOption(CLI::App& command, size_t& jobs) {
    command.add_option("-j,--jobs", jobs)->check(CLI::Range(size_t{1}, kMaxJobs));
}

// The files of a show or set; a list that cannot be read ends the program with status 1.
std::optional<std::vector<std::string>> gatherOrReport(const props::InputOptions& inputs,
                                                       bool& failed) {
    try {
        return props::gatherFiles(inputs, failed);
    } catch (const props::InputError& e) {
        std::cerr << props::kProgram << ": " << engine::printable(e.what()) << "\n";
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (std::string_view(argv[i]) == "--version") {
            std::cout << props::kProgram << " " << QUORVANE_VERSION << "\n";
            return 0;
        }
    }
    CLI::App app{"quorvane-props"};
    app.set_help_flag();
    app.require_subcommand(1);

    props::InputOptions inputs;
    bool json = false;
    bool csv = false;
    CLI::App* showCommand = app.add_subcommand("show");
    showCommand->add_flag("--json", json);
    showCommand->add_flag("--csv", csv);
    showCommand->add_option("FILE", inputs.operands);
    addInputOptions(*showCommand, inputs);

    props::SetOptions options;
    options.jobs = kDefaultJobs;
    std::string csvTable, jsonTable;
    CLI::App* setCommand = app.add_subcommand("set");
    std::map<Property, CLI::Option*> propertyOptions;
    std::map<Property, std::string> propertyValues;
    for (Property p : engine::kAllProperties)
        propertyOptions[p] = setCommand->add_option(optionName(p), propertyValues[p]);
    CLI::Option* fromName =
        setCommand->add_flag("--title-from-filename", options.titleFromFileName);
    fromName->excludes(propertyOptions[Property::Title]);
    CLI::Option* csvOption = setCommand->add_option("--csv", csvTable);
    setCommand->add_option("--json", jsonTable)->excludes(csvOption);
    setCommand->add_flag("--empty-clears", options.emptyClears);
    setCommand->add_flag("--dry-run", options.dryRun);
    setCommand->add_flag("--no-journal", options.noJournal);
    addJobsOption(*setCommand, options.jobs);
    setCommand->add_option("FILE", inputs.operands);
    addInputOptions(*setCommand, inputs);

    bool historyJson = false;
    CLI::App* historyCommand = app.add_subcommand("history");
    historyCommand->add_flag("--json", historyJson);

    std::string runId;
    bool undoDryRun = false;
    CLI::App* undoCommand = app.add_subcommand("undo");
    undoCommand->add_flag("--dry-run", undoDryRun);
    undoCommand->add_option("RUN", runId);
    size_t undoJobs = kDefaultJobs;
    addJobsOption(*undoCommand, undoJobs);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (argc < 2)
            return usageError("no command given");
        return usageError(e.what());
    }

    if (!inputs.extensions.empty() && !inputs.recursive)
        return usageError("--ext chooses the files of a folder walk: it needs --recursive");
    if (inputs.nullSeparated && inputs.filesFrom.empty())
        return usageError("-0 reads the names of --files-from: it needs --files-from");
    const bool namesFiles = !inputs.operands.empty() || !inputs.filesFrom.empty();
    bool failed = false;
    if (showCommand->parsed()) {
        if (json && csv)
            return usageError("--json and --csv cannot be used together");
        if (!namesFiles)
            return usageError("no FILE given, and no --files-from");
        const auto files = gatherOrReport(inputs, failed);
        if (!files)
            return 1;
        const int status = props::show(*files, json  ? Format::Json
                                               : csv ? Format::Csv
                                                     : Format::Text);
        return failed ? 1 : status;
    }
    if (historyCommand->parsed())
        return props::history(historyJson);
    if (undoCommand->parsed())
        return props::undo(runId, undoDryRun, undoJobs);

    for (Property p : engine::kAllProperties)
        if (propertyOptions[p]->count() > 0)
            options.values[p] = propertyValues[p];
    const bool table = !csvTable.empty() || !jsonTable.empty();
    if (!table && options.values.empty() && !options.titleFromFileName)
        return usageError("set needs at least one property to write, or a table");
    if (table && namesFiles)
        return usageError("with a table, the files are those the table names");
    if (!table && !namesFiles)
        return usageError("no FILE given, and no --files-from");
    std::vector<props::Row> rows;
    if (table) {
        const std::string& name = csvTable.empty() ? jsonTable : csvTable;
        try {
            rows = csvTable.empty() ? props::readJson(jsonTable) : props::readCsv(csvTable);
        } catch (const props::TableError& e) {
            std::cerr << "quorvane-props: " << engine::printable(name) << ": "
                      << engine::printable(e.what()) << "\n";
            return 1;
        }
    } else {
        const auto files = gatherOrReport(inputs, failed);
        if (!files)
            return 1;
        for (const auto& path : *files)
            rows.push_back(props::Row{path, {}});
    }
    const int status = props::set(rows, options);
    return failed ? 1 : status;
}
