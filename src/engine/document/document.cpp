#include "engine/document/document.h"

#include "engine/core/errors.h"
#include "engine/core/text.h"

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

bool changesAnything(const StagedCustom& staged, const CustomProperties& stored) {
    for (const auto& [name, value] : staged) {
        const auto now = stored.find(name);
        if (value ? now == stored.end() || now->second != *value : now != stored.end())
            return true;
    }
    return false;
}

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

void Document::checkStaged() const {
    const CustomProperties& stored = storedCustomProperties();
    for (const auto& [name, value] : stagedCustom_) {
        const auto held = stored.find(name);
        // Removing goes by the name without case; setting must use the file's own spelling.
        if (value && held != stored.end() && held->first != name)
            fail(Error::SaveFailed, "the file has a custom property \"" + printable(held->first) +
                                        "\", whose name differs from \"" + printable(name) +
                                        "\" only in case");
        if (!value)
            continue;
        checkCustomName(name);
        // Only a value read from a file (which undo puts back) has a stored form to write.
        if (value->type == CustomType::Other && value->raw.empty())
            fail(Error::SaveFailed, "the custom property \"" + printable(name) +
                                        "\" is of a type Quorvane does not write");
        checkCustom(name, *value);
    }
}

std::optional<std::string> Document::value(Property property) const {
    auto staged = staged_.find(property);
    return staged != staged_.end() ? asStored(property, staged->second) : storedValue(property);
}

bool Document::save(std::chrono::system_clock::time_point savedAt,
                    const BeforeReplace& beforeReplace, FolderFlusher& flusher) {
    Staged asWritten;
    for (const auto& [property, ignored] : staged_)
        asWritten[property] = value(property);
    checkStaged();
    if (!changesAnything(asWritten, [this](Property p) { return storedValue(p); }) &&
        !changesAnything(stagedCustom_, storedCustomProperties()) && !dropsCustomPart()) {
        staged_.clear();
        stagedCustom_.clear();
        removeCustomPart_ = false;
        return false;
    }
    const CustomProperties customWritten = customProperties();
    std::unique_ptr<Document> saved;
    replaceFile(
        file(), [&](OutputFile& out) { write(out, savedAt); },
        [&](std::shared_ptr<const SourceFile> written) {
            try {
                saved = reopen(std::move(written));
            } catch (const FormatError& e) {
                fail(Error::SaveFailed,
                     "the new file could not be read back (" + e.description() + ")");
            }
            for (Property p : kAllProperties) {
                const auto staged = asWritten.find(p);
                if (saved->stored(p) !=
                    (staged != asWritten.end() ? staged->second : storedValue(p)))
                    fail(Error::SaveFailed, "the new file did not read back the " +
                                                std::string(propertyName(p)) + " as written");
            }
            if (saved->storedCustom() != customWritten)
                fail(Error::SaveFailed,
                     "the new file did not read back the custom properties as written");
        },
        beforeReplace, flusher);
    // The checked file is now the one under the name, so further saves start from it.
    adopt(std::move(*saved));
    staged_.clear();
    stagedCustom_.clear();
    removeCustomPart_ = false;
    return true;
}

}  // namespace engine
