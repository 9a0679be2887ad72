#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/property.h"
#include "engine/safe_save.h"

namespace engine {

// One presentation file opened for editing its built-in properties. Values are UTF-8.
// Nothing reaches the disk before save(); a document that is dropped unsaved writes nothing.
class Document {
  public:
    virtual ~Document() = default;

    // The stored value, or the value staged by setProperty(); "" when the file has none.
    virtual std::string property(Property property) const = 0;
    // Whether the file holds the property at all, as staged: a stored empty value counts.
    virtual bool hasProperty(Property property) const = 0;
    // The value as staged, or nullopt when the property is absent.
    std::optional<std::string> value(Property p) const {
        return hasProperty(p) ? std::optional(property(p)) : std::nullopt;
    }
    // The value the file holds, whatever is staged; nullopt when it holds none.
    virtual std::optional<std::string> stored(Property property) const = 0;
    virtual void setProperty(Property property, const std::string& value) = 0;
    // Stages taking the property out of the file, as if it had never been set.
    virtual void removeProperty(Property property) = 0;
    // The file this document reads, as its descriptor knows it (after a save, the new file):
    // what a caller compares with an identity it recorded, without looking up the path again.
    virtual FileIdentity identity() const = 0;

    // Writes the file in its own format with the staged values, atomically; `savedAt`
    // becomes the file's last-saved time. Throws FormatError; the original is then untouched.
    // When every staged value equals the stored one, nothing is written and false is returned.
    // `beforeReplace` runs just before the new file takes the original's place (see
    // replaceFile); an exception from it leaves the original untouched and propagates.
    virtual bool save(std::chrono::system_clock::time_point savedAt,
                      const BeforeReplace& beforeReplace = {}) = 0;
    // Writes what save() would put in the new file to `out` instead, touching nothing else:
    // for checks that keep everything in memory.
    virtual void writeTo(OutputFile& out, std::chrono::system_clock::time_point savedAt) const = 0;
};

// What a document holds staged: a value to set, or nullopt to remove the property.
using Staged = std::map<Property, std::optional<std::string>>;

// Whether applying `staged` changes anything in a file whose stored values `stored` gives
// (nullopt for an absent property). Setting "" where nothing is stored changes nothing.
bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored);

// Opens a presentation by content, not by name: the file is reached once, and everything
// later reads that one descriptor. Throws FormatError with the reason.
std::unique_ptr<Document> openDocument(const std::string& path);

namespace ooxml {
// A zip package whose main part is a presentation (.pptx .pptm .ppsx .ppsm .potx .potm).
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file);
}  // namespace ooxml

namespace cfb {
// A compound file with a "PowerPoint Document" stream (.ppt .pps .pot).
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file);
}  // namespace cfb

}  // namespace engine
