#include "engine/journal/undo_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"

namespace engine::journal {

namespace {

// Whether two identities are of the same file, the file system known by its own id when the
// journal has one.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Whether `now`, the file at the entry's path, is the one its save wrote. A disk plugged in
// again may come back under another device number, but with its own id.
bool isWritten(const Entry& entry, const FileIdentity& now) {
    const uint64_t fileSystem = entry.fileSystem ? fileSystemOf(entry.path) : 0;
    const bool sameSystem = entry.fileSystem && fileSystem ? fileSystem == entry.fileSystem
                                                           : now.device == entry.written.device;
    return sameSystem && sameFile(now, entry.written);
}

}  // namespace

void markFinishedSaves(std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (entry.done)
            continue;
        entry.done =
            std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                        [&](const Entry& later) {
                            return later.before.inode != 0 && sameFile(later.before, entry.written);
                        });
        struct stat st {};
        if (!entry.done && ::lstat(entry.path.c_str(), &st) == 0)
            entry.done = isWritten(entry, FileIdentity::of(st));
    }
}

size_t RunInfo::filesDone() const {
    size_t n = 0;
    for (const Entry& planned : undoPlan(*this))
        n += planned.done ? 1 : 0;
    return n;
}

std::vector<Entry> undoPlan(const RunInfo& run) {
    // One group per file, followed from save to save by identity: a save's `before` is the
    // file that the previous save of it left (or, when that save never finished, found).
    struct Group {
        Entry plan;
        FileIdentity now;  // the file as the run's last save of it left it
        bool any = false;  // a save of it finished
    };
    std::vector<Group> groups;
    for (const Entry& entry : run.entries) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            if (entry.before.inode == 0)  // a journal from before identities: by path
                return g.plan.path == entry.path;
            return sameFile(g.now, entry.before);
        });
        if (group == groups.end()) {
            Group g{entry, entry.done ? entry.written : entry.before, entry.done};
            groups.push_back(std::move(g));
            continue;
        }
        if (!entry.done) {
            if (!group->any)
                group->plan = entry;  // no save of it finished: the latest attempt
            continue;
        }
        Entry& plan = group->plan;
        if (group->any) {
            // What the run's first finished save of the file replaced, with its stored form;
            // what its last one wrote. The last-saved date counts as stamped as the save it is
            // put back from stamped it.
            if (!plan.old.contains(Property::Modified))
                plan.modifiedStamped = entry.modifiedStamped;
            for (const auto& [p, value] : entry.old) {
                const auto stored = entry.stored.find(p);
                if (plan.old.try_emplace(p, value).second && stored != entry.stored.end())
                    plan.stored.emplace(p, stored->second);
            }
            for (const auto& [p, value] : entry.wrote)
                plan.wrote[p] = value;
            for (const auto& [name, value] : entry.oldCustom)
                plan.oldCustom.try_emplace(name, value);
            if (!plan.customPart)
                plan.customPart = entry.customPart;
            for (const auto& [name, value] : entry.wroteCustom)
                plan.wroteCustom[name] = value;
            if (entry.thumbnailChanged && !plan.thumbnailChanged) {
                plan.thumbnailChanged = true;
                plan.oldThumbnail = entry.oldThumbnail;
            }
            if (entry.thumbnailChanged)
                plan.wroteThumbnail = entry.wroteThumbnail;
        } else {
            plan.old = entry.old;
            plan.stored = entry.stored;
            plan.wrote = entry.wrote;
            plan.oldCustom = entry.oldCustom;
            plan.wroteCustom = entry.wroteCustom;
            plan.customPartAdded = entry.customPartAdded;
            plan.modifiedStamped = entry.modifiedStamped;
            plan.customPart = entry.customPart;
            plan.thumbnailChanged = entry.thumbnailChanged;
            plan.oldThumbnail = entry.oldThumbnail;
            plan.wroteThumbnail = entry.wroteThumbnail;
        }
        plan.path = entry.path;
        plan.written = entry.written;
        plan.fileSystem = entry.fileSystem;
        plan.done = true;
        group->now = entry.written;
        group->any = true;
    }
    std::vector<Entry> files;
    for (Group& g : groups)
        files.push_back(std::move(g.plan));
    return files;
}

void stageOld(Document& document, const Entry& entry) {
    for (const auto& [p, value] : entry.old) {
        // A date the save moved of its own accord goes back only where no later save moved it.
        if (p == Property::Modified && entry.modifiedStamped) {
            const auto wrote = entry.wrote.find(p);
            if (wrote != entry.wrote.end() && document.stored(p) != wrote->second)
                continue;
        }
        const auto stored = entry.stored.find(p);
        if (value && stored != entry.stored.end())
            document.restoreProperty(p, *value, stored->second);
        else if (value)
            document.setProperty(p, *value);
        else
            document.removeProperty(p);
    }
    for (const auto& [name, value] : entry.oldCustom) {
        if (value)
            document.setCustom(name, *value);
        else
            document.removeCustom(name);
    }
    if (entry.customPart)
        document.restoreCustomPart(*entry.customPart);
    if (entry.customPartAdded)
        document.removeCustomPartWhenEmpty();
    if (entry.thumbnailChanged)
        document.setThumbnail(entry.oldThumbnail);
}

std::unique_ptr<Document> openForUndo(const Entry& entry, const std::string& runId) {
    std::unique_ptr<Document> document;
    try {
        document = openDocument(entry.path);
    } catch (const FormatError& e) {
        if (e.code() == Error::FileNotFound)
            fail(Error::FileNotFound, _("skipped: the file is gone"));
        throw;
    }
    // The file opened, not whatever the name leads to now, must be what the run wrote; its
    // save checks, under the file's lock, that the name still leads to it.
    if (isWritten(entry, document->identity()))
        return document;
    // The names of the properties whose values differ from `values` and `custom`, and the
    // preview picture when `thumbnailDiffers`.
    const auto differing = [&](const Staged& values, const StagedCustom& custom,
                               bool thumbnailDiffers) {
        std::vector<std::string> names;
        for (const auto& [p, value] : values)
            if (document->stored(p) != value && !(p == Property::Modified && entry.modifiedStamped))
                names.emplace_back(propertyInWords(p));
        if (entry.thumbnailChanged && thumbnailDiffers)
            names.emplace_back(_("preview picture"));
        const CustomProperties& held = document->storedCustom();
        for (const auto& [name, value] : custom) {
            const auto found = held.find(name);
            if ((found != held.end() ? std::optional(found->second) : std::nullopt) != value)
                names.push_back(
                    engine::format(_("custom property \"%s\""), printable(name).c_str()));
        }
        return names;
    };
    const bool holdsWrittenThumbnail = document->thumbnail().has_value() == entry.wroteThumbnail;
    // Journals from before the values written: only the file the run wrote will do.
    const bool byValues =
        !entry.wrote.empty() || !entry.wroteCustom.empty() || entry.thumbnailChanged;
    const bool customWithoutValues = !entry.oldCustom.empty() && entry.wroteCustom.empty();
    const bool holdsWritten =
        byValues && !customWithoutValues &&
        differing(entry.wrote, entry.wroteCustom, !holdsWrittenThumbnail).empty();
    const bool holdsOld =
        differing(entry.old, entry.oldCustom, document->thumbnail() != entry.oldThumbnail).empty();
    // A save whose mark was never written may still have replaced the file before the run
    // was killed; what the file holds tells, even after later runs wrote it anew.
    if (holdsWritten && (entry.done || !holdsOld))
        return document;
    if (!entry.done)
        fail(Error::ChangedSinceRun,
             engine::format(_("skipped: run %s did not change this file (its save did not finish)"),
                            runId.c_str()));
    if (holdsOld)
        return nullptr;
    if (!byValues || customWithoutValues)
        fail(Error::ChangedSinceRun,
             engine::format(_("skipped: the file was changed since run %s"), runId.c_str()));
    const auto changed = differing(entry.wrote, entry.wroteCustom, !holdsWrittenThumbnail);
    std::string names = changed.front();
    for (size_t i = 1; i + 1 < changed.size(); ++i)
        names += ", " + changed[i];
    if (changed.size() > 1)
        // TRANSLATORS: the end of a list of property names: "Title, Subject" and "Author".
        names = engine::format(_("%s and %s"), names.c_str(), changed.back().c_str());
    fail(Error::ChangedSinceRun,
         // TRANSLATORS: the run's id, then property names (Title, or Title and Author).
         engine::format(plural("skipped: the file was changed since run %s: its %s is no longer "
                               "what that run wrote",
                               "skipped: the file was changed since run %s: its %s are no longer "
                               "what that run wrote",
                               changed.size()),
                        runId.c_str(), names.c_str()));
}

}  // namespace engine::journal
