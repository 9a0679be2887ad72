#include "engine/document/document.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/translation.h"

namespace engine {

bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored) {
    for (const auto& [property, value] : staged) {
        const std::optional<std::string> now = stored(property);
        if (value ? *value != now.value_or("") : now.has_value())
            return true;
    }
    return false;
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
    if (form != forms_.end() && formOf(property) != form->second)
        return true;
    return changesAnything({{property, value(property)}},
                           [this](Property p) { return storedValue(p); });
}

bool Document::save(std::chrono::system_clock::time_point savedAt,
                    const BeforeReplace& beforeReplace, FolderFlusher& flusher) {
    Staged asWritten;
    for (const auto& [property, ignored] : staged_)
        asWritten[property] = value(property);
    if (std::ranges::none_of(staged_, [this](const auto& s) { return changes(s.first); })) {
        staged_.clear();
        forms_.clear();
        return false;
    }
    std::unique_ptr<Document> saved;
    replaceFile(
        file(), [&](OutputFile& out) { write(out, savedAt); },
        [&](std::shared_ptr<const SourceFile> written) {
            try {
                saved = reopen(std::move(written));
            } catch (const FormatError& e) {
                fail(Error::SaveFailed,
                     engine::format(_("the new file could not be read back (%s)"),
                                    e.description().c_str()));
            }
            for (Property p : kAllProperties) {
                const auto staged = asWritten.find(p);
                if (saved->stored(p) !=
                    (staged != asWritten.end() ? staged->second : storedValue(p)))
                    fail(Error::SaveFailed,
                         engine::format(_("the new file did not read back the %s as written"),
                                        propertyInWords(p)));
            }
        },
        beforeReplace, flusher);
    // The checked file is now the one under the name, so further saves start from it.
    adopt(std::move(*saved));
    staged_.clear();
    forms_.clear();
    return true;
}

}  // namespace engine
