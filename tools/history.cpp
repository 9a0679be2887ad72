/*
 * Implements the history subcommand. It reads the runs recorded in the default journal folder and
 * prints one line per run, or a single JSON array when --json is given. A run the journal could
 * not read shows only its id and the reason. For any other run it reports when it started, the
 * program, how many files were done and which properties it set. It also notes whether the run was
 * an undo, whether that undo finished and how many entries were damaged. addHistory registers the
 * subcommand and returns a closure that runs it once parsing is done.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "engine/core/json_text.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/journal/journal.h"
#include "report.h"

namespace props {

using engine::_;
using engine::Property;
using json = nlohmann::ordered_json;
namespace journal = engine::journal;

namespace {

std::string utcTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    // The time is broken down as UTC with gmtime_r into a local struct, so the output is the same
    // in any time zone.
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // The stamp is 20 characters, such as 2000-01-01T00:00:00Z in shape, well inside the 32-byte
    // buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The properties a run set, in the engine's order; not the last-saved date that its saves
// moved of their own accord.
std::vector<Property> propertiesOf(const journal::RunInfo& run) {
    std::vector<Property> set;
    // Looping over kEveryProperty rather than the entries keeps the engine's order, and lists each
    // property once however many files set it.
    for (Property p : engine::kEveryProperty)
        if (std::ranges::any_of(run.entries, [p](const auto& entry) {
                return entry.done && entry.old.contains(p) &&
                       !(p == Property::Modified && entry.modifiedStamped);
            }))
            set.push_back(p);
    return set;
}

int history(bool asJson) {
    std::vector<journal::RunInfo> runs;
    try {
        // Any exception from reading the journal ends the command through commandFailed, whose
        // result becomes the exit status.
        runs = journal::runs(journal::defaultFolder());
    } catch (const std::exception& e) {
        return commandFailed(e);
    }
    json array = json::array();
    for (const auto& run : runs) {
        // A non-empty reason means the run's other fields are not used; it is reported by id and
        // reason, then skipped.
        if (!run.unreadable.empty()) {
            if (asJson)
                array.push_back({{"run", engine::textToJson(run.id)},
                                 {"unreadable", engine::textToJson(run.unreadable)}});
            else
                std::cout << engine::printable(run.id) << "  "
                          << engine::format(_("unreadable: %s"),
                                            engine::printable(run.unreadable).c_str())
                          << "\n";
            continue;
        }
        // Both counts are taken once and serve either output form.
        const size_t files = run.filesDone();
        const auto properties = propertiesOf(run);
        if (asJson) {
            json object = {{"run", engine::textToJson(run.id)},
                           {"started", utcTime(run.started)},
                           {"program", engine::textToJson(run.program)},
                           {"files", files},
                           {"properties", json::array()}};
            // Scripts read the stable English names.
            for (Property p : properties)
                object["properties"].push_back(engine::propertyName(p));
            // Optional keys appear only when they carry something, so a plain run's object has
            // just the five keys above.
            if (!run.undoOf.empty())
                object["undoOf"] = engine::textToJson(run.undoOf);
            // Only a run for which unfinishedUndo() holds gets "finished": false; every other run
            // omits the key.
            if (run.unfinishedUndo())
                object["finished"] = false;
            if (run.damaged > 0)
                object["damaged"] = run.damaged;
            array.push_back(std::move(object));
            continue;
        }
        std::string list;
        for (Property p : properties)
            list += (list.empty() ? "" : ", ") + std::string(engine::propertyInWords(p));
        std::cout << engine::printable(run.id) << "  " << utcTime(run.started) << "  "
                  << engine::printable(run.program) << "  "
                  << engine::format(engine::plural("%zu file", "%zu files", files), files) << "  "
                  << list
                  << (run.undoOf.empty()
                          ? ""
                          : "  (" +
                                engine::format(run.finished
                                                   ? _("undo of %s")
                                                   : _("undo of %s, not finished: undo resumes it"),
                                               engine::printable(run.undoOf).c_str()) +
                                ")")
                  << (run.damaged == 0
                          ? ""
                          : "  (" + engine::format(_("%zu damaged entries"), run.damaged) + ")")
                  << "\n";
    }
    // The JSON is printed once, after every run, as one array indented by two spaces; with no runs
    // it is [].
    if (asJson)
        std::cout << engine::dumpJson(array, 2) << "\n";
    return 0;
}

}  // namespace

Command addHistory(CLI::App& app) {
    // The flag lives in a shared_ptr because CLI11 writes into it during parsing, after this
    // function returns, and the returned closure must read that same bool.
    const auto asJson = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand("history");
    command->add_flag("--json", *asJson);
    return {command, [asJson] { return history(*asJson); }};
}

}  // namespace props
