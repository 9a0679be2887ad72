// Parses arbitrary bytes as a core, an extended and a custom properties part; every part that
// parses must take new values and give them back after being written and parsed again.
#include <cstdint>
#include <cstdlib>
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
            std::string values[engine::kMainProperties.size()];
            for (engine::Property p : engine::kMainProperties) {
                if (PropertyPart::kindOf(p) != kind)
                    continue;
                // The input itself, as a value, where it is valid UTF-8.
                std::string value = part.get(p) + "_x0041_\r";
                try {
                    (void)engine::ooxml::escapeText(bytes);
                    value += bytes.substr(0, 64);
                } catch (const engine::FormatError&) {
                }
                part.set(p, value);
                values[static_cast<size_t>(p)] = value;
            }
            if (kind == PropertyPart::Kind::Core)
                part.setModified(std::chrono::system_clock::now());
            PropertyPart again(kind, part.serialize(), "fuzz");
            for (engine::Property p : engine::kMainProperties) {
                if (PropertyPart::kindOf(p) == kind &&
                    again.get(p) != values[static_cast<size_t>(p)])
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
