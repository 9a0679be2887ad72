#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "commands.h"
#include "engine/journal.h"
#include "engine/json_text.h"
#include "engine/text.h"

namespace props {

using engine::Property;
using json = nlohmann::ordered_json;
namespace journal = engine::journal;

namespace {

std::string utcTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The properties a run set, in the tool's order.
std::vector<std::string> propertiesOf(const journal::RunInfo& run) {
    std::vector<std::string> names;
    for (Property p : engine::kAllProperties)
        for (const auto& entry : run.entries)
            if (entry.old.contains(p)) {
                names.emplace_back(engine::propertyName(p));
                break;
            }
    return names;
}

}  // namespace

int history(bool asJson) {
    const auto runs = journal::runs(journal::defaultFolder());
    json array = json::array();
    for (const auto& run : runs) {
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

}  // namespace props
