#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "engine/property.h"

namespace engine::ooxml {

namespace ns {
inline constexpr const char* kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kDcTerms = "http://purl.org/dc/terms/";
inline constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kExtended =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* kExtendedStrict =
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties";
inline constexpr const char* kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
}  // namespace ns

// Text that XML 1.0 cannot hold travels as `_xHHHH_`; a literal `_xHHHH_` has its underscore
// escaped as `_x005F_` so that it reads back as itself. A carriage return is escaped too,
// because XML readers turn it into a line feed. Throws FormatError naming `what` on
// malformed UTF-8.
std::string escapeText(std::string_view utf8, std::string_view what = "value");
std::string unescapeText(std::string_view text);

std::string_view localName(std::string_view qualifiedName);

// The one document type declaration a part may carry: a reference to an external DTD by its
// public identifier, with no internal subset (which could define entities), where that DTD is
// known to bind `prefix` to `uri` with a fixed attribute. Older OpenDocument writers' manifests
// rely on theirs for the "manifest:" prefix.
struct ExternalDtd {
    std::string_view publicId;
    std::string_view prefix;
    std::string_view uri;
};

// One XML part, edited in place: whatever is not changed is written back as it was read,
// in the part's own encoding, byte-order mark and prefixes.
class XmlPart {
  public:
    // Throws FormatError (Damaged) naming `partName` when the bytes are not well-formed XML,
    // not in UTF-8 or UTF-16 as declared, nested or wide beyond any real part, carry a
    // document type declaration other than `dtd`, or refer to an entity other than XML's own
    // (which would be written back as literal text) or to a character XML 1.0 does not allow.
    XmlPart(std::string_view bytes, const std::string& partName, const ExternalDtd* dtd = nullptr);
    XmlPart(XmlPart&&) noexcept = default;
    XmlPart& operator=(XmlPart&&) noexcept = default;

    pugi::xml_node root() const { return doc_->document_element(); }
    const pugi::xml_document& document() const { return *doc_; }
    std::string serialize() const;

    // The namespace URI of an element or attribute name, resolved through its ancestors.
    // Each element's declarations are read once, however often it is asked about.
    std::string namespaceOf(pugi::xml_node node, std::string_view qualifiedName) const;
    std::string namespaceOf(pugi::xml_node element) const {
        return namespaceOf(element, element.name());
    }
    bool isElement(pugi::xml_node node, std::string_view uri, std::string_view local) const;

    // A child of the root in namespace `uri`; appended with a prefix already bound to `uri`
    // (or `preferredPrefix`, declared on it) when missing.
    pugi::xml_node child(std::string_view uri, std::string_view local) const;
    pugi::xml_node ensureChild(const char* uri, const char* local, const char* preferredPrefix);
    // The prefix that `element` can use for `uri`: "" for the default namespace.
    std::optional<std::string> prefixBoundTo(pugi::xml_node element, std::string_view uri) const;
    // Declares a prefix ("" for the default namespace) on `element`.
    void declare(pugi::xml_node element, const std::string& prefix, const char* uri);
    // Replaces everything inside `element` with `text` (escaped already, may be empty).
    void setText(pugi::xml_node element, const std::string& text);

  private:
    using Declarations = std::unordered_map<std::string, std::string>;  // prefix -> URI
    const Declarations& declarationsOf(pugi::xml_node element) const;

    std::unique_ptr<pugi::xml_document> doc_;
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
    bool byteOrderMark_ = false;
    mutable std::unordered_map<pugi::xml_node_struct*, Declarations> declarations_;
    Declarations fromDtd_;  // what an accepted external DTD declares on every element
};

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

    std::string get(Property property) const;
    bool has(Property property) const;
    void set(Property property, const std::string& value);
    void remove(Property property);
    // dcterms:modified, as W3CDTF in UTC (core properties only).
    void setModified(std::chrono::system_clock::time_point time);
    std::string serialize() const { return xml_.serialize(); }

  private:
    PropertyPart(Kind kind, XmlPart xml) : kind_(kind), xml_(std::move(xml)) {}
    struct Field {
        const char* uri;
        const char* local;
        const char* prefix;
    };
    Field fieldOf(Property property) const;
    void refuseCoreExtensions(const std::string& partName) const;
    void refuseDoubledProperties(const std::string& partName) const;

    Kind kind_;
    XmlPart xml_;
};

}  // namespace engine::ooxml
