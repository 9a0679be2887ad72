#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "commands.h"
#include "engine/file_io.h"
#include "engine/journal.h"
#include "engine/run.h"
#include "engine/text.h"
#include "report.h"

namespace props {

using engine::Property;
using engine::Staged;
namespace journal = engine::journal;

namespace {

std::string shown(const std::optional<std::string>& value) {
    return value ? "\"" + engine::printable(*value, engine::Backslash::Escaped) + "\"" : "(absent)";
}

// Stages `changes`, and saves unless it is a dry run, recording the old values first.
// Returns false when the journal could not be written: the run must stop.
bool apply(engine::Document& document, const std::string& path, const Staged& changes, bool dryRun,
           engine::Run& run) {
    if (dryRun) {
        clearProgress();
        std::cout << engine::printable(path) << "\n";
        bool any = false;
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
    for (const auto& [p, value] : changes) {
        if (value)
            document.setProperty(p, *value);
        else
            document.removeProperty(p);
    }
    try {
        run.save(document, std::filesystem::absolute(path).string());
    } catch (const std::exception& e) {
        if (run.stopped()) {
            report(path, std::string("not changed, and the run stops: ") + e.what());
            return false;
        }
        throw;
    }
    return true;
}

// Changes each of `files` in order with `change`, which stages what the file must hold and
// hands it to apply(). A file that fails is reported and the run goes on; a journal that
// cannot be written stops it. Returns the exit status.
template <typename File, typename Change>
int changeEach(const std::vector<File>& files, Change change) {
    int status = 0;
    Progress progress(files.size());
    for (const File& file : files) {
        bool go = true;
        const bool ok = perFile(file.path, [&] { go = change(file); });
        progress.fileDone(ok && go);
        if (!ok || !go)
            status = 1;
        if (!go)
            break;
    }
    return status;
}

}  // namespace

int set(const std::vector<Row>& rows, const SetOptions& options) {
    engine::Run run(
        {std::string(kProgram), options.noJournal ? std::string() : journal::defaultFolder(), {}});
    return changeEach(rows, [&](const Row& row) {
        const auto document = engine::openDocument(row.path);
        Staged changes = options.values;
        if (options.titleFromFileName)
            changes[Property::Title] = engine::fileNameOf(row.path);
        for (const auto& [p, value] : row.cells)
            if (!value.empty() || options.emptyClears)
                changes[p] = value;
        return apply(*document, row.path, changes, options.dryRun, run);
    });
}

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
        return 1;
    }
    engine::Run undoing({std::string(kProgram), journal::defaultFolder(), run->id});
    return changeEach(journal::undoPlan(*run), [&](const journal::Entry& file) {
        const auto document = journal::openForUndo(file, run->id);
        return apply(*document, file.path, file.old, dryRun, undoing);
    });
}

}  // namespace props
