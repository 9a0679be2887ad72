#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/custom_property.h"
#include "engine/core/kind.h"
#include "engine/core/property.h"
#include "engine/save/safe_save.h"

namespace engine {

// What a document holds staged: a value to set, or nullopt to remove the property.
using Staged = std::map<Property, std::optional<std::string>>;
// A property as its file stores it, opaque to all but the family that gave it: its bytes,
// type and encoding, which no readable value spells out.
using StoredForms = std::map<Property, std::string>;

// One document opened for editing its built-in properties. Values are UTF-8.
// Nothing reaches the disk before save(); a document that is dropped unsaved writes nothing.
// The staging and the steps of a save are the same for every family of files; a family
// supplies what its file stores, how a new file is written and how a written one is reopened.
class Document {
  public:
    virtual ~Document() = default;

    virtual Family family() const = 0;
    virtual Kind kind() const = 0;

    // The stored value, or the value staged by setProperty(); "" when the file has none.
    std::string property(Property property) const { return value(property).value_or(""); }
    // Whether the file holds the property at all, as staged: a stored empty value counts.
    bool hasProperty(Property property) const { return value(property).has_value(); }
    // The value as staged, as the file will hold it once written, or nullopt when the property
    // is absent.
    std::optional<std::string> value(Property property) const;
    // The value the file holds, whatever is staged; nullopt when it holds none.
    std::optional<std::string> stored(Property property) const { return storedValue(property); }
    void setProperty(Property property, const std::string& value) {
        staged_[property] = value;
        forms_.erase(property);
    }
    // Stages taking the property out of the file, as if it had never been set.
    void removeProperty(Property property) {
        staged_[property] = std::nullopt;
        forms_.erase(property);
    }
    // The property as the file stores it, for putting back later with restoreProperty();
    // nullopt when the file does not hold it or the family keeps no such form.
    std::optional<std::string> storedForm(Property property) const { return formOf(property); }
    // Stages putting back `form`, a storedForm() of this file's property whose readable value
    // was `value`: the family writes it as it was, whatever its type or encoding.
    void restoreProperty(Property property, const std::string& value, std::string form) {
        staged_[property] = value;
        forms_[property] = std::move(form);
    }
    // Whether saving changes the property: its value, or the form it is put back in.
    bool changes(Property property) const;
    // Whether the file's format has a place for the property: setting one it has none for is
    // refused when saving.
    virtual bool holds(Property property) const = 0;
    // Stages `savedAt` as the last-saved date, as a save by hand moves it, when saving changes
    // anything; a date staged already, or a format without one, is left alone. Returns whether
    // it staged the date.
    bool touchModified(std::chrono::system_clock::time_point savedAt);

    // The preview picture the file carries, in the family's own opaque form (the picture with
    // whatever ties it into the file); nullopt when it carries none.
    std::optional<std::string> thumbnail() const { return storedThumbnail(); }
    // Stages taking the preview picture out of the file (nullopt), or putting back `form`, a
    // thumbnail() that this file carried.
    void setThumbnail(std::optional<std::string> form) { stagedThumbnail_ = std::move(form); }
    // Whether saving changes the preview picture.
    bool changesThumbnail() const {
        return stagedThumbnail_ && *stagedThumbnail_ != storedThumbnail();
    }
    // The preview picture as staged: as the file will carry it once written.
    std::optional<std::string> thumbnailAsStaged() const {
        return stagedThumbnail_ ? *stagedThumbnail_ : storedThumbnail();
    }

    // The custom properties the file holds, as staged: as the file will hold them once written.
    CustomProperties customProperties() const;
    // Those the file holds, whatever is staged.
    const CustomProperties& storedCustom() const { return storedCustomProperties(); }
    // Stages a value for the custom property `name`, or taking it out of the file. A name is
    // matched without case; setting one that the file holds under another case is refused
    // when saving. A value read from a file, which carries its stored form, is put back as
    // that file stored it.
    void setCustom(const std::string& name, const CustomValue& value) {
        stagedCustom_[name] = value;
    }
    void removeCustom(const std::string& name) { stagedCustom_[name] = std::nullopt; }
    // Per custom property that saving changes, by the file's spelling of its name where it
    // holds it: the value the file holds now, or nullopt when it holds none.
    StagedCustom changedCustom() const;
    // Whether the file has a place for custom properties of its own, which a save that sets
    // one would otherwise create (a part of a zip package, a section of a compound file).
    virtual bool holdsCustomPart() const { return true; }
    // Stages taking that place out of the file again when no custom property is left in it:
    // what undoing a save that created it does.
    void removeCustomPartWhenEmpty() { removeCustomPart_ = true; }
    // That place as the file stores it, opaque to all but the family that gave it, for
    // restoreCustomPart(); nullopt when the family keeps no such form.
    std::optional<std::string> customPartForm() const { return storedCustomPart(); }
    // Stages putting back `form`, a customPartForm() of this file, as it was byte for byte,
    // provided that the custom properties as staged are those it holds: what undo stages
    // beside putting each of them back, which is what is written otherwise.
    void restoreCustomPart(std::string form) { customPart_ = std::move(form); }
    // Throws FormatError (SaveFailed) with the reason when what is staged cannot be written:
    // what save() would refuse before writing anything.
    void checkStaged() const;
    // The file this document reads, as its descriptor knows it (after a save, the new file):
    // what a caller compares with an identity it recorded, without looking up the path again.
    FileIdentity identity() const { return file().identity(); }

    // Writes the file in its own format with the staged values, atomically; `savedAt`
    // becomes the file's last-saved time. Throws FormatError; the original is then untouched.
    // When every staged value equals the stored one, nothing is written and false is returned.
    // `beforeReplace` runs just before the new file takes the original's place (see
    // replaceFile); an exception from it leaves the original untouched and propagates.
    // `flusher` makes the rename last before save() returns.
    bool save(std::chrono::system_clock::time_point savedAt,
              const BeforeReplace& beforeReplace = {}, FolderFlusher& flusher = flushAtOnce());
    // Writes what save() would put in the new file to `out` instead, touching nothing else:
    // for checks that keep everything in memory.
    void writeTo(OutputFile& out, std::chrono::system_clock::time_point savedAt) const {
        write(out, savedAt);
    }

  protected:
    // What write() applies to the file: the values, and of those the ones put back as stored.
    const Staged& staged() const { return staged_; }
    const StoredForms& restored() const { return forms_; }
    const StagedCustom& stagedCustom() const { return stagedCustom_; }
    // Whether write() takes the place of the custom properties out of the file.
    bool dropsCustomPart() const { return removeCustomPart_ && customProperties().empty(); }
    // The place of the custom properties that write() puts back, when it can, as stored.
    const std::optional<std::string>& restoredCustomPart() const { return customPart_; }
    // The preview picture write() leaves in the file, when it changes it: nullopt to take it
    // out, or the form to put back.
    std::optional<std::optional<std::string>> stagedThumbnail() const {
        return changesThumbnail() ? stagedThumbnail_ : std::nullopt;
    }

  private:
    // What a family supplies.
    // The file this document reads.
    virtual const SourceFile& file() const = 0;
    // The value that file holds; nullopt when it holds none.
    virtual std::optional<std::string> storedValue(Property property) const = 0;
    // The custom properties that file holds.
    virtual const CustomProperties& storedCustomProperties() const = 0;
    // Throws FormatError (SaveFailed) when the family cannot store `value` under `name`.
    virtual void checkCustom(const std::string& name, const CustomValue& value) const = 0;
    // Writes a new file: this one with staged() applied and `savedAt` as its last-saved
    // time. Throws FormatError, for instance for a value the format cannot hold.
    virtual void write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const = 0;
    // Opens a file that write() made, as the family opens any file, and checks what only the
    // family can see of it (that nothing of this file went missing). Throws FormatError.
    virtual std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const = 0;
    // Reads from now on the file of `saved`, a document that reopen() returned.
    virtual void adopt(Document&& saved) = 0;
    // The value the file will hold once `value` is written: a format that stores a property
    // in parts (keywords one by one, say) reads it back in its own spelling.
    virtual std::optional<std::string> asStored(Property, std::optional<std::string> value) const {
        return value;
    }
    // The property as stored, opaque; nullopt when absent or the family keeps no such form.
    virtual std::optional<std::string> formOf(Property) const { return std::nullopt; }
    // The preview picture as stored, opaque; nullopt when the file has none.
    virtual std::optional<std::string> storedThumbnail() const { return std::nullopt; }
    // The place of the custom properties as stored, opaque; nullopt when not kept.
    virtual std::optional<std::string> storedCustomPart() const { return std::nullopt; }
    // Whether saving would write anything.
    bool changesAny() const;
    // Clears what is staged, once saved or found to change nothing.
    void clearStaged();

    Staged staged_;
    StoredForms forms_;
    StagedCustom stagedCustom_;
    bool removeCustomPart_ = false;
    std::optional<std::string> customPart_;
    std::optional<std::optional<std::string>> stagedThumbnail_;
};

// Whether applying `staged` changes anything in a file whose stored values `stored` gives
// (nullopt for an absent property). Setting "" where nothing is stored changes nothing.
bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored);
// Whether applying `staged` changes any of the custom properties `stored`.
bool changesAnything(const StagedCustom& staged, const CustomProperties& stored);

}  // namespace engine
