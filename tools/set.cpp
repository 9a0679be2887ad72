#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "commands.h"
#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"
#include "engine/journal/journal.h"
#include "engine/ordered_work.h"
#include "engine/run.h"
#include "inputs.h"
#include "report.h"
#include "tables.h"

namespace props {

using engine::_;
using engine::Property;
using engine::Staged;
namespace journal = engine::journal;

namespace {

// How often a file is read again when another run replaced it during a save.
constexpr int kAttempts = 5;

// How many files a set or an undo saves at the same time unless told. A disk flushes a handful
// of files at once about as fast as one: 4 gain most of what more would (on a virtual disk,
// 8 times the files per second of one at a time, against 10 times for 8) without crowding a
// spinning disk.
constexpr size_t kDefaultJobs = 4;
constexpr size_t kMaxJobs = 256;

// How many files a set or an undo saves at the same time.
void addJobsOption(CLI::App& command, size_t& jobs) {
    command.add_option("-j,--jobs", jobs)->check(CLI::Range(size_t{1}, kMaxJobs));
}

// How a run that changes files saves them.
struct SaveOptions {
    bool dryRun = false;
    bool noJournal = false;
    bool keepDates = false;
    size_t jobs = kDefaultJobs;  // files saved at the same time
};

struct SetOptions : SaveOptions {
    engine::Staged values;  // for every file
    engine::StagedCustom custom;
    bool titleFromFileName = false;
    bool emptyClears = false;
};

std::string shown(const std::optional<std::string>& value) {
    if (!value)
        return _("(absent)");
    // Appended rather than concatenated: GCC 12 sees a false overlap in "\"" + text at -O3.
    std::string text = "\"";
    text += engine::printable(*value, engine::Backslash::Escaped);
    text += '"';
    return text;
}

std::string shownCustom(const std::optional<engine::CustomValue>& value) {
    return value ? shown(value->text) + " (" + engine::customTypeName(*value) + ")" : shown({});
}

// The path as the journal records it. The program never changes its folder, so the current
// one is asked once, not once per file.
std::string absolutePath(const std::string& path) {
    static const std::filesystem::path current = std::filesystem::current_path();
    return path.starts_with('/') ? path : (current / path).string();
}

// Stages `changes` and `custom` on `document`. An empty date or number of minutes takes the
// property out, as no such value can be empty.
void stage(engine::Document& document, const Staged& changes, const engine::StagedCustom& custom) {
    for (const auto& [p, value] : changes) {
        if (engine::isReadOnly(p))
            continue;
        if (value && (!value->empty() || engine::propertyType(p) == engine::PropertyType::Text))
            document.setProperty(p, *value);
        else
            document.removeProperty(p);
    }
    for (const auto& [name, value] : custom) {
        if (value)
            document.setCustom(name, *value);
        else
            document.removeCustom(name);
    }
}

// Saves what `document` holds staged unless it is a dry run, recording the old values first.
// A dry run refuses what the save would refuse. Returns false when the journal could not be
// written: the run must stop.
bool apply(engine::Document& document, const std::string& path, bool dryRun, engine::Run& run) {
    if (dryRun) {
        // As the file would hold them: a format may store a value in its own spelling.
        std::vector<std::string> lines;
        for (Property p : engine::kEveryProperty) {
            if (document.changes(p))
                lines.push_back("  " + std::string(engine::propertyName(p)) + ": " +
                                shown(document.stored(p)) + " -> " + shown(document.value(p)) +
                                "\n");
        }
        const engine::CustomProperties after = document.customProperties();
        for (const auto& [name, before] : document.changedCustom()) {
            const auto now = after.find(name);
            lines.push_back(
                "  Custom:" + engine::printable(name) + ": " + shownCustom(before) + " -> " +
                shownCustom(now == after.end() ? std::nullopt : std::optional(now->second)) + "\n");
        }
        if (document.changesThumbnail())
            lines.push_back("  " + std::string(_("Preview picture")) + ": " +
                            (document.thumbnail() ? _("present") : _("(absent)")) + " -> " +
                            (document.thumbnailAsStaged() ? _("present") : _("(absent)")) + "\n");
        document.checkStaged();
        if (!lines.empty())
            engine::checkReplaceable(*engine::SourceFile::open(path));
        std::string text = engine::printable(path) + "\n";
        for (const auto& line : lines)
            text += line;
        if (lines.empty())
            text += std::string("  ") + _("nothing to change") + "\n";
        print(text);
        return true;
    }
    try {
        run.save(document, absolutePath(path));
    } catch (const std::exception& e) {
        if (run.stopped()) {
            report(path, engine::format(_("not changed, and the run stops: %s"), e.what()));
            return false;
        }
        throw;
    }
    return true;
}

// The Title that --title-from-filename gives: a name that is not UTF-8 cannot be a Title, and
// the message says which name and why instead of blaming the Title.
std::string titleFromFileName(const std::string& path) {
    std::string name = engine::fileNameOf(path);
    if (!engine::isUtf8(name))
        throw std::runtime_error(
            _("the file's name is not valid UTF-8 text, so it cannot be its Title; rename the "
              "file, or give the Title with --title"));
    return name;
}

// Changes each of `files` with `change`, which stages what the file must hold and hands it to
// apply(); up to `jobs` files at a time, each file's output held back and printed in the
// order of `files`, and no more of them at once than kBytesInFlight allows. A file that fails is
// reported and the run goes on; a journal that cannot be written stops it: no further file starts,
// and of those already under way only the ones that succeeded are told, as they were changed.
// Returns the exit status.
template <typename File, typename Change>
int changeEach(const std::vector<File>& files, size_t jobs, Change change) {
    struct Outcome {
        std::vector<HeldOutput::Text> output;
        bool ok = false;
        bool go = true;  // false: the run stops
    };
    std::vector<Outcome> outcomes(std::max<size_t>(jobs, 1));  // file i's is at i % jobs
    int status = 0;
    bool stopped = false;
    Progress progress(files.size());
    engine::runInOrder(
        files.size(), jobs,
        [&](size_t i) { return jobs > 1 ? engine::placeOf(files[i].path) : std::nullopt; },
        [&](size_t i) {
            Outcome& outcome = outcomes[i % outcomes.size()];
            HeldOutput held;
            outcome.go = true;
            outcome.ok = perFile(files[i].path, [&] { outcome.go = change(files[i]); });
            outcome.output = held.take();
        },
        [&](size_t i) {
            const Outcome& outcome = outcomes[i % outcomes.size()];
            if (stopped && !(outcome.ok && outcome.go))
                return false;
            printHeld(outcome.output);
            progress.fileDone(outcome.ok && outcome.go);
            if (!outcome.ok || !outcome.go)
                status = 1;
            stopped = stopped || !outcome.go;
            return !stopped;
        },
        {[&](size_t i) { return engine::fileWeight(files[i].path); }, engine::kBytesInFlight});
    return status;
}

using Runs = std::vector<journal::RunInfo>;

Runs::const_iterator runNamed(const Runs& runs, const std::string& id) {
    return std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == id; });
}

// The run that a plain undo means: the newest with something to undo, or with damaged entries
// that may have had some; when that is an undo that did not finish, the run it undoes, so that
// the undo goes on rather than being undone. A journal that cannot be read may hold a newer run,
// so it is not passed over.
Runs::const_iterator lastRun(const Runs& runs) {
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        if (!run->unreadable.empty())
            throw std::runtime_error(
                engine::format(_("the journal %s cannot be read (%s), and may hold the last run; "
                                 "name the run to undo, or move that file away"),
                               run->file.c_str(), run->unreadable.c_str()));
        if (run->filesDone() == 0 && run->damaged == 0)
            continue;
        if (!run->unfinishedUndo())
            return run;
        const auto undone = runNamed(runs, run->undoOf);
        if (undone == runs.end())
            throw std::runtime_error(engine::format(
                _("run %s did not finish undoing run %s, whose journal is gone; name the run to "
                  "undo"),
                run->id.c_str(), run->undoOf.c_str()));
        return undone;
    }
    return runs.end();
}

// The value a table's cell gives a custom property. A type Quorvane keeps without writing it
// is staged as such, and left out by keptOthers() where the file holds that very value.
engine::CustomValue customCell(const std::string& name, const CustomCell& cell) {
    const auto type = engine::customTypeFromName(cell.type);
    if (!type)
        return {engine::CustomType::Other, cell.text, cell.type, {}};
    if (auto value = engine::parseCustomValue(*type, cell.text))
        return *value;
    // Text takes any value.
    const char* refusal =
        *type == engine::CustomType::Number
            ? _("the table's value \"%s\" of the custom property \"%s\" is not a number")
        : *type == engine::CustomType::Date
            ? _("the table's value \"%s\" of the custom property \"%s\" is not a date")
            : _("the table's value \"%s\" of the custom property \"%s\" is not a yes/no");
    throw std::runtime_error(engine::format(refusal, cell.text.c_str(), name.c_str()));
}

// `custom` without the values of a type Quorvane does not write that the file holds as they
// are: a table shown from the file gives them back unchanged.
engine::StagedCustom keptOthers(const engine::Document& document, engine::StagedCustom custom) {
    const engine::CustomProperties& stored = document.storedCustom();
    std::erase_if(custom, [&](const auto& staged) {
        const auto& [name, value] = staged;
        if (!value || value->type != engine::CustomType::Other)
            return false;
        const auto held = stored.find(name);
        if (held != stored.end() && held->second.storedType == value->storedType &&
            held->second.text == value->text)
            return true;
        throw std::runtime_error(engine::format(
            // TRANSLATORS: the name, then the type as the file names it (VT_CY, vt:i8, currency).
            _("the custom property \"%s\" is of the type %s, which Quorvane keeps but does not "
              "write; set it with a type it writes, or leave its cell as the file has it"),
            name.c_str(), value->storedType.c_str()));
    });
    return custom;
}

// Opens the file of each of `rows`, has `stageFile` stage on it what the file must hold, and
// saves it (or tells what a save would do) as `options` say.
template <typename Stage>
int changeFiles(const std::vector<Row>& rows, const SaveOptions& options, Stage stageFile) {
    engine::Run run({std::string(kProgram),
                     options.noJournal ? std::string() : journal::defaultFolder(),
                     {},
                     options.jobs > 1,
                     options.dryRun ? std::string() : journal::defaultFolder(),
                     nullptr,
                     options.keepDates});
    return changeEach(rows, options.jobs, [&](const Row& row) {
        // Another run that replaces the file first makes this one read it again and put its
        // own changes on top: the runs take turns, and neither change is lost.
        for (int attempt = 1;; ++attempt) {
            try {
                const auto turn = run.takeTurn(absolutePath(row.path));
                const auto document = engine::openDocument(row.path);
                stageFile(*document, row);
                return apply(*document, row.path, options.dryRun, run);
            } catch (const engine::FormatError& e) {
                if (e.code() != engine::Error::ChangedWhileSaving || attempt == kAttempts)
                    throw;
            }
        }
    });
}

// Writes `options.values`, and each row's own cells, into the files that the rows name.
int set(const std::vector<Row>& rows, const SetOptions& options) {
    return changeFiles(rows, options, [&](engine::Document& document, const Row& row) {
        Staged changes = options.values;
        if (options.titleFromFileName)
            changes[Property::Title] = titleFromFileName(row.path);
        for (const auto& [p, value] : row.cells)
            if (!value.empty() || options.emptyClears)
                changes[p] = value;
        // A table's last-saved date that the file holds is no date the user chose: the save
        // moves it as any save does.
        const auto tableModified = row.cells.find(Property::Modified);
        if (tableModified != row.cells.end() && !options.values.contains(Property::Modified) &&
            document.stored(Property::Modified) == tableModified->second)
            changes.erase(Property::Modified);
        engine::StagedCustom custom = options.custom;
        for (const auto& [name, cell] : row.custom) {
            if (cell.text.empty()) {
                if (options.emptyClears)
                    custom[name] = std::nullopt;
                continue;
            }
            custom[name] = customCell(name, cell);
        }
        stage(document, changes, keptOthers(document, custom));
    });
}

// What clean takes out of a file unless told to keep it: who wrote and saved it, for whom,
// from which template, where its links point, and when it was printed.
constexpr std::array<Property, 7> kCleanedAway = {
    Property::Author,   Property::LastSavedBy,   Property::Manager,    Property::Company,
    Property::Template, Property::HyperlinkBase, Property::LastPrinted};
// And what it sets back to a new document's, where the file holds them: a first revision that
// took no time.
const std::map<Property, std::string> kCleanedBack = {{Property::Revision, "1"},
                                                      {Property::EditingTime, "0"}};

struct CleanOptions : SaveOptions {
    std::set<Property> kept;
    bool custom = false;
    std::optional<std::string> date;  // for Created and Last saved
    bool thumbnail = false;
};

// Takes the personal data out of the property parts of the rows' files.
int clean(const std::vector<Row>& rows, const CleanOptions& options) {
    return changeFiles(rows, options, [&](engine::Document& document, const Row&) {
        for (Property p : kCleanedAway)
            if (!options.kept.contains(p))
                document.removeProperty(p);
        for (const auto& [p, value] : kCleanedBack) {
            if (options.kept.contains(p) || !document.hasProperty(p))
                continue;
            // An editing time that reads as no minutes may still hold seconds, which
            // writing 0 over the same reading would leave: it goes instead.
            if (document.property(p) == value && propertyType(p) == engine::PropertyType::Minutes)
                document.removeProperty(p);
            else
                document.setProperty(p, value);
        }
        if (options.custom)
            for (const auto& [name, value] : document.storedCustom())
                document.removeCustom(name);
        if (options.date)
            for (Property p : {Property::Created, Property::Modified})
                if (document.holds(p))
                    document.setProperty(p, *options.date);
        if (options.thumbnail && document.thumbnail())
            document.setThumbnail(std::nullopt);
    });
}

// Puts back what run `runId` (the newest when "") replaced. An earlier undo of the same run
// that did not finish goes on in its own journal, and the files it restored are told as such.
int undo(const std::string& runId, bool dryRun, size_t jobs) {
    Runs runs;
    Runs::const_iterator run;
    std::optional<engine::Run> undoing;
    try {
        runs = journal::runs(journal::defaultFolder());
        run = runId.empty() ? lastRun(runs) : runNamed(runs, runId);
        if (run != runs.end() && !run->unreadable.empty())
            throw std::runtime_error(engine::format(_("the journal %s cannot be read (%s)"),
                                                    run->file.c_str(), run->unreadable.c_str()));
        if (run != runs.end()) {
            // The newest first: the one that the last undo of this run left.
            const auto unfinished = std::find_if(runs.begin(), runs.end(), [&](const auto& r) {
                return r.unfinishedUndo() && r.undoOf == run->id && r.unreadable.empty();
            });
            // An undo puts dates back with the other values, and moves none of its own.
            undoing.emplace(engine::Run::Options{
                std::string(kProgram), journal::defaultFolder(), run->id, jobs > 1,
                dryRun ? std::string() : journal::defaultFolder(),
                unfinished != runs.end() && !dryRun ? &*unfinished : nullptr, true});
        }
    } catch (const std::exception& e) {
        return commandFailed(e);
    }
    if (run == runs.end()) {
        std::cerr << kProgram << ": "
                  << (runId.empty() ? std::string(_("there is no run to undo"))
                                    : engine::format(_("there is no run '%s'"),
                                                     engine::printable(runId).c_str()))
                  << "\n";
        return 1;
    }
    int status = 0;
    if (run->damaged > 0) {
        std::cerr << kProgram << ": "
                  << engine::format(_("%zu of the entries of run %s are damaged and cannot be "
                                      "undone; the others are"),
                                    run->damaged, engine::printable(run->id).c_str())
                  << "\n";
        status = 1;
    }
    status |= changeEach(journal::undoPlan(*run), jobs, [&](const journal::Entry& file) {
        const auto turn = undoing->takeTurn(file.path);
        std::unique_ptr<engine::Document> document;
        try {
            document = journal::openForUndo(file, run->id);
        } catch (const engine::FormatError& e) {
            if (file.done)
                throw;
            // The run's save of it never finished: nothing to undo, nothing failed.
            report(file.path, e.description());
            return true;
        }
        if (!document) {
            report(file.path,
                   engine::format(_("already restored: it holds what it held before run %s"),
                                  run->id.c_str()));
            return true;
        }
        journal::stageOld(*document, file);
        return apply(*document, file.path, dryRun, *undoing);
    });
    if (!undoing->stopped())
        undoing->finish();
    return status;
}

// "--title", "--last-saved-by": the property's name; "--modified" for the last-saved date, as
// the word a date stamp goes by, and "--doc-version", as --version is the program's own.
std::string optionName(Property p) {
    if (p == Property::Modified)
        return "--modified";
    if (p == Property::Version)
        return "--doc-version";
    std::string name = engine::lowerAscii(engine::propertyName(p));
    std::ranges::replace(name, ' ', '-');
    return "--" + name;
}

// What the command line gives a set: the values, or a table, and the files.
struct SetCommandLine {
    SetOptions options;
    InputOptions inputs;
    std::map<Property, CLI::Option*> propertyOptions;
    std::map<Property, std::string> propertyValues;
    std::string csvTable;
    std::string jsonTable;
    // NAME=VALUE of --custom, --custom-number, --custom-date and --custom-yesno, by type.
    std::map<engine::CustomType, std::vector<std::string>> customGiven;
    std::vector<std::string> customRemoved;
};

// The option that sets a custom property of `type`.
std::string customOption(engine::CustomType type) {
    switch (type) {
        case engine::CustomType::Number:
            return "--custom-number";
        case engine::CustomType::Date:
            return "--custom-date";
        case engine::CustomType::YesNo:
            return "--custom-yesno";
        default:
            return "--custom";
    }
}

constexpr std::array<engine::CustomType, 4> kCustomTypes = {
    engine::CustomType::Text, engine::CustomType::Number, engine::CustomType::Date,
    engine::CustomType::YesNo};

// The custom properties the options give, checked before any file is touched; what is wrong
// with them, for a usage error.
std::optional<std::string> readCustomOptions(const SetCommandLine& line,
                                             engine::StagedCustom& out) {
    const auto add = [&](const std::string& name, std::optional<engine::CustomValue> value,
                         const std::string& option) -> std::optional<std::string> {
        try {
            engine::checkCustomName(name);
        } catch (const engine::FormatError& e) {
            return option + ": " + e.description();
        }
        if (!out.emplace(name, std::move(value)).second)
            return engine::format(_("the custom property \"%s\" is given twice"), name.c_str());
        return std::nullopt;
    };
    for (engine::CustomType type : kCustomTypes) {
        const std::string option = customOption(type);
        for (const std::string& given : line.customGiven.at(type)) {
            const size_t equals = given.find('=');
            if (equals == std::string::npos)
                // TRANSLATORS: the option (--custom), then what it was given.
                return engine::format(_("%s needs NAME=VALUE, not \"%s\""), option.c_str(),
                                      given.c_str());
            const std::string name = given.substr(0, equals);
            const std::string text = given.substr(equals + 1);
            auto value = engine::parseCustomValue(type, text);
            // Text takes any value.
            if (!value)
                return engine::format(
                    type == engine::CustomType::Number
                        ? _("the value \"%s\" of --custom-number %s is not a number")
                    : type == engine::CustomType::Date
                        ? _("the value \"%s\" of --custom-date %s is not an ISO 8601 date (such "
                            "as 2026-12-24 or 2026-12-24T09:30:00Z)")
                        : _("the value \"%s\" of --custom-yesno %s is not yes or no (true/false, "
                            "1/0)"),
                    text.c_str(), name.c_str());
            if (auto misuse = add(name, std::move(value), option))
                return misuse;
        }
    }
    for (const std::string& name : line.customRemoved)
        if (auto misuse = add(name, std::nullopt, "--remove-custom"))
            return misuse;
    return std::nullopt;
}

// Checks every cell of a table before any file is touched, and spells dates and minutes as
// the files will hold them.
void checkCells(std::vector<Row>& rows) {
    for (Row& row : rows) {
        for (auto& [p, text] : row.cells) {
            if (text.empty() || engine::isReadOnly(p))
                continue;
            const auto value = engine::parsePropertyValue(p, text);
            if (!value)
                throw TableError(engine::format(
                    engine::propertyType(p) == engine::PropertyType::Date
                        // TRANSLATORS: the value, then the column.
                        ? _("the table's value \"%s\" of %s is not a date")
                        : _("the table's value \"%s\" of %s is not a whole number of minutes"),
                    text.c_str(), engine::propertyInWords(p)));
            text = *value;
        }
        for (const auto& [name, cell] : row.custom) {
            if (cell.text.empty())
                continue;
            try {
                engine::checkCustomName(name);
                customCell(name, cell);
            } catch (const engine::FormatError& e) {
                throw TableError(e.description());
            } catch (const std::runtime_error& e) {
                throw TableError(e.what());
            }
        }
    }
}

// Checks what the command line gave a set, gathers the rows and runs it; returns the exit
// status.
int runSet(SetCommandLine& line) {
    if (const auto misuse = misuseOf(line.inputs))
        return usageError(*misuse);
    SetOptions& options = line.options;
    for (const auto& [p, option] : line.propertyOptions) {
        if (option->count() == 0)
            continue;
        const std::string& given = line.propertyValues[p];
        const auto value = given.empty() ? given : engine::parsePropertyValue(p, given);
        if (!value)
            return usageError(
                engine::format(engine::propertyType(p) == engine::PropertyType::Date
                                   // TRANSLATORS: the option (--created), then what it was given.
                                   ? _("%s needs a date in ISO 8601 (such as 2026-12-24 or "
                                       "2026-12-24T09:30:00Z), not \"%s\"")
                                   : _("%s needs a whole number of minutes, not \"%s\""),
                               optionName(p).c_str(), given.c_str()));
        options.values[p] = *value;
    }
    if (const auto misuse = readCustomOptions(line, options.custom))
        return usageError(*misuse);
    const bool table = !line.csvTable.empty() || !line.jsonTable.empty();
    const bool namesFiles = line.inputs.namesFiles();
    if (!table && options.values.empty() && options.custom.empty() && !options.titleFromFileName)
        return usageError(_("set needs at least one property to write, or a table"));
    if (table && namesFiles)
        return usageError(_("with a table, the files are those the table names"));
    if (!table && !namesFiles)
        return usageError(_("no FILE given, and no --files-from"));
    bool failed = false;
    std::vector<Row> rows;
    if (table) {
        const std::string& name = line.csvTable.empty() ? line.jsonTable : line.csvTable;
        try {
            rows = line.csvTable.empty() ? readJson(line.jsonTable) : readCsv(line.csvTable);
            checkCells(rows);
        } catch (const TableError& e) {
            std::cerr << kProgram << ": " << engine::printable(name) << ": "
                      << engine::printable(e.what()) << "\n";
            return 1;
        }
    } else {
        try {
            for (auto& path : gatherFiles(line.inputs, failed))
                rows.push_back(Row{std::move(path), {}, {}});
        } catch (const InputError& e) {
            return commandFailed(e);
        }
    }
    const int status = set(rows, options);
    return failed ? 1 : status;
}

struct UndoOptions {
    std::string runId;
    bool dryRun = false;
    size_t jobs = kDefaultJobs;
};

}  // namespace

Command addSet(CLI::App& app) {
    const auto line = std::make_shared<SetCommandLine>();
    SetOptions& options = line->options;
    CLI::App* command = app.add_subcommand("set");
    for (Property p : engine::kEveryProperty)
        if (!engine::isReadOnly(p))
            line->propertyOptions[p] = command->add_option(optionName(p), line->propertyValues[p]);
    command->add_flag("--title-from-filename", options.titleFromFileName)
        ->excludes(line->propertyOptions[Property::Title]);
    for (engine::CustomType type : kCustomTypes)
        command->add_option(customOption(type), line->customGiven[type])
            ->take_all()
            ->allow_extra_args(false);
    command->add_option("--remove-custom", line->customRemoved)
        ->take_all()
        ->allow_extra_args(false);
    CLI::Option* csvOption = command->add_option("--csv", line->csvTable);
    command->add_option("--json", line->jsonTable)->excludes(csvOption);
    command->add_flag("--empty-clears", options.emptyClears);
    command->add_flag("--dry-run", options.dryRun);
    command->add_flag("--no-journal", options.noJournal);
    command->add_flag("--keep-dates", options.keepDates);
    addJobsOption(*command, options.jobs);
    addInputOptions(*command, line->inputs);
    return {command, [line] { return runSet(*line); }};
}

namespace {

// What the command line gives a clean.
struct CleanCommandLine {
    CleanOptions options;
    InputOptions inputs;
    std::vector<std::string> kept;
    std::string date;
};

// Checks what the command line gave a clean, gathers the files and cleans them; returns the
// exit status.
int runClean(CleanCommandLine& line) {
    if (const auto misuse = misuseOf(line.inputs))
        return usageError(*misuse);
    if (!line.inputs.namesFiles())
        return usageError(_("no FILE given, and no --files-from"));
    CleanOptions& options = line.options;
    for (const std::string& name : line.kept) {
        // Either spelling: the property's name, or its option's without the dashes.
        std::string spaced = name;
        std::ranges::replace(spaced, '-', ' ');
        auto p = engine::propertyFromName(spaced);
        if (!p && spaced == "modified")
            p = Property::Modified;
        if (!p || (std::ranges::find(kCleanedAway, *p) == kCleanedAway.end() &&
                   !kCleanedBack.contains(*p)))
            return usageError(engine::format(
                _("--keep takes a property that clean changes (author, last-saved-by, manager, "
                  "company, template, hyperlink-base, last-printed, revision, editing-time), not "
                  "\"%s\""),
                name.c_str()));
        options.kept.insert(*p);
    }
    if (!line.date.empty()) {
        options.date = engine::parsePropertyValue(Property::Created, line.date);
        if (!options.date)
            return usageError(engine::format(_("%s needs a date in ISO 8601 (such as 2026-12-24 or "
                                               "2026-12-24T09:30:00Z), not \"%s\""),
                                             "--dates", line.date.c_str()));
    }
    bool failed = false;
    std::vector<Row> rows;
    try {
        for (auto& path : gatherFiles(line.inputs, failed))
            rows.push_back(Row{std::move(path), {}, {}});
    } catch (const InputError& e) {
        return commandFailed(e);
    }
    const int status = clean(rows, options);
    return failed ? 1 : status;
}

}  // namespace

Command addClean(CLI::App& app) {
    const auto line = std::make_shared<CleanCommandLine>();
    CleanOptions& options = line->options;
    // A clean leaves the dates as they were unless given one.
    options.keepDates = true;
    CLI::App* command = app.add_subcommand("clean");
    command->add_option("--keep", line->kept)->take_all()->allow_extra_args(false);
    command->add_flag("--custom", options.custom);
    command->add_option("--dates", line->date);
    command->add_flag("--thumbnail", options.thumbnail);
    command->add_flag("--dry-run", options.dryRun);
    command->add_flag("--no-journal", options.noJournal);
    addJobsOption(*command, options.jobs);
    addInputOptions(*command, line->inputs);
    return {command, [line] { return runClean(*line); }};
}

Command addUndo(CLI::App& app) {
    const auto options = std::make_shared<UndoOptions>();
    CLI::App* command = app.add_subcommand("undo");
    command->add_flag("--dry-run", options->dryRun);
    command->add_option("RUN", options->runId);
    addJobsOption(*command, options->jobs);
    return {command, [options] { return undo(options->runId, options->dryRun, options->jobs); }};
}

}  // namespace props
