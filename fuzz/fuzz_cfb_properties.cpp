// Property-set parsing, editing and writing back.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cfb/property_set.h"
#include "engine/core/errors.h"

using engine::cfb::PropertySet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        PropertySet set = PropertySet::parse(std::vector<unsigned char>(data, data + size), "x");
        for (uint32_t id = 0; id < 20; ++id) {
            (void)set.text(engine::cfb::kSummaryFormat, id);
            (void)set.text(engine::cfb::kDocSummaryFormat, id);
        }
        const std::string value = size % 2 ? "plain" : "\xCE\xA9\xF0\x9F\x98\x80";
        set.setText(engine::cfb::kSummaryFormat, 2, value, "Title");
        set.setText(engine::cfb::kDocSummaryFormat, 15, value, "Company");
        set.setFiletime(engine::cfb::kSummaryFormat, 13, size);
        PropertySet back = PropertySet::parse(set.serialize(), "x");
        if (back.text(engine::cfb::kSummaryFormat, 2) != value ||
            back.text(engine::cfb::kDocSummaryFormat, 15) != value)
            abort();
    } catch (const engine::FormatError&) {
    }
    return 0;
}
