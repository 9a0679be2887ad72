// Parses arbitrary bytes as a core and an extended properties part; every part that parses
// must take new values and give them back after being written and parsed again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/ooxml/property_part.h"

using engine::ooxml::PropertyPart;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto kind : {PropertyPart::Kind::Core, PropertyPart::Kind::Extended}) {
        try {
            PropertyPart part(kind, bytes, "fuzz");
            std::string values[engine::kAllProperties.size()];
            for (engine::Property p : engine::kAllProperties) {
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
            for (engine::Property p : engine::kAllProperties) {
                if (PropertyPart::kindOf(p) == kind &&
                    again.get(p) != values[static_cast<size_t>(p)])
                    std::abort();
            }
        } catch (const engine::FormatError&) {
        }
    }
    return 0;
}
