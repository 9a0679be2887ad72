#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/custom_property.h"
#include "engine/core/kind.h"
#include "engine/core/property.h"
#include "engine/zip/archive.h"
#include "engine/zip/entry_index.h"

namespace engine::ooxml {

// The package relationship types of the property parts: what a package names them by, and what
// a new relationship says.
namespace relationship {
inline constexpr const char* kCore =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
// Written by some older producers; read, never written.
inline constexpr const char* kCoreLegacy =
    "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/"
    "core-properties";
inline constexpr const char* kExtended =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr const char* kExtendedStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties";
inline constexpr const char* kCustom =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
inline constexpr const char* kCustomStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties";
// The preview picture: the package format's type, and the Strict and older office forms.
inline constexpr std::array<const char*, 3> kThumbnail = {
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/thumbnail"};
}  // namespace relationship

// The preview picture with what ties it into the package: its part, its package relationship
// and its content type override, each as stored, with the place each element had among its
// part's root children. encode() gives the opaque form a document's thumbnail() is.
struct ThumbnailForm {
    std::string partName;             // its zip entry's name
    std::optional<std::string> part;  // nullopt when it cannot be kept (see Package::Thumbnail)
    std::string relationship;
    size_t relationshipPlace = 0;
    std::optional<std::string> override;  // nullopt when a Default by extension types it
    size_t overridePlace = 0;

    std::string encode() const;
    // Nothing when `form` is no encode() of a form that holds its part.
    static std::optional<ThumbnailForm> decode(std::string_view form);
};

// A zip package opened for reading, checked to be an unsigned presentation, word-processing
// document or spreadsheet, with its property parts found through the package relationships.
class Package {
  public:
    // Where a property part is, or would be created.
    struct PartSlot {
        std::optional<size_t> entry;  // the zip entry holding it, when it exists
        std::string name;             // its part name without the leading "/"; "" if unrelated
        bool related = false;         // the package relationships point at it
    };

    // Throws FormatError with the reason the file cannot be edited.
    static std::unique_ptr<Package> open(std::shared_ptr<const SourceFile> file,
                                         zip::Directory directory);

    // The preview picture the package carries, and whether it can be taken out.
    struct Thumbnail {
        ThumbnailForm form;
        std::string encoded;          // form.encode()
        std::optional<size_t> entry;  // the zip entry of its part
        // Why taking it out would be a guess, in the user's words; "" when it can go.
        std::string refusal;
    };

    // The stored value; nullopt when the file does not hold the property.
    const std::optional<std::string>& stored(Property property) const {
        return values_[static_cast<size_t>(property)];
    }
    // The property's element as stored (PropertyPart::form()); nullopt when absent.
    const std::optional<std::string>& form(Property property) const {
        return forms_[static_cast<size_t>(property)];
    }
    // Read once, when first asked; nullopt when the package has no preview picture.
    const std::optional<Thumbnail>& thumbnail() const;
    // Why taking out the part `entry` would leave a relationship of another part pointing at
    // nothing, in the user's words; "" when none points at it.
    std::string pointedAtElsewhere(size_t entry) const;

    const SourceFile& file() const { return entries_.file(); }
    const zip::Directory& directory() const { return entries_.directory(); }
    bool strict() const { return strict_; }
    Kind kind() const { return kind_; }
    const PartSlot& core() const { return core_; }
    const PartSlot& extended() const { return extended_; }
    const PartSlot& custom() const { return custom_; }
    const CustomProperties& customProperties() const { return customValues_; }
    size_t contentTypesEntry() const { return contentTypes_; }
    size_t relationshipsEntry() const { return relationships_; }

    std::optional<size_t> find(const std::string& partName) const {
        return entries_.find(partName);
    }
    // The bytes of an entry, inflated; property-sized parts only.
    std::string read(size_t entry) const { return entries_.readMetadata(entry); }

  private:
    struct Relationship {
        std::string type;
        std::string target;
        bool external = false;  // TargetMode="External": outside the package
    };
    using Relationships = std::vector<Relationship>;

    explicit Package(zip::EntryIndex entries) : entries_(std::move(entries)) {}
    void checkEntries();
    Relationships readPackageRelationships() const;
    void checkMainPart(const Relationships& relationships);
    void refuseSigned(const Relationships& relationships) const;
    void readPropertyParts(const Relationships& relationships);

    zip::EntryIndex entries_;  // by part name, as the package format normalises it
    bool strict_ = false;
    Kind kind_ = Kind::Presentation;
    size_t contentTypes_ = 0;
    size_t relationships_ = 0;
    PartSlot core_, extended_, custom_;
    std::array<std::optional<std::string>, kEveryProperty.size()> values_;
    std::array<std::optional<std::string>, kEveryProperty.size()> forms_;
    CustomProperties customValues_;
    mutable std::optional<std::optional<Thumbnail>> thumbnail_;
};

// Part names compare as the package format normalises them (zip::lenientName).
bool samePartName(std::string_view a, std::string_view b);

// "ppt/slides/../media/a%20b.png" from a relationship target, as a zip entry name; nothing
// when the target cannot name a part (another scheme, a climb above the root, an encoded
// slash, a backslash or control character, an empty name or a segment ending in ".").
std::optional<std::string> resolvePartName(const std::string& sourceFolder,
                                           const std::string& target);

}  // namespace engine::ooxml
