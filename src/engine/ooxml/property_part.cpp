#include "engine/ooxml/property_part.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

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
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
        return std::nullopt;
    char32_t value = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        int digit = hexDigitValue(text[i]);
        if (digit < 0)
            return std::nullopt;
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
            out += "_x005F_";  // the underscore of a literal escape
            ++pos;
            continue;
        }
        auto c = decodeUtf8(utf8, pos);
        if (!c)
            fail(Error::SaveFailed,
                 engine::format(_("the %s is not valid UTF-8 text"), _(std::string(what).c_str())));
        if (isXmlChar(*c)) {
            appendUtf8(out, *c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "_x%04X_", static_cast<unsigned>(*c));
            out += escaped;
        }
    }
    return out;
}

std::string unescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        auto c = escapeAt(text, pos);
        if (c && *c >= 0xD800 && *c <= 0xDBFF) {
            auto low = escapeAt(text, pos + 7);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((*c - 0xD800) << 10) + (*low - 0xDC00));
                pos += 14;
                continue;
            }
        }
        if (c && !(*c >= 0xD800 && *c <= 0xDFFF)) {
            appendUtf8(out, *c);
            pos += 7;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

PropertyPart::PropertyPart(Kind kind, std::string_view bytes, const std::string& partName)
    : kind_(kind), xml_(bytes, partName) {
    const pugi::xml_node root = xml_.root();
    bool fits = kind == Kind::Core ? xml_.isElement(root, ns::kCoreProperties, "coreProperties")
                                   : xml_.isElement(root, ns::kExtended, "Properties") ||
                                         xml_.isElement(root, ns::kExtendedStrict, "Properties");
    if (!fits)
        fail(Error::Damaged,
             engine::format(kind == Kind::Core
                                ? _("the part \"%s\" does not hold core properties")
                                : _("the part \"%s\" does not hold extended properties"),
                            partName.c_str()));
    if (kind == Kind::Core)
        refuseCoreExtensions(partName);
    refuseDoubledProperties(partName);
}

// The package format forbids markup compatibility and xml:lang in the core properties: a
// reader that applies either may pick another value than the one this program edits.
void PropertyPart::refuseCoreExtensions(const std::string& partName) const {
    std::optional<std::string> found;
    walkTree(xml_.document(), [&](pugi::xml_node n, size_t) {
        if (found || n.type() != pugi::node_element)
            return;
        if (xml_.namespaceOf(n) == ns::kMarkupCompatibility)
            found = engine::format(_("the markup compatibility element \"%s\""), n.name());
        for (auto a = n.first_attribute(); a && !found; a = a.next_attribute()) {
            const std::string_view name = a.name();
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
    const std::string own = xml_.namespaceOf(xml_.root());
    std::set<std::pair<std::string, std::string_view>> seen;
    for (pugi::xml_node n : xml_.root().children()) {
        if (n.type() != pugi::node_element)
            continue;
        std::string uri = xml_.namespaceOf(n);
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
        text += std::string("<cp:coreProperties xmlns:cp=\"") + ns::kCoreProperties +
                "\" xmlns:dc=\"" + ns::kDublinCore + "\" xmlns:dcterms=\"" + ns::kDcTerms +
                "\" xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"" + ns::kXsi +
                "\"></cp:coreProperties>";
    } else {
        text += std::string("<Properties xmlns=\"") +
                (strict ? ns::kExtendedStrict : ns::kExtended) + "\"></Properties>";
    }
    return PropertyPart(kind, XmlPart(text, "new properties"));
}

PropertyPart::Kind PropertyPart::kindOf(Property property) {
    return property == Property::Manager || property == Property::Company ? Kind::Extended
                                                                          : Kind::Core;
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
        default:
            break;
    }
    // Extended properties live in the part's own namespace, Transitional or Strict.
    const char* uri =
        xml_.namespaceOf(xml_.root()) == ns::kExtended ? ns::kExtended : ns::kExtendedStrict;
    return {uri, property == Property::Manager ? "Manager" : "Company", nullptr};
}

std::string PropertyPart::get(Property property) const {
    Field field = fieldOf(property);
    return unescapeText(xml_.textOf(xml_.child(field.uri, field.local), propertyName(property)));
}

bool PropertyPart::has(Property property) const {
    Field field = fieldOf(property);
    return static_cast<bool>(xml_.child(field.uri, field.local));
}

void PropertyPart::remove(Property property) {
    Field field = fieldOf(property);
    if (pugi::xml_node node = xml_.child(field.uri, field.local))
        xml_.remove(node);
}

void PropertyPart::set(Property property, const std::string& value) {
    Field field = fieldOf(property);
    const std::string text = escapeText(value, propertyName(property));
    xml_.setText(xml_.ensureChild(field.uri, field.local, field.prefix), text);
}

void PropertyPart::setModified(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    pugi::xml_node node = xml_.ensureChild(ns::kDcTerms, "modified", "dcterms");
    xml_.setText(node, stamp);

    // xsi:type names the W3CDTF type through whatever prefix this element's namespace has.
    const std::string ownPrefix = prefixOf(node.name());
    const std::string type = ownPrefix.empty() ? "W3CDTF" : ownPrefix + ":W3CDTF";
    if (pugi::xml_attribute a = xml_.attribute(node, ns::kXsi, "type")) {
        xml_.setAttribute(node, a.name(), type);
        return;
    }
    xml_.setAttribute(node, xml_.attributePrefix(node, ns::kXsi, "xsi") + ":type", type);
}

}  // namespace engine::ooxml
