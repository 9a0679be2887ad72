// The custom properties of an OpenDocument file: its meta:user-defined entries, but for those
// that carry the built-in properties.

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/odf/meta_part.h"

namespace engine::odf {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string MetaPart::userDefinedName(pugi::xml_node entry) const {
    return xml_.attribute(entry, ns::kMeta, "name").value();
}

CustomValue MetaPart::customValue(pugi::xml_node entry, const std::string& name) const {
    const pugi::xml_attribute typed = xml_.attribute(entry, ns::kMeta, "value-type");
    const std::string type = typed ? typed.value() : "string";
    const std::string text = xml_.textOf(entry, "custom property \"" + printable(name) + "\"");
    std::optional<CustomValue> value;
    if (type == "string")
        value = CustomValue{CustomType::Text, text, {}, {}};
    else if (type == "float")
        value = parseCustomValue(CustomType::Number, trimmed(text));
    else if (type == "date")
        value = parseCustomValue(CustomType::Date, trimmed(text));
    else if (type == "boolean")
        value = parseCustomValue(CustomType::YesNo, trimmed(text));
    CustomValue read = value.value_or(CustomValue{CustomType::Other, text, type, {}});
    read.raw = xml_.stored(entry);
    return read;
}

CustomProperties MetaPart::customProperties(const std::string& partName) const {
    CustomProperties properties;
    for (pugi::xml_node n : elements(ns::kMeta, "user-defined")) {
        const std::string name = userDefinedName(n);
        if (builtInCarriedBy(name, false))
            continue;
        if (!properties.emplace(name, customValue(n, name)).second)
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
    if (!value.raw.empty()) {
        // A value read from a file goes back as the entry it was read from.
        pugi::xml_node parent = entry ? entry.parent() : ensureMeta();
        const std::vector<pugi::xml_node> added = xml_.addPrinted(parent, value.raw, entry);
        if (added.size() != 1 || !xml_.isElement(added.front(), ns::kMeta, "user-defined"))
            fail(Error::SaveFailed, "the custom property \"" + printable(name) +
                                        "\" as stored before cannot be written back");
        if (entry)
            xml_.remove(entry);
        return;
    }
    const bool added = !entry;
    if (added)
        entry = addElement(ns::kMeta, "user-defined", "meta");
    // An attribute without a prefix would be in no namespace at all.
    const std::string prefix = xml_.attributePrefix(entry, ns::kMeta, "meta");
    if (added)
        xml_.setAttribute(entry, prefix + ":name", name);
    static constexpr const char* kTypes[] = {"string", "float", "date", "boolean"};
    const pugi::xml_attribute typed = xml_.attribute(entry, ns::kMeta, "value-type");
    xml_.setAttribute(entry, typed ? std::string(typed.name()) : prefix + ":value-type",
                      kTypes[static_cast<int>(value.type)]);
    xml_.setText(entry, value.type == CustomType::YesNo ? (value.text == "yes" ? "true" : "false")
                                                        : value.text);
}

void MetaPart::removeCustom(const std::string& name) {
    if (pugi::xml_node entry = customEntry(name))
        xml_.remove(entry);
}

}  // namespace engine::odf
