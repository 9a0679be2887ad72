#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/property.h"
#include "engine/xml/xml_part.h"

namespace engine::ooxml {

namespace ns {
inline constexpr const char* kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
using xml::ns::kDublinCore;
inline constexpr const char* kDcTerms = "http://purl.org/dc/terms/";
inline constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kExtended =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* kExtendedStrict =
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties";
inline constexpr const char* kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kCustom =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr const char* kCustomStrict =
    "http://purl.oclc.org/ooxml/officeDocument/customProperties";
inline constexpr const char* kVariantTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr const char* kVariantTypesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes";
}  // namespace ns

// Text that XML 1.0 cannot hold travels as `_xHHHH_`; a literal `_xHHHH_` has its underscore
// escaped as `_x005F_` so that it reads back as itself. A carriage return is escaped too,
// because XML readers turn it into a line feed. Throws FormatError naming `what` on
// malformed UTF-8.
std::string escapeText(std::string_view utf8, std::string_view what = "value");
std::string unescapeText(std::string_view text);
// Where an element taken out is put back: its place among the nodes of its parent other than
// text, and the node before which one put back at that place goes (none: last).
size_t elementPlace(pugi::xml_node element);
pugi::xml_node nodeForPlace(pugi::xml_node parent, size_t place);

// `text` without the XML white space around it, which typed values (dates, numbers) may have.
std::string trimmed(std::string_view text);

// The core or extended properties part.
class PropertyPart {
  public:
    enum class Kind { Core, Extended };

    // Throws FormatError (Damaged) when the part is not well-formed or not of its kind, holds
    // a property twice, or (core properties) uses markup compatibility or xml:lang.
    PropertyPart(Kind kind, std::string_view bytes, const std::string& partName);
    // A new, empty part; `strict` picks the Strict namespace of the extended properties.
    static PropertyPart create(Kind kind, bool strict);

    static Kind kindOf(Property property);
    Kind kind() const { return kind_; }

    // The value in the property's one spelling (see propertyType()). A date or a number of
    // minutes that the part spells otherwise is read as such; one that is none at all reads
    // as "", and stays in the part as it is until it is set or removed.
    std::string get(Property property) const;
    bool has(Property property) const;
    // Throws FormatError (SaveFailed) for a date or minutes not in their one spelling.
    void set(Property property, const std::string& value);
    void remove(Property property);
    // The property's element as the part holds it, with the space after it and its place: what
    // restore() puts back byte for byte; nullopt when the part does not hold it.
    std::optional<std::string> form(Property property) const;
    // Puts back forms that form() gave for this part's properties, replacing the elements
    // they hold now. Throws FormatError (SaveFailed) when a form is not one of this part's.
    void restore(const std::map<Property, std::string>& forms);
    std::string serialize() const { return xml_.serialize(); }

  private:
    PropertyPart(Kind kind, xml::XmlPart xml) : kind_(kind), xml_(std::move(xml)) {}
    struct Field {
        const char* uri;
        const char* local;
        const char* prefix;
    };
    Field fieldOf(Property property) const;
    void refuseCoreExtensions(const std::string& partName) const;
    void refuseDoubledProperties(const std::string& partName) const;

    Kind kind_;
    xml::XmlPart xml_;
};

}  // namespace engine::ooxml
