// Text on its way to a terminal or a table: what the user sees must tell the value apart from
// anything else, and a table written to a file must carry the value exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "engine/core/json_text.h"
#include "engine/core/text.h"

using engine::Backslash;
using engine::CsvOutput;

namespace {

TEST(Printable, EscapesControlsAndOnlyValuesEscapeTheBackslash) {
    struct Case {
        std::string text, message, value;
    };
    const Case cases[] = {
        {"plain ✓", "plain ✓", "plain ✓"},
        {"a\x1B]0;x\x07", "a\\x1B]0;x\\x07", "a\\x1B]0;x\\x07"},
        {"typed \\x1B", "typed \\x1B", "typed \\\\x1B"},
        {"C1 \xC2\x85 and bad \xFF", "C1 \\u0085 and bad \\xFF", "C1 \\u0085 and bad \\xFF"},
        {"a\\b", "a\\b", "a\\\\b"},
        // RLO, LRI, PDI, RLM, ALM: each would show the text around it reordered.
        {"evil\u202Egnp.ppt", "evil\\u202Egnp.ppt", "evil\\u202Egnp.ppt"},
        {"\u2066x\u2069\u200F\u061C", "\\u2066x\\u2069\\u200F\\u061C",
         "\\u2066x\\u2069\\u200F\\u061C"},
        {"joiner \u200D kept", "joiner \u200D kept", "joiner \u200D kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::printable(c.text), c.message);
        EXPECT_EQ(engine::printable(c.text, Backslash::Escaped), c.value);
    }
    // A real ESC and the same four characters typed never look alike.
    EXPECT_NE(engine::printable("\x1B", Backslash::Escaped),
              engine::printable("\\x1B", Backslash::Escaped));
}

TEST(CsvField, QuotesAsRfc4180AndEscapesControlsOnlyForATerminal) {
    struct Case {
        std::string text, exact, terminal;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\"", "two\\x0D\\x0Alines"},
        {"\x1B[31mred\x07", "\x1B[31mred\x07", "\\x1B[31mred\\x07"},
        {"C1 \xC2\x9B", "C1 \xC2\x9B", "C1 \\u009B"},
        {"bidi \u202E", "bidi \u202E", "bidi \\u202E"},
        {"back\\slash", "back\\slash", "back\\\\slash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::csvField(c.text, CsvOutput::Exact), c.exact);
        EXPECT_EQ(engine::csvField(c.text, CsvOutput::Terminal), c.terminal);
    }
}

TEST(CsvField, RefusesNulWhereverItGoes) {
    for (CsvOutput output : {CsvOutput::Exact, CsvOutput::Terminal}) {
        try {
            engine::csvField(std::string("a\0b", 3), output, "Title");
            ADD_FAILURE() << "a NUL was written";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "the Title holds a NUL character, which a CSV table cannot carry");
        }
    }
}

// JSON output carries every text, but shows no terminal a C1 control or a bidirectional
// control raw: they are escaped, and a JSON reader reads them back as they were.
TEST(DumpJson, EscapesC1AndBidirectionalControls) {
    const std::string text =
        "a\xC2\x9B"
        "31m\xC2\x9D\u202E\u2067\u200E ✓ \x1B";
    const nlohmann::ordered_json value = {{"Title", text}, {"k\u202Ey", 1}};
    const std::string dumped = engine::dumpJson(value, -1);
    EXPECT_EQ(dumped,
              "{\"Title\":\"a\\u009b31m\\u009d\\u202e\\u2067\\u200e ✓ \\u001b\","
              "\"k\\u202ey\":1}");
    EXPECT_EQ(nlohmann::ordered_json::parse(dumped), value);
}

}  // namespace
