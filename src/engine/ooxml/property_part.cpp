/*
 * Reads and edits a core or extended properties part in place through XmlPart. The constructor
 * checks that the root element is of the part's kind, then refuses parts whose values another
 * reader could take differently. fieldOf maps each Property to one child element of the root, and
 * get, has, set and remove all work on that element. Text values pass through the `_xHHHH_`
 * escaping, while dates and minutes are checked and normalised by parsePropertyValue. form()
 * records an element's place, stored bytes and following space, and restore() puts such forms back
 * in ascending order of place.
 */
#include "engine/ooxml/property_part.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine::ooxml {

using xml::isXmlChar;
using xml::localName;
using xml::prefixOf;
using xml::walkTree;
using xml::XmlPart;

namespace {

// The code point of an `_xHHHH_` escape starting at `pos`, if there is one.
std::optional<char32_t> escapeAt(std::string_view text, size_t pos) {
    // An escape is exactly seven characters: "_x", four hex digits and a closing "_". For example,
    // "_x000D_" yields 0x000D, and "_x00G1_" or "_x0041" (no closing underscore) yield nothing.
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
        return std::nullopt;
    char32_t value = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        int digit = hexDigitValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        // Four hex digits top out at 0xFFFF, so the value cannot overflow.
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

}  // namespace

std::string escapeText(std::string_view utf8, std::string_view what) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        // An underscore that starts "_xHHHH" is escaped whatever follows: the next character
        // may itself be written as an escape, whose "_" would complete this one.
        if (pos + 6 <= utf8.size() && utf8[pos] == '_' && utf8[pos + 1] == 'x' &&
            std::all_of(utf8.begin() + static_cast<ptrdiff_t>(pos + 2),
                        utf8.begin() + static_cast<ptrdiff_t>(pos + 6),
                        [](char c) { return hexDigitValue(c) >= 0; })) {
            // For example, the literal "_x0041_" is written as "_x005F_x0041_". unescapeText reads
            // that back as "_" followed by the plain text "x0041_", so it comes out as itself.
            out += "_x005F_";  // the underscore of a literal escape
            ++pos;
            continue;
        }
        auto c = decodeUtf8(utf8, pos);
        if (!c)
            fail(Error::SaveFailed,
                 engine::format(_("the %s is not valid UTF-8 text"), _(std::string(what).c_str())));
        // For example, U+0001 is not a character XML 1.0 can hold, so it is written as "_x0001_".
        if (isXmlChar(*c)) {
            appendUtf8(out, *c);
        } else {
            // Eight bytes hold the seven characters of "_xHHHH_" and the terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "_x%04X_", static_cast<unsigned>(*c));
            out += escaped;
        }
    }
    return out;
}

// Only text read from a part is passed here, so an escape is decoded only where escapeText could
// have produced it.
std::string unescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        auto c = escapeAt(text, pos);
        // A high surrogate escape followed by a low one forms one character. For example,
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600 and consumes 14
        // characters.
        if (c && *c >= 0xD800 && *c <= 0xDBFF) {
            auto low = escapeAt(text, pos + 7);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00));
                pos += 14;
                continue;
            }
        }
        // A surrogate escape without its partner cannot become UTF-8, so it is kept as literal
        // text, one byte at a time.
        if (c && !(*c >= 0xD800 && *c <= 0xDFFF)) {
            appendUtf8(out, *c);
            pos += 7;
        } else {
            // Anything that is not an escape is copied byte for byte.
            out += text[pos++];
        }
    }
    return out;
}

namespace {

bool isText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

// Only text and CDATA siblings are skipped, so comments and processing instructions count as
// places. For example, with children text, A, text, B, element B is at place 1.
size_t elementPlace(pugi::xml_node element) {
    size_t place = 0;
    for (pugi::xml_node n = element.previous_sibling(); n; n = n.previous_sibling())
        place += isText(n) ? 0 : 1;
    return place;
}

pugi::xml_node nodeForPlace(pugi::xml_node parent, size_t place) {
    // An element taken out went with the space after it, so it goes back right before the
    // node that followed that space.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        // Returns the child at non-text position `place`. A place past the last such child ends
        // the loop with a null node, which means the element is appended at the end.
        if (!isText(n) && place-- == 0)
            return n;
    }
    return {};
}

// Text made only of white space, or empty text, gives "".
std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

PropertyPart::PropertyPart(Kind kind, std::string_view bytes, const std::string& partName)
    : kind_(kind), xml_(bytes, partName) {
    const pugi::xml_node root = xml_.root();
    // An extended part may use either the Transitional or the Strict namespace, while a core part
    // has only one.
    bool fits = kind == Kind::Core ? xml_.isElement(root, ns::kCoreProperties, "coreProperties")
                                   : xml_.isElement(root, ns::kExtended, "Properties") ||
                                         xml_.isElement(root, ns::kExtendedStrict, "Properties");
    if (!fits)
        fail(Error::Damaged,
             engine::format(kind == Kind::Core
                                ? _("the part \"%s\" does not hold core properties")
                                : _("the part \"%s\" does not hold extended properties"),
                            partName.c_str()));
    // Runs after the root check, so a part of the wrong kind is reported as such before its
    // content is judged.
    if (kind == Kind::Core)
        refuseCoreExtensions(partName);
    refuseDoubledProperties(partName);
}

// The package format forbids markup compatibility and xml:lang in the core properties: a
// reader that applies either may pick another value than the one this program edits.
void PropertyPart::refuseCoreExtensions(const std::string& partName) const {
    std::optional<std::string> found;
    walkTree(xml_.document(), [&](pugi::xml_node n, size_t) {
        // Once one offence is found, the rest of the tree is skipped and the first offence is
        // reported.
        if (found || n.type() != pugi::node_element)
            return;
        if (xml_.namespaceOf(n) == ns::kMarkupCompatibility)
            found = engine::format(_("the markup compatibility element \"%s\""), n.name());
        for (auto a = n.first_attribute(); a && !found; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // Declaring the markup compatibility namespace is allowed; only elements or attributes
            // that use it are refused.
            if (name == "xmlns" || name.starts_with("xmlns:"))
                continue;
            if (name == "xml:lang")
                found = _("an xml:lang attribute");
            else if (name.find(':') != std::string_view::npos &&
                     xml_.attributeNamespace(n, name) == ns::kMarkupCompatibility)
                found = engine::format(_("the markup compatibility attribute \"%s\""),
                                       std::string(name).c_str());
        }
    });
    if (found)
        fail(Error::Damaged,
             engine::format(_("the part \"%s\" holds %s, which core properties may not have"),
                            partName.c_str(), found->c_str()));
}

// A property held twice is ambiguous: other readers may take either element.
void PropertyPart::refuseDoubledProperties(const std::string& partName) const {
    // Properties are keyed by namespace URI and local name. Two elements with different prefixes
    // bound to the same URI therefore still count as the same property.
    const std::string own = xml_.namespaceOf(xml_.root());
    std::set<std::pair<std::string, std::string_view>> seen;
    for (pugi::xml_node n : xml_.root().children()) {
        if (n.type() != pugi::node_element)
            continue;
        std::string uri = xml_.namespaceOf(n);
        // In an extended part, a property is any child in the root's own namespace; in a core
        // part, it is any child in one of the three core namespaces. Children in other namespaces
        // are never compared.
        const bool property =
            kind_ == Kind::Extended
                ? uri == own
                : uri == ns::kCoreProperties || uri == ns::kDublinCore || uri == ns::kDcTerms;
        if (property && !seen.emplace(std::move(uri), localName(n.name())).second)
            fail(Error::Damaged,
                 engine::format(_("the part \"%s\" holds the property \"%s\" twice"),
                                partName.c_str(), n.name()));
    }
}

PropertyPart PropertyPart::create(Kind kind, bool strict) {
    static constexpr std::string_view kDeclaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    std::string text(kDeclaration);
    if (kind == Kind::Core) {
        // Binds the prefixes that fieldOf prefers, so elements added later by set() can use the
        // prefixes declared here.
        text += std::string("<cp:coreProperties xmlns:cp=\"") + ns::kCoreProperties +
                "\" xmlns:dc=\"" + ns::kDublinCore + "\" xmlns:dcterms=\"" + ns::kDcTerms +
                "\" xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"" + ns::kXsi +
                "\"></cp:coreProperties>";
    } else {
        text += std::string("<Properties xmlns=\"") +
                (strict ? ns::kExtendedStrict : ns::kExtended) + "\"></Properties>";
    }
    // Uses the private constructor, which skips the content checks a part read from a file goes
    // through.
    return PropertyPart(kind, XmlPart(text, "new properties"));
}

PropertyPart::Kind PropertyPart::kindOf(Property property) {
    switch (property) {
        case Property::Manager:
        case Property::Company:
        case Property::Template:
        case Property::HyperlinkBase:
        case Property::EditingTime:
        case Property::Application:
            return Kind::Extended;
        // Any property not listed as extended is treated as core, so fieldOf's first switch must
        // name each of them.
        default:
            return Kind::Core;
    }
}

PropertyPart::Field PropertyPart::fieldOf(Property property) const {
    switch (property) {
        case Property::Title:
            return {ns::kDublinCore, "title", "dc"};
        case Property::Subject:
            return {ns::kDublinCore, "subject", "dc"};
        case Property::Author:
            return {ns::kDublinCore, "creator", "dc"};
        case Property::Keywords:
            return {ns::kCoreProperties, "keywords", "cp"};
        case Property::Comments:
            return {ns::kDublinCore, "description", "dc"};
        case Property::Category:
            return {ns::kCoreProperties, "category", "cp"};
        case Property::LastSavedBy:
            return {ns::kCoreProperties, "lastModifiedBy", "cp"};
        case Property::Revision:
            return {ns::kCoreProperties, "revision", "cp"};
        case Property::Created:
            return {ns::kDcTerms, "created", "dcterms"};
        case Property::Modified:
            return {ns::kDcTerms, "modified", "dcterms"};
        case Property::LastPrinted:
            return {ns::kCoreProperties, "lastPrinted", "cp"};
        case Property::Status:
            return {ns::kCoreProperties, "contentStatus", "cp"};
        case Property::Language:
            return {ns::kDublinCore, "language", "dc"};
        case Property::Identifier:
            return {ns::kDublinCore, "identifier", "dc"};
        case Property::Version:
            return {ns::kCoreProperties, "version", "cp"};
        // Only extended properties get past this point.
        default:
            break;
    }
    // Extended properties live in the part's own namespace, Transitional or Strict.
    const char* uri =
        xml_.namespaceOf(xml_.root()) == ns::kExtended ? ns::kExtended : ns::kExtendedStrict;
    switch (property) {
        case Property::Manager:
            return {uri, "Manager", nullptr};
        case Property::Company:
            return {uri, "Company", nullptr};
        case Property::Template:
            return {uri, "Template", nullptr};
        case Property::HyperlinkBase:
            return {uri, "HyperlinkBase", nullptr};
        case Property::EditingTime:
            // The editing time is stored under the element name TotalTime.
            return {uri, "TotalTime", nullptr};
        default:
            // Application, and any other property that reaches this point, maps to Application.
            return {uri, "Application", nullptr};
    }
}

std::string PropertyPart::get(Property property) const {
    Field field = fieldOf(property);
    const std::string text =
        xml_.textOf(xml_.child(field.uri, field.local), propertyName(property));
    // Text is unescaped as stored, while dates and minutes are first stripped of surrounding white
    // space and then put into their one spelling. A value that does not parse reads as "".
    if (propertyType(property) == PropertyType::Text)
        return unescapeText(text);
    return parsePropertyValue(property, trimmed(text)).value_or("");
}

bool PropertyPart::has(Property property) const {
    Field field = fieldOf(property);
    return static_cast<bool>(xml_.child(field.uri, field.local));
}

void PropertyPart::remove(Property property) {
    Field field = fieldOf(property);
    if (pugi::xml_node node = xml_.child(field.uri, field.local))
        xml_.remove(node, xml::XmlPart::WithSpace::After);
}

void PropertyPart::set(Property property, const std::string& value) {
    const PropertyType type = propertyType(property);
    // The value must already be in its one spelling: parsing it must give back the same string, so
    // any input that would be reformatted is refused.
    if (type != PropertyType::Text && parsePropertyValue(property, value) != value)
        fail(Error::SaveFailed,
             engine::format(type == PropertyType::Date
                                ? _("the %s \"%s\" is not a date such as 2026-12-24T09:30:00Z")
                                : _("the %s \"%s\" is not a whole number of minutes"),
                            propertyInWords(property), printable(value).c_str()));
    Field field = fieldOf(property);
    pugi::xml_node node = xml_.ensureChild(field.uri, field.local, field.prefix);
    xml_.setText(node,
                 type == PropertyType::Text ? escapeText(value, propertyName(property)) : value);
    // Only Created and Modified get an xsi:type attribute.
    if (property != Property::Created && property != Property::Modified)
        return;
    // The two dates of the document's own history are typed W3CDTF, through whatever prefix
    // their namespace has; the date it was printed is a plain date.
    const std::string ownPrefix = prefixOf(node.name());
    const std::string w3cdtf = ownPrefix.empty() ? "W3CDTF" : ownPrefix + ":W3CDTF";
    // An existing xsi:type attribute is rewritten under the name it already has. Otherwise a
    // prefix bound to the XSI namespace, or "xsi" declared for it, is used. For example,
    // "dcterms:created" gets "dcterms:W3CDTF".
    if (pugi::xml_attribute a = xml_.attribute(node, ns::kXsi, "type")) {
        xml_.setAttribute(node, a.name(), w3cdtf);
        return;
    }
    xml_.setAttribute(node, xml_.attributePrefix(node, ns::kXsi, "xsi") + ":type", w3cdtf);
}

std::optional<std::string> PropertyPart::form(Property property) const {
    Field field = fieldOf(property);
    pugi::xml_node node = xml_.child(field.uri, field.local);
    if (!node)
        return std::nullopt;
    // The form is the place, a newline, the element's stored bytes, then the space after it, for
    // example "3\n<dc:title>A</dc:title>\n  ".
    return std::to_string(elementPlace(node)) + '\n' + xml_.stored(node) + xml_.spaceAfter(node);
}

void PropertyPart::restore(const std::map<Property, std::string>& forms) {
    // In the order of their places, each element goes back where it was, so the part comes
    // back as it was.
    std::vector<std::tuple<size_t, Property, std::string_view>> byPlace;
    for (const auto& [property, form] : forms) {
        const size_t newline = form.find('\n');
        size_t place = 0;
        const char* end = form.data() + std::min(newline, form.size());
        // A form with no newline, an empty number or other characters before the newline gets
        // place npos. It sorts last and is refused below.
        if (newline == std::string::npos || std::from_chars(form.data(), end, place).ptr != end ||
            newline == 0)
            place = std::string::npos;  // refused below: no element parses from it
        byPlace.emplace_back(place, property, std::string_view(form).substr(newline + 1));
    }
    // Tuples sort by place first, so lower places are filled before the higher places that count
    // them.
    std::ranges::sort(byPlace);
    for (const auto& [place, property, printed] : byPlace) {
        const Field field = fieldOf(property);
        // The current element goes with its following space, matching the space that form() kept
        // with the stored element.
        if (const pugi::xml_node now = xml_.child(field.uri, field.local))
            xml_.remove(now, xml::XmlPart::WithSpace::After);
        const auto added =
            place == std::string::npos
                ? std::vector<pugi::xml_node>{}
                : xml_.addPrinted(xml_.root(), printed, nodeForPlace(xml_.root(), place));
        // The form must print exactly one element, of this property's name, so a form of another
        // property or a multi-node string is refused.
        if (added.size() != 1 || !xml_.isElement(added.front(), field.uri, field.local))
            fail(Error::SaveFailed,
                 engine::format(_("the %s to put back is not one this file held"),
                                propertyInWords(property)));
    }
}

}  // namespace engine::ooxml
