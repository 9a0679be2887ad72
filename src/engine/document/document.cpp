/*
 * Keeps edits to a document's built-in properties, custom properties and preview picture staged
 * beside what the family reports as stored, and turns them into a checked save. value(), changes()
 * and customProperties() lay the staged edits over the stored state. changesAny() decides whether
 * a save writes anything, and checkStaged() decides whether it may. save() checks, writes a new
 * file through the family, reads it back and compares it with what was staged, then adopts it and
 * clears the staging.
 */
#include "engine/document/document.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine {

// A value set is compared with the stored value, read as "" when absent, while a removal changes
// only a stored property: setting "" where nothing is stored is no change, but removing a stored
// "" is one.
bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored) {
    for (const auto& [property, value] : staged) {
        const std::optional<std::string> now = stored(property);
        if (value ? *value != now.value_or("") : now.has_value())
            return true;
    }
    return false;
}

// A value also counts as a change when it carries a raw stored form unlike the held one's, even if
// the values compare equal; a removal counts only for a name that find() locates.
bool changesAnything(const StagedCustom& staged, const CustomProperties& stored) {
    for (const auto& [name, value] : staged) {
        const auto now = stored.find(name);
        if (!value ? now != stored.end()
                   : now == stored.end() || now->second != *value ||
                         (!value->raw.empty() && now->second.raw != value->raw))
            return true;
    }
    return false;
}

// Each staged entry is tested alone. For one that changes the file, the held value is recorded
// under the key find() returned, or nullopt when nothing is held.
StagedCustom Document::changedCustom() const {
    const CustomProperties& stored = storedCustomProperties();
    StagedCustom changed;
    for (const auto& [name, value] : stagedCustom_) {
        if (!changesAnything(StagedCustom{{name, value}}, stored))
            continue;
        const auto held = stored.find(name);
        if (held == stored.end())
            changed.emplace(name, std::nullopt);
        else
            changed.emplace(held->first, held->second);
    }
    return changed;
}

// An entry found by find() keeps the key it is stored under and only takes the staged value.
CustomProperties Document::customProperties() const {
    CustomProperties properties = storedCustomProperties();
    for (const auto& [name, value] : stagedCustom_) {
        if (!value) {
            properties.erase(name);
        } else if (auto held = properties.find(name); held != properties.end()) {
            held->second = *value;
        } else {
            properties.emplace(name, *value);
        }
    }
    return properties;
}

// customPart_ is not consulted, so staging only restoreCustomPart() saves nothing.
bool Document::changesAny() const {
    return std::ranges::any_of(staged_, [this](const auto& s) { return changes(s.first); }) ||
           changesAnything(stagedCustom_, storedCustomProperties()) || dropsCustomPart() ||
           changesThumbnail();
}

bool Document::touchModified(std::chrono::system_clock::time_point savedAt) {
    // changesAny() runs before the date is staged, so the date alone never makes a save.
    if (!holds(Property::Modified) || staged_.contains(Property::Modified) || !changesAny())
        return false;
    // Floored to whole seconds: 10:15:42.730 is staged as 10:15:42.
    staged_[Property::Modified] = dateText(std::chrono::floor<std::chrono::seconds>(savedAt));
    return true;
}

void Document::checkStaged() const {
    for (const auto& [property, value] : staged_) {
        // A put-back stored form and an unchanged value pass, even for a read-only property.
        if (forms_.contains(property) || !changes(property))
            continue;
        if (isReadOnly(property))
            fail(Error::SaveFailed,
                 engine::format(_("the %s is set by the program that saves the file, not by hand"),
                                propertyInWords(property)));
        // Removing what a format cannot hold changes nothing, so only a value is refused.
        if (value && !value->empty() && !holds(property))
            fail(Error::SaveFailed, engine::format(_("this kind of file has no place for the %s"),
                                                   propertyInWords(property)));
    }
    const CustomProperties& stored = storedCustomProperties();
    for (const auto& [name, value] : stagedCustom_) {
        const auto held = stored.find(name);
        // Removing goes by the name without case; setting must use the file's own spelling.
        if (value && held != stored.end() && held->first != name)
            fail(Error::SaveFailed,
                 // TRANSLATORS: the name as the file spells it, then as given.
                 engine::format(_("the file has a custom property \"%s\", whose name differs "
                                  "from \"%s\" only in case"),
                                printable(held->first).c_str(), printable(name).c_str()));
        // A value put back as the file stored it (what undo does) was the file's already.
        if (!value || !value->raw.empty())
            continue;
        // Reached only for values without a raw form: the name is checked, then the type, then the
        // family's own rule.
        checkCustomName(name);
        if (value->type == CustomType::Other)
            fail(Error::SaveFailed,
                 engine::format(_("the custom property \"%s\" is of a type Quorvane does not "
                                  "write"),
                                printable(name).c_str()));
        checkCustom(name, *value);
    }
}

std::optional<std::string> Document::value(Property property) const {
    auto staged = staged_.find(property);
    if (staged == staged_.end())
        return storedValue(property);
    // A value put back as stored reads back as it was, not in the spelling set() would give.
    return forms_.contains(property) ? staged->second : asStored(property, staged->second);
}

bool Document::changes(Property property) const {
    const auto form = forms_.find(property);
    // A differing staged form is a change even when both forms read as the same value.
    if (form != forms_.end() && formOf(property) != form->second)
        return true;
    // value() applies asStored(), so a value that the family would respell to the stored one is no
    // change.
    return changesAnything({{property, value(property)}},
                           [this](Property p) { return storedValue(p); });
}

bool Document::save(std::chrono::system_clock::time_point savedAt,
                    const BeforeReplace& beforeReplace, FolderFlusher& flusher) {
    // Throws before anything is written, leaving the file and the staging as they were.
    checkStaged();
    // What a format has no place for it cannot write, and taking it out changes nothing: the
    // family never sees it.
    std::erase_if(staged_, [this](const auto& s) { return !holds(s.first); });
    // The values expected to read back, captured after unheld properties are dropped.
    Staged asWritten;
    for (const auto& [property, ignored] : staged_)
        asWritten[property] = value(property);
    // Also taken when the only staged entries were ones that erase_if dropped.
    if (!changesAny()) {
        clearStaged();
        return false;
    }
    const std::optional<std::string> thumbnailWritten = thumbnailAsStaged();
    const CustomProperties customWritten = customProperties();
    std::unique_ptr<Document> saved;
    replaceFile(
        file(), [&](OutputFile& out) { write(out, savedAt); },
        [&](std::shared_ptr<const SourceFile> written) {
            try {
                // A new file that cannot be read is reported as SaveFailed with the reader's
                // reason, failing the save.
                saved = reopen(std::move(written));
            } catch (const FormatError& e) {
                fail(Error::SaveFailed,
                     engine::format(_("the new file could not be read back (%s)"),
                                    e.description().c_str()));
            }
            // Every property is compared, so an unstaged one must read back as the old file stored
            // it.
            for (Property p : kEveryProperty) {
                const auto staged = asWritten.find(p);
                if (saved->stored(p) !=
                    (staged != asWritten.end() ? staged->second : storedValue(p)))
                    fail(Error::SaveFailed,
                         engine::format(_("the new file did not read back the %s as written"),
                                        propertyInWords(p)));
            }
            if (saved->storedCustom() != customWritten)
                fail(Error::SaveFailed,
                     _("the new file did not read back the custom properties as written"));
            if (saved->thumbnail() != thumbnailWritten)
                fail(Error::SaveFailed,
                     _("the new file did not read back the preview picture as written"));
        },
        beforeReplace, flusher);
    // The checked file is now the one under the name, so further saves start from it.
    adopt(std::move(*saved));
    // Reached only when replaceFile returned, so a throw above leaves the staging in place.
    clearStaged();
    return true;
}

// Resets every kind of staging, including the custom-part flags, so nothing carries into the next
// edit.
void Document::clearStaged() {
    staged_.clear();
    forms_.clear();
    stagedCustom_.clear();
    removeCustomPart_ = false;
    customPart_.reset();
    stagedThumbnail_.reset();
}

}  // namespace engine
