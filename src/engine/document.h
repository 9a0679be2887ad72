#pragma once

#include <chrono>
#include <memory>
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
    virtual void setProperty(Property property, const std::string& value) = 0;

    // Writes the file in its own format with the staged values, atomically; `savedAt`
    // becomes the file's last-saved time. Throws FormatError; the original is then untouched.
    // `beforeReplace` runs just before the new file takes the original's place (see
    // replaceFile); an exception from it leaves the original untouched and propagates.
    virtual void save(std::chrono::system_clock::time_point savedAt,
                      const BeforeReplace& beforeReplace = {}) = 0;
};

// Opens a presentation by content, not by name. Throws FormatError with the reason.
std::unique_ptr<Document> openDocument(const std::string& path);

namespace ooxml {
// A zip package whose main part is a presentation (.pptx .pptm .ppsx .ppsm .potx .potm).
std::unique_ptr<Document> open(const std::string& path);
}  // namespace ooxml

namespace cfb {
// A compound file with a "PowerPoint Document" stream (.ppt .pps .pot).
std::unique_ptr<Document> open(const std::string& path);
}  // namespace cfb

}  // namespace engine
