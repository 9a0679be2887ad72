/*
 * Builds a run from its options and saves documents within it. The constructor picks the journal
 * (one continued from an unfinished undo, a new one, or none), the turns file and, for concurrent
 * runs, shared flushes and cleanup. With a journal, save() gathers what the document changes into
 * one entry, records it from the document's save callback, and marks it done once the save
 * returned true.
 */
#include "engine/run.h"

#include "engine/core/errors.h"
#include "engine/io/file_io.h"
#include "engine/journal/folder.h"

namespace engine {

// A run being resumed takes precedence over journalFolder, so resumes keeps the journal of the
// undo it continues.
Run::Run(Options options) : keepDates_(options.keepDates) {
    if (options.resumes)
        journal_.emplace(*options.resumes);
    else if (!options.journalFolder.empty())
        journal_.emplace(std::move(options.journalFolder), std::move(options.program),
                         std::move(options.undoOf));
    if (!options.turnsFolder.empty()) {
        // When the folders cannot be made, turns_ stays empty and takeTurn hands out a default
        // Turn.
        try {
            journal::makeFolders(options.turnsFolder);
            turns_.emplace(options.turnsFolder + "/.turns");
        } catch (const FormatError&) {
            // No folder of the user's to keep turns in: the file's own lock orders the runs.
        }
    }
    if (options.concurrent) {
        sharedFlushes_.emplace();
        cleanup_.emplace();
    }
}

bool Run::save(Document& document, const std::string& path) {
    const auto savedAt = std::chrono::system_clock::now();
    // With keepDates, touchModified is never called and stamped stays false.
    const bool stamped = !keepDates_ && document.touchModified(savedAt);
    // Concurrent runs share folder flushes across threads; other runs flush each folder on the
    // calling thread.
    FolderFlusher& flusher = sharedFlushes_ ? *sharedFlushes_ : flushAtOnce();
    if (!journal_)
        return document.save(savedAt, {}, flusher);
    // Only what really changes is recorded: a value set to what it was is no part of the run.
    journal::Entry entry;
    entry.path = path;
    entry.before = document.identity();
    entry.fileSystem = fileSystemOf(path);
    for (Property p : kEveryProperty) {
        if (!document.changes(p))
            continue;
        entry.old[p] = document.stored(p);
        entry.wrote[p] = document.value(p);
        if (auto form = document.storedForm(p))
            entry.stored[p] = std::move(*form);
    }
    entry.oldCustom = document.changedCustom();
    const CustomProperties after = document.customProperties();
    for (const auto& [name, old] : entry.oldCustom) {
        const auto held = after.find(name);
        entry.wroteCustom[name] =
            held != after.end() ? std::optional(held->second) : std::optional<CustomValue>();
    }
    // The custom part's stored form is kept when a custom property changes or when HyperlinkBase
    // does.
    if (!entry.oldCustom.empty() || entry.old.contains(Property::HyperlinkBase))
        entry.customPart = document.customPartForm();
    entry.modifiedStamped = stamped && entry.old.contains(Property::Modified);
    entry.customPartAdded = !document.holdsCustomPart() && !document.customProperties().empty();
    if (document.changesThumbnail()) {
        entry.thumbnailChanged = true;
        entry.oldThumbnail = document.thumbnail();
        entry.wroteThumbnail = document.thumbnailAsStaged().has_value();
    }
    // recorded stays empty unless document.save calls the callback.
    std::optional<size_t> recorded;
    const bool saved = document.save(
        savedAt,
        [&](const FileIdentity& written) {
            entry.written = written;
            recorded = journal_->record(entry);
        },
        flusher);
    // An entry is marked done only when it was recorded and the save returned true.
    if (saved && recorded)
        journal_->markDone(*recorded);
    return saved;
}

}  // namespace engine
