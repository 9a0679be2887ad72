#include "engine/run.h"

namespace engine {

Run::Run(Options options) {
    if (!options.journalFolder.empty())
        journal_.emplace(std::move(options.journalFolder), std::move(options.program),
                         std::move(options.undoOf));
}

bool Run::save(Document& document, const std::string& path) {
    const auto savedAt = std::chrono::system_clock::now();
    if (!journal_)
        return document.save(savedAt);
    // Only what really changes is recorded: a value set to what it was is no part of the run.
    Staged changed;
    const auto stored = [&](Property p) { return document.stored(p); };
    for (Property p : kAllProperties) {
        if (changesAnything({{p, document.value(p)}}, stored))
            changed[p] = document.stored(p);
    }
    return document.save(savedAt, [&](const FileIdentity& written) {
        journal_->record(journal::Entry{path, written, changed});
    });
}

}  // namespace engine
