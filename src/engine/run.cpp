#include "engine/run.h"

#include "engine/io/file_io.h"

namespace engine {

Run::Run(Options options) {
    if (!options.journalFolder.empty())
        journal_.emplace(std::move(options.journalFolder), std::move(options.program),
                         std::move(options.undoOf));
    if (options.concurrent) {
        sharedFlushes_.emplace();
        cleanup_.emplace();
    }
}

bool Run::save(Document& document, const std::string& path) {
    const auto savedAt = std::chrono::system_clock::now();
    FolderFlusher& flusher = sharedFlushes_ ? *sharedFlushes_ : flushAtOnce();
    if (!journal_)
        return document.save(savedAt, {}, flusher);
    // Only what really changes is recorded: a value set to what it was is no part of the run.
    Staged changed;
    const auto stored = [&](Property p) { return document.stored(p); };
    for (Property p : kAllProperties) {
        if (changesAnything({{p, document.value(p)}}, stored))
            changed[p] = document.stored(p);
    }
    StagedCustom changedCustom;
    const CustomProperties& storedCustom = document.storedCustom();
    const CustomProperties custom = document.customProperties();
    for (const auto& [name, value] : custom)
        if (changesAnything(StagedCustom{{name, value}}, storedCustom)) {
            const auto held = storedCustom.find(name);
            changedCustom[name] =
                held == storedCustom.end() ? std::nullopt : std::optional(held->second);
        }
    for (const auto& [name, value] : storedCustom)
        if (!custom.contains(name))
            changedCustom[name] = value;
    const bool customPartAdded = !document.holdsCustomPart() && !custom.empty();
    const FileIdentity before = document.identity();
    std::optional<size_t> entry;
    const bool saved = document.save(
        savedAt,
        [&](const FileIdentity& written) {
            entry =
                journal_->record(journal::Entry{path, before, written, fileSystemOf(path), changed,
                                                false, changedCustom, customPartAdded});
        },
        flusher);
    if (saved && entry)
        journal_->markDone(*entry);
    return saved;
}

}  // namespace engine
