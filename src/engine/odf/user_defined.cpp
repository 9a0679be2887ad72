// The custom properties of an OpenDocument file: its meta:user-defined entries, but for those
// that carry the built-in properties.

#include <sstream>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/odf/meta_part.h"

namespace engine::odf {

using xml::localName;

namespace {

std::string outerXml(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string MetaPart::userDefinedName(pugi::xml_node entry) const {
    for (pugi::xml_attribute a : entry.attributes())
        if (localName(a.name()) == "name" && xml_.namespaceOf(entry, a.name()) == ns::kMeta)
            return a.value();
    return {};
}

CustomValue MetaPart::customValue(pugi::xml_node entry) const {
    std::string type = "string";
    for (pugi::xml_attribute a : entry.attributes())
        if (localName(a.name()) == "value-type" && xml_.namespaceOf(entry, a.name()) == ns::kMeta)
            type = a.value();
    const std::string text = textOf(entry);
    std::optional<CustomValue> value;
    if (type == "string")
        value = CustomValue{CustomType::Text, text, {}, {}};
    else if (type == "float")
        value = parseCustomValue(CustomType::Number, trimmed(text));
    else if (type == "date")
        value = parseCustomValue(CustomType::Date, trimmed(text));
    else if (type == "boolean")
        value = parseCustomValue(CustomType::YesNo, trimmed(text));
    return value.value_or(CustomValue{CustomType::Other, text, type, outerXml(entry)});
}

CustomProperties MetaPart::customProperties(const std::string& partName) const {
    CustomProperties properties;
    for (pugi::xml_node n : elements(ns::kMeta, "user-defined")) {
        const std::string name = userDefinedName(n);
        if (builtInCarriedBy(name, false))
            continue;
        if (!properties.emplace(name, customValue(n)).second)
            fail(Error::Damaged, "the part \"" + partName + "\" holds the custom property \"" +
                                     printable(name) + "\" twice");
    }
    return properties;
}

pugi::xml_node MetaPart::customEntry(const std::string& name) const {
    for (pugi::xml_node n : elements(ns::kMeta, "user-defined")) {
        const std::string held = userDefinedName(n);
        if (sameCustomName(held, name) && !builtInCarriedBy(held, false))
            return n;
    }
    return {};
}

void MetaPart::checkCustom(const std::string& name, const CustomValue& value) {
    if (const auto builtIn = builtInCarriedBy(name, true))
        fail(Error::SaveFailed, "\"" + printable(name) + "\" holds the " +
                                    std::string(propertyName(*builtIn)) +
                                    " in an OpenDocument file; set it as the " +
                                    std::string(propertyName(*builtIn)) + " property instead");
    checkStorable("custom property name \"" + printable(name) + "\"", name);
    checkStorable("custom property \"" + printable(name) + "\"", value.text);
}

void MetaPart::setCustom(const std::string& name, const CustomValue& value) {
    pugi::xml_node entry = customEntry(name);
    if (value.type == CustomType::Other) {
        // A kept value goes back as the entry it was read from.
        pugi::xml_document kept;
        if (!kept.load_buffer(value.raw.data(), value.raw.size(), pugi::parse_default,
                              pugi::encoding_utf8) ||
            !kept.first_child())
            fail(Error::SaveFailed, "the kept value of the custom property \"" + printable(name) +
                                        "\" cannot be written back");
        pugi::xml_node parent = entry ? entry.parent() : ensureMeta();
        if (entry) {
            parent.insert_copy_before(kept.first_child(), entry);
            parent.remove_child(entry);
        } else {
            parent.append_copy(kept.first_child());
        }
        return;
    }
    const bool added = !entry;
    if (added)
        entry = addElement(ns::kMeta, "user-defined", "meta");
    // An attribute without a prefix would be in no namespace at all.
    auto prefix = xml_.prefixBoundTo(entry, ns::kMeta);
    if (!prefix || prefix->empty()) {
        prefix = "meta";
        xml_.declare(entry, *prefix, ns::kMeta);
    }
    if (added)
        entry.append_attribute((*prefix + ":name").c_str()).set_value(name.c_str());
    static constexpr const char* kTypes[] = {"string", "float", "date", "boolean"};
    const char* type = kTypes[static_cast<int>(value.type)];
    pugi::xml_attribute typeAttribute;
    for (pugi::xml_attribute a : entry.attributes())
        if (localName(a.name()) == "value-type" && xml_.namespaceOf(entry, a.name()) == ns::kMeta)
            typeAttribute = a;
    if (!typeAttribute)
        typeAttribute = entry.append_attribute((*prefix + ":value-type").c_str());
    typeAttribute.set_value(type);
    xml_.setText(entry, value.type == CustomType::YesNo ? (value.text == "yes" ? "true" : "false")
                                                        : value.text);
}

void MetaPart::removeCustom(const std::string& name) {
    if (pugi::xml_node entry = customEntry(name))
        entry.parent().remove_child(entry);
}

}  // namespace engine::odf
