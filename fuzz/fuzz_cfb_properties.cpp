// Property-set parsing, editing and writing back, the custom properties' section included.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cfb/property_set.h"
#include "engine/cfb/user_defined.h"
#include "engine/core/errors.h"

using engine::cfb::PropertySet;

// Runs two independent checks on the same bytes; a FormatError only means the input was rejected,
// while any mismatch after a write calls abort so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        PropertySet set = PropertySet::parse(std::vector<unsigned char>(data, data + size), "x");
        // Reads ids 0 to 19 in both sections to exercise lookup, including ids that are absent;
        // the results are discarded.
        for (uint32_t id = 0; id < 20; ++id) {
            (void)set.text(engine::cfb::kSummaryFormat, id);
            (void)set.text(engine::cfb::kDocSummaryFormat, id);
        }
        // Odd sizes write plain ASCII, even sizes non-ASCII UTF-8, so both encodings reach the
        // writer.
        const std::string value = size % 2 ? "plain" : "\xCE\xA9\xF0\x9F\x98\x80";
        set.setText(engine::cfb::kSummaryFormat, 2, value, "Title");
        set.setText(engine::cfb::kDocSummaryFormat, 15, value, "Company");
        set.setFiletime(engine::cfb::kSummaryFormat, 13, size);
        // The serialized set must parse again and give back both texts unchanged.
        PropertySet back = PropertySet::parse(set.serialize(), "x");
        if (back.text(engine::cfb::kSummaryFormat, 2) != value ||
            back.text(engine::cfb::kDocSummaryFormat, 15) != value)
            abort();
    } catch (const engine::FormatError&) {
    }
    // The custom properties: the first removed, one changed to yes/no, a number added, and the
    // hyperlink base set; what is written reads back as applied.
    try {
        PropertySet set = PropertySet::parse(std::vector<unsigned char>(data, data + size), "x");
        const engine::cfb::UserDefined custom(set, "x");
        engine::StagedCustom staged;
        engine::CustomProperties expected = custom.properties();
        if (!expected.empty()) {
            // A null staged value marks a removal, and expected drops the same name so both maps
            // stay in step.
            staged[expected.begin()->first] = std::nullopt;
            expected.erase(expected.begin());
        }
        // Runs after the erase, so a set with one custom property only loses it; with two or more,
        // the last remaining one becomes yes/no.
        if (!expected.empty()) {
            const engine::CustomValue yes{engine::CustomType::YesNo, "yes", {}, {}};
            staged[expected.rbegin()->first] = yes;
            expected.rbegin()->second = yes;
        }
        const engine::CustomValue number{engine::CustomType::Number, "1500.5", {}, {}};
        staged["Fuzz"] = number;
        expected["Fuzz"] = number;
        // Removal entries are skipped, since check needs a value.
        for (const auto& [name, v] : staged)
            if (v)
                custom.check(name, *v, 1252);
        const std::string base = "https://example.com/\xC3\xA9";
        custom.apply(set, staged, engine::cfb::UserDefined::LinkBaseChange{base, {}}, 1252);
        const engine::cfb::UserDefined back(PropertySet::parse(set.serialize(), "x"), "x");
        if (back.properties() != expected || back.linkBase() != base)
            abort();
    } catch (const engine::FormatError&) {
    }
    return 0;
}
