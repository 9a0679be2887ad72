// Parses arbitrary bytes as a core, an extended and a custom properties part; every part that
// parses must take new values and give them back after being written and parsed again.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/ooxml/custom_part.h"
#include "engine/ooxml/property_part.h"

using engine::ooxml::PropertyPart;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto kind : {PropertyPart::Kind::Core, PropertyPart::Kind::Extended}) {
        try {
            PropertyPart part(kind, bytes, "fuzz");
            std::string values[engine::kEveryProperty.size()];
            std::string held[engine::kEveryProperty.size()];
            std::map<engine::Property, std::string> forms;
            for (engine::Property p : engine::kEveryProperty) {
                if (PropertyPart::kindOf(p) != kind)
                    continue;
                held[static_cast<size_t>(p)] = part.get(p);
                if (auto form = part.form(p))
                    forms[p] = *form;
                std::string value;
                switch (engine::propertyType(p)) {
                    case engine::PropertyType::Date:
                        value = "2026-12-24T09:30:00Z";
                        break;
                    case engine::PropertyType::Minutes:
                        value = "135";
                        break;
                    case engine::PropertyType::Text:
                        // The input itself, as a value, where it is valid UTF-8.
                        value = part.get(p) + "_x0041_\r";
                        try {
                            (void)engine::ooxml::escapeText(bytes);
                            value += bytes.substr(0, 64);
                        } catch (const engine::FormatError&) {
                        }
                }
                part.set(p, value);
                values[static_cast<size_t>(p)] = value;
            }
            PropertyPart again(kind, part.serialize(), "fuzz");
            for (engine::Property p : engine::kEveryProperty) {
                if (PropertyPart::kindOf(p) == kind &&
                    again.get(p) != values[static_cast<size_t>(p)])
                    std::abort();
            }
            // The forms put back give the values the part held.
            again.restore(forms);
            PropertyPart restored(kind, again.serialize(), "fuzz");
            for (const auto& [p, form] : forms) {
                if (restored.get(p) != held[static_cast<size_t>(p)])
                    std::abort();
            }
        } catch (const engine::FormatError&) {
        }
    }
    try {
        engine::ooxml::CustomPart part(bytes, "fuzz");
        // One property changed to a number, the first removed, a text added.
        const engine::CustomProperties& held = part.properties();
        if (!held.empty()) {
            const std::string first = held.begin()->first;
            part.set(held.rbegin()->first, {engine::CustomType::Number, "0.5", {}, {}});
            part.remove(first);
        }
        part.set("Fuzz \xC3\xA4", {engine::CustomType::Text, "a_x0041_\r<&>", {}, {}});
        engine::ooxml::CustomPart again(part.serialize(), "fuzz");
        if (again.properties() != part.properties())
            std::abort();
    } catch (const engine::FormatError&) {
    }
    return 0;
}
