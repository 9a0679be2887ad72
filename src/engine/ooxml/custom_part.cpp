/*
 * Reads a custom properties part into a map of values by name and edits the XML in place as values
 * are set or removed, keeping properties_ in step with the elements. A property's first child
 * element is its typed value: valueOf maps the variant types it edits to Text, Number, Date or
 * YesNo and keeps anything else as Other, and every value read carries the stored bytes of its
 * whole element. set writes such stored bytes back as they were and builds a new typed element for
 * a value without them. create goes through read as the constructor does, so both start from a
 * checked root.
 */
#include "engine/ooxml/custom_part.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/ooxml/property_part.h"

namespace engine::ooxml {

using xml::localName;
using xml::XmlPart;

namespace {

// The format id every property of the part carries.
constexpr const char* kFormatId = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

// Only direct text and CDATA children count; text inside nested elements is left out.
std::string textOf(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node n : element.children())
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += n.value();
    return text;
}

// A missing or non-numeric pid reads as 0.
long pidOf(pugi::xml_node property) {
    return std::strtol(property.attribute("pid").value(), nullptr, 10);
}

bool isOneOf(std::string_view local, std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, local) != names.end();
}

}  // namespace

CustomPart::CustomPart(std::string_view bytes, const std::string& partName)
    : xml_(bytes, partName) {
    read(partName);
}

CustomPart CustomPart::create(bool strict) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    text += std::string("<Properties xmlns=\"") + (strict ? ns::kCustomStrict : ns::kCustom) +
            "\" xmlns:vt=\"" + (strict ? ns::kVariantTypesStrict : ns::kVariantTypes) +
            "\"></Properties>";
    CustomPart part{XmlPart(text, "new custom properties")};
    part.read("new custom properties");
    return part;
}

// Only root children named property in the root's own namespace are read; one without a name
// attribute is read under the empty name, and a second of a name already read fails.
void CustomPart::read(const std::string& partName) {
    const pugi::xml_node root = xml_.root();
    if (!xml_.isElement(root, ns::kCustom, "Properties") &&
        !xml_.isElement(root, ns::kCustomStrict, "Properties"))
        fail(Error::Damaged, engine::format(_("the part \"%s\" does not hold custom properties"),
                                            partName.c_str()));
    const std::string own = xml_.namespaceOf(root);
    for (pugi::xml_node n : root.children()) {
        if (!xml_.isElement(n, own, "property"))
            continue;
        const std::string name = n.attribute("name").value();
        if (!properties_.emplace(name, valueOf(n)).second)
            fail(Error::Damaged,
                 engine::format(_("the part \"%s\" holds the custom property \"%s\" twice"),
                                partName.c_str(), printable(name).c_str()));
    }
}

// A Strict root takes the Strict variant types namespace, any other root the transitional one.
const char* CustomPart::variantTypes() const {
    return xml_.namespaceOf(xml_.root()) == ns::kCustomStrict ? ns::kVariantTypesStrict
                                                              : ns::kVariantTypes;
}

// Only the first child element is looked at; with none the value is Other, typed "vt:empty", with
// empty text. A value in another namespace, a linked property and text that does not parse as its
// type all come back as Other.
CustomValue CustomPart::valueOf(pugi::xml_node property) const {
    pugi::xml_node typed;
    for (pugi::xml_node c : property.children())
        if (c.type() == pugi::node_element && !typed)
            typed = c;
    const std::string_view local = typed ? localName(typed.name()) : std::string_view("empty");
    const std::string text = typed ? textOf(typed) : std::string();
    CustomValue other{CustomType::Other, text, "vt:" + std::string(local), xml_.stored(property)};
    if (!typed || xml_.namespaceOf(typed) != variantTypes())
        return other;
    if (property.attribute("linkTarget")) {
        other.storedType = "linked to content";
        return other;
    }
    std::optional<CustomValue> value;
    if (isOneOf(local, {"lpwstr", "lpstr", "bstr"}))
        value = CustomValue{CustomType::Text, unescapeText(text), {}, {}};
    else if (isOneOf(local, {"i1", "i2", "i4", "int", "ui1", "ui2", "ui4", "uint", "r4", "r8"}))
        value = parseCustomValue(CustomType::Number, trimmed(text));
    else if (local == "filetime")
        value = parseCustomValue(CustomType::Date, trimmed(text));
    else if (local == "bool")
        value = parseCustomValue(CustomType::YesNo, trimmed(text));
    if (!value)
        return other;
    // A value that parsed still carries its stored element, so set can write it back unchanged.
    value->raw = std::move(other.raw);
    return *value;
}

pugi::xml_node CustomPart::find(const std::string& name) const {
    const std::string own = xml_.namespaceOf(xml_.root());
    for (pugi::xml_node n : xml_.root().children())
        if (xml_.isElement(n, own, "property") && sameCustomName(n.attribute("name").value(), name))
            return n;
    return {};
}

pugi::xml_node CustomPart::addProperty(const std::string& name) {
    pugi::xml_node root = xml_.root();
    // New ids go above every one in use, and never below 2, the first a property may have.
    long highest = 1;
    // Example: pids 2 and 5 give a new pid 6; with no property at all the first is 2.
    for (pugi::xml_node n : root.children())
        highest = std::max(highest, pidOf(n));
    // The element takes the root's prefix: "cp:Properties" gives "cp:property", and a root without
    // a colon gives "property", since npos + 1 is 0.
    const std::string rootName = root.name();
    pugi::xml_node property =
        xml_.addElement(root, rootName.substr(0, rootName.find(':') + 1) + "property");
    xml_.setAttribute(property, "fmtid", kFormatId);
    xml_.setAttribute(property, "pid", std::to_string(highest + 1));
    xml_.setAttribute(property, "name", name);
    return property;
}

void CustomPart::set(const std::string& name, const CustomValue& value) {
    pugi::xml_node property = find(name);
    if (!value.raw.empty()) {
        // A value read from a file goes back as the element it was read from: in its own
        // place, or where its id puts it among the others, as the file had it.
        std::vector<pugi::xml_node> added = xml_.addPrinted(xml_.root(), value.raw, property);
        // Without an old element to replace, the added one moves before the first element whose
        // pid is higher than its own, skipping itself and non-elements. Example: pids 2, 3 and 7
        // and a restored 5 put it before 7; with no higher pid it stays where addPrinted put it.
        if (!property && added.size() == 1) {
            const long pid = pidOf(added.front());
            pugi::xml_node next = xml_.root().first_child();
            while (next && (next == added.front() || next.type() != pugi::node_element ||
                            pidOf(next) <= pid))
                next = next.next_sibling();
            if (next) {
                xml_.remove(added.front());
                added = xml_.addPrinted(xml_.root(), value.raw, next);
            }
        }
        // The stored bytes must print as exactly one property element in the root's namespace, or
        // the save fails.
        if (added.size() != 1 ||
            !xml_.isElement(added.front(), xml_.namespaceOf(xml_.root()), "property"))
            fail(Error::SaveFailed,
                 engine::format(_("the custom property \"%s\" as stored before cannot be "
                                  "written back"),
                                printable(name).c_str()));
        // The old element goes only once the new one is in, so the new one can be placed before
        // it.
        if (property)
            xml_.remove(property);
        properties_[name] = value;
        return;
    }
    std::string local, text;
    switch (value.type) {
        case CustomType::Text:
            local = "lpwstr";
            if (!isUtf8(value.text))
                fail(Error::SaveFailed,
                     engine::format(_("the custom property \"%s\" is not valid UTF-8 text"),
                                    printable(name).c_str()));
            text = escapeText(value.text);
            break;
        case CustomType::Number: {
            double number = 0;
            std::from_chars(value.text.data(), value.text.data() + value.text.size(), number);
            // Whole numbers in the 32-bit signed range go out as i4 in integer spelling, anything
            // else as r8 with the text as given. Example: "42.0" gives i4 "42"; "3.5" and
            // "3000000000" give r8.
            const bool whole = number == static_cast<double>(static_cast<long long>(number)) &&
                               number >= -2147483648.0 && number <= 2147483647.0;
            local = whole ? "i4" : "r8";
            text = whole ? std::to_string(static_cast<long long>(number)) : value.text;
            break;
        }
        case CustomType::Date:
            local = "filetime";
            text = value.text;
            break;
        case CustomType::YesNo:
            local = "bool";
            // Any text but "yes" is written as false.
            text = value.text == "yes" ? "true" : "false";
            break;
        case CustomType::Other:
            break;
    }
    if (!property) {
        property = addProperty(name);
    } else {
        // The property keeps its place and id; its value and a link to content go (the
        // element, emptied, is written anew).
        xml_.setText(property, "");
        property.remove_attribute("linkTarget");
    }
    // A prefix already bound to the variant types namespace is reused; when none is bound, or the
    // binding has no prefix, "vt" is declared on the new element itself.
    const auto bound = xml_.prefixBoundTo(property, variantTypes());
    const std::string prefix = bound && !bound->empty() ? *bound : "vt";
    pugi::xml_node typed = xml_.addElement(property, prefix + ":" + local);
    if (!bound || bound->empty())
        xml_.declare(typed, prefix, variantTypes());
    xml_.setText(typed, text);
    properties_[name] = value;
}

void CustomPart::remove(const std::string& name) {
    if (pugi::xml_node property = find(name))
        xml_.remove(property);
    // The map entry goes even when no element of that name was found.
    properties_.erase(name);
}

}  // namespace engine::ooxml
