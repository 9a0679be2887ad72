// The custom properties of an OpenDocument file: its meta:user-defined entries, but for those
// that carry built-in properties.

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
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
    const std::string text = xml_.customTextOf(entry, name);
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
    // The entry with its place, so that putting it back after it was removed gives the part
    // back as it was. A type kept as stored compares by its form, which must not change when
    // the entries around it do, so it goes back last.
    read.raw = read.type == CustomType::Other ? xml_.stored(entry) : placedForm(xml_, {entry});
    return read;
}

CustomProperties MetaPart::customProperties(const std::string& partName) const {
    CustomProperties properties;
    for (pugi::xml_node n : elements(ns::kMeta, "user-defined")) {
        const std::string name = userDefinedName(n);
        if (builtInCarriedBy(name, false))
            continue;
        if (!properties.emplace(name, customValue(n, name)).second)
            fail(Error::Damaged,
                 engine::format(_("the part \"%s\" holds the custom property \"%s\" twice"),
                                partName.c_str(), printable(name).c_str()));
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
        fail(Error::SaveFailed,
             // TRANSLATORS: a custom property's name, then the built-in property that an entry
             // of that name holds in an OpenDocument file, twice ("Title").
             engine::format(_("\"%s\" holds the %s in an OpenDocument file; set it as the %s "
                              "property instead"),
                            printable(name).c_str(), propertyInWords(*builtIn),
                            propertyInWords(*builtIn)));
    const std::string shown = printable(name);
    checkStorable(name, shown.c_str(), _("the custom property name \"%s\" is not valid UTF-8 text"),
                  _("the custom property name \"%s\" contains the control character %s, which "
                    "an OpenDocument file cannot store"));
    checkStorable(value.text, shown.c_str(),
                  _("the custom property \"%s\" is not valid UTF-8 text"),
                  _("the custom property \"%s\" contains the control character %s, which an "
                    "OpenDocument file cannot store"));
}

void MetaPart::setCustom(const std::string& name, const CustomValue& value) {
    pugi::xml_node entry = customEntry(name);
    if (!value.raw.empty()) {
        // A value read from a file goes back as the entry it was read from: in place of the
        // entry of that name, or where it stood.
        std::vector<Placed> items = placedItems(value.raw);
        if (items.size() != 1)
            checkCustomPutBack(name, {});
        if (!entry) {
            ensureMeta();
            pending_.push_back({std::nullopt, name, std::move(items)});
            return;
        }
        checkCustomPutBack(name, xml_.addPrinted(entry.parent(), items.front().element, entry));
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

void MetaPart::checkCustomPutBack(const std::string& name,
                                  const std::vector<pugi::xml_node>& added) const {
    if (added.size() != 1 || !xml_.isElement(added.front(), ns::kMeta, "user-defined"))
        fail(Error::SaveFailed,
             engine::format(_("the custom property \"%s\" as stored before cannot be written "
                              "back"),
                            printable(name).c_str()));
}

void MetaPart::removeCustom(const std::string& name) {
    if (pugi::xml_node entry = customEntry(name))
        xml_.remove(entry, xml::XmlPart::WithSpace::Before);
}

}  // namespace engine::odf
