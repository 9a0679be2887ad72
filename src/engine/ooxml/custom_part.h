#pragma once

#include <string>
#include <string_view>

#include "engine/core/custom_property.h"
#include "engine/xml/xml_part.h"

namespace engine::ooxml {

inline constexpr const char* kCustomContentType =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";

// The custom properties part (docProps/custom.xml), edited in place: one property element
// per property, each with one typed value. Every value read carries its whole property element
// as its stored form; one of a type this program does not edit, and a property linked to
// content, is kept as it is.
class CustomPart {
  public:
    // Throws FormatError (Damaged) when the part is not well-formed, not a custom properties
    // part, or holds two properties of one name.
    CustomPart(std::string_view bytes, const std::string& partName);
    // A new part holding no property; `strict` picks the Strict namespaces.
    static CustomPart create(bool strict);

    const CustomProperties& properties() const { return properties_; }
    void set(const std::string& name, const CustomValue& value);
    void remove(const std::string& name);
    std::string serialize() const { return xml_.serialize(); }

  private:
    explicit CustomPart(xml::XmlPart xml) : xml_(std::move(xml)) {}
    void read(const std::string& partName);
    CustomValue valueOf(pugi::xml_node property) const;
    pugi::xml_node find(const std::string& name) const;
    pugi::xml_node addProperty(const std::string& name);
    const char* variantTypes() const;

    xml::XmlPart xml_;
    CustomProperties properties_;
};

}  // namespace engine::ooxml
