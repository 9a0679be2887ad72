#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/custom_property.h"
#include "engine/core/property.h"
#include "engine/odf/placed.h"
#include "engine/xml/xml_part.h"

namespace engine::odf {

namespace ns {
inline constexpr const char* kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr const char* kMeta = "urn:oasis:names:tc:opendocument:xmlns:meta:1.0";
using xml::ns::kDublinCore;
inline constexpr const char* kManifest = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
}  // namespace ns

// Keywords are stored one element each: a value is split at commas, each keyword trimmed of
// spaces, and empty ones dropped; the stored keywords read back joined with ", ". A keyword
// that this would not give back (one holding a comma, with spaces around it, empty, or opening
// with a quote) reads back in double quotes, a quote in it doubled, and a value's quoted
// keyword is taken as it is: splitKeywords(joinKeywords(k)) == k for every list.
std::vector<std::string> splitKeywords(std::string_view value);
std::string joinKeywords(const std::vector<std::string>& keywords);
// The built-in property that a meta:user-defined entry of that name carries, if any; with
// `anyCase`, names are matched as custom property names are, without case.
std::optional<Property> builtInCarriedBy(std::string_view name, bool anyCase);
// Whether OpenDocument metadata has a place for the property.
bool hasPlace(Property property);
// Throws FormatError (SaveFailed) for text that XML cannot hold, naming it `what` in one of two
// translated sentences: `notUtf8` (%s: what) or `controlCharacter` (%s: what, then the
// character as U+0001).
void checkStorable(std::string_view value, const char* what, const char* notUtf8,
                   const char* controlCharacter);
// How a value reads back once written (see Document::asStored).
std::optional<std::string> asStored(Property property, std::optional<std::string> value);

// The document metadata of an OpenDocument file, edited in place: meta.xml of a package
// (root office:document-meta) or a whole flat XML file (root office:document). Whatever is
// not a property that changes is written back as it was read.
class MetaPart {
  public:
    // Throws FormatError (Damaged) naming `partName` when the bytes are not an XML part that
    // XmlPart takes (a document type declaration included), or meta.xml of another root, or
    // hold a property with elements inside it; FormatError (NotEditable) for a flat file of
    // another root, saying what it is.
    MetaPart(std::string_view bytes, const std::string& partName, bool flat);
    // A new meta.xml holding nothing, of the package's OpenDocument `version` ("" for none).
    static MetaPart create(const std::string& version);

    // The stored value, in the property's one spelling where it has a type (a date without a
    // zone is in UTC); nullopt when the file does not hold the property.
    std::optional<std::string> get(Property property) const;
    // Throws FormatError (SaveFailed) for text that XML cannot hold, or a value the format
    // cannot hold as the property's type.
    void set(Property property, const std::string& value);
    // Removes every element of the property, and the white space before each; the last
    // printed date goes with the name of who printed it.
    void remove(Property property);
    // The elements the property is read from, as this part stores them, with their places (a
    // property's form for putting back with restore()); nullopt when the part holds none.
    std::optional<std::string> form(Property property) const;
    // Puts back the elements of a form() of this part in place of those the property is read
    // from now, or where they stood when it holds none. Throws FormatError (SaveFailed) when
    // `form` holds anything else; those put back where they stood are checked by
    // putBackPending().
    void restore(Property property, std::string_view form);
    // Puts back the properties and custom properties that restore() and setCustom() left to
    // go where they stood, once every other change is made, so that the siblings they
    // followed are back. Throws FormatError (SaveFailed) as they do.
    void putBackPending();
    // The meta:user-defined entries other than those that carry the eight properties.
    // Throws FormatError (Damaged) naming `partName` for two entries of one name.
    CustomProperties customProperties(const std::string& partName) const;
    void setCustom(const std::string& name, const CustomValue& value);
    void removeCustom(const std::string& name);
    // Throws FormatError (SaveFailed) for a name that carries a built-in property.
    static void checkCustom(const std::string& name, const CustomValue& value);
    // office:mimetype of a flat file's root; "" when it has none.
    std::string flatMimetype() const;
    std::string serialize() const { return xml_.serialize(); }

  private:
    explicit MetaPart(xml::XmlPart xml) : xml_(std::move(xml)) {}
    pugi::xml_node meta() const;
    pugi::xml_node ensureMeta();
    // A new child of office:meta named `local` in `uri`, placed before `before` when given.
    pugi::xml_node addElement(const char* uri, const char* local, const char* preferredPrefix,
                              pugi::xml_node before = {});
    std::vector<pugi::xml_node> elements(std::string_view uri, std::string_view local) const;
    // The meta:user-defined entries that hold `property`, the one it is read from first.
    std::vector<pugi::xml_node> userDefined(Property property) const;
    // The elements that get() reads the property from.
    std::vector<pugi::xml_node> storedElements(Property property) const;
    // The meta:name of a meta:user-defined entry.
    std::string userDefinedName(pugi::xml_node entry) const;
    pugi::xml_node customEntry(const std::string& name) const;
    CustomValue customValue(pugi::xml_node entry, const std::string& name) const;
    // Throw FormatError (SaveFailed) unless `added` is what the property, or the custom
    // property, is read from now.
    void checkPutBack(Property property, std::vector<pugi::xml_node> added) const;
    void checkCustomPutBack(const std::string& name,
                            const std::vector<pugi::xml_node>& added) const;

    // What waits for putBackPending(): a property's elements, or a custom property's entry.
    struct Pending {
        std::optional<Property> property;
        std::string customName;
        std::vector<Placed> items;
    };

    xml::XmlPart xml_;
    std::vector<Pending> pending_;
};

}  // namespace engine::odf
