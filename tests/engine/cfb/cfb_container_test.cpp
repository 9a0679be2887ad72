#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cfb/compound_file.h"
#include "engine/cfb/property_set.h"
#include "engine/core/errors.h"

using engine::cfb::compareNames;

// The directory's name order: length first, then code units upper-cased as Unicode does.
TEST(CfbContainer, NameOrder) {
    struct Case {
        std::u16string a, b;
        int expected;
    };
    const Case cases[] = {
        {u"Zz", u"aaa", -1},
        {u"abc", u"ABC", 0},
        {u"\x05SummaryInformation", u"PowerPoint Document", -1},
        {u"éa", u"Éa", 0},
        {u"B", u"a", 1},
        // Unicode's simple upper case, beyond Latin-1.
        {u"σχήμα", u"ΣΧΉΜΑ", 0},
        {u"данные", u"ДАННЫЕ", 0},
        {u"ÿ", u"Ÿ", 0},
        {u"ᾳ", u"ᾼ", 0},
        // "ß" has no one-character upper case, so it stays below "ẞ".
        {u"ß", u"ẞ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareNames(c.a, c.b), c.expected);
}

namespace {

using Bytes = std::vector<unsigned char>;

void add32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A SummaryInformation stream with one section holding `properties` (id, stored bytes).
Bytes summaryStream(const std::vector<std::pair<uint32_t, Bytes>>& properties) {
    Bytes section;
    uint32_t offset = 8 + 8 * static_cast<uint32_t>(properties.size());
    Bytes table, values;
    for (const auto& [id, bytes] : properties) {
        add32(table, id);
        add32(table, offset + static_cast<uint32_t>(values.size()));
        values.insert(values.end(), bytes.begin(), bytes.end());
    }
    add32(section, offset + static_cast<uint32_t>(values.size()));
    add32(section, static_cast<uint32_t>(properties.size()));
    section.insert(section.end(), table.begin(), table.end());
    section.insert(section.end(), values.begin(), values.end());
    Bytes stream(24, 0);
    stream[0] = 0xFE;
    stream[1] = 0xFF;
    add32(stream, 1);
    stream.insert(stream.end(), engine::cfb::kSummaryFormat.begin(),
                  engine::cfb::kSummaryFormat.end());
    add32(stream, 48);
    stream.insert(stream.end(), section.begin(), section.end());
    return stream;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

const Bytes kCodePage1252 = {0x02, 0, 0, 0, 0xE4, 0x04, 0, 0};
const Bytes kCafe1252 = {0x1E, 0, 0, 0, 5, 0, 0, 0, 'C', 'a', 'f', 0xE9, 0, 0, 0, 0};

}  // namespace

// Text the code page cannot hold moves the section to UTF-8: its other strings, the strings
// inside vectors of variants (as PowerPoint's heading pairs are), the dictionary's names and
// strings that PowerPoint packs into vectors without padding all move with it.
TEST(CfbPropertySet, ReencodesTheSectionAsUtf8) {
    const Bytes headingPairs = {0x0C, 0x10, 0, 0, 2,    0, 0, 0,  // 2 variants
                                0x1E, 0,    0, 0, 5,    0, 0, 0, 'C', 'a', 'f', 0xE9,
                                0,    0,    0, 0, 0x03, 0, 0, 0, 7,   0,   0,   0};
    const Bytes dictionary = {1, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 'n', 0xE9, 'e', 'd', 0};
    const Bytes packed = {0x1E, 0x10, 0, 0, 2, 0,   0,   0,   3,    0, 0, 0, 'a', 'b',
                          0,    5,    0, 0, 0, 'C', 'a', 'f', 0xE9, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, Bytes>> properties;
        std::vector<Bytes> written;  // besides CodePage 65001
        std::vector<Bytes> absent;
    };
    const Case cases[] = {
        {"heading pairs",
         {{1, kCodePage1252}, {3, kCafe1252}, {12, headingPairs}},
         {{0x1E, 0, 0, 0, 6,    0, 0, 0, 'C', 'a', 'f', 0xC3,
           0xA9, 0, 0, 0, 0x03, 0, 0, 0, 7,   0,   0,   0}},
         {}},
        {"dictionary and packed vector",
         {{0, dictionary}, {1, kCodePage1252}, {3, kCafe1252}, {13, packed}},
         {{1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 'n', 0xC3, 0xA9, 'e', 'd', 0},
          {0x1E, 0x10, 0, 0, 2, 0, 0,   0,   3,   0,    0,    0, 'a',
           'b',  0,    6, 0, 0, 0, 'C', 'a', 'f', 0xC3, 0xA9, 0}},
         {{0x1F, 0, 0, 0}}},  // no value alone in UTF-16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = engine::cfb::PropertySet::parse(summaryStream(c.properties), "test");
        set.setText(engine::cfb::kSummaryFormat, 2, "日本", "Title");
        Bytes out = set.serialize();
        auto back = engine::cfb::PropertySet::parse(out, "test");
        EXPECT_EQ(back.text(engine::cfb::kSummaryFormat, 2), "日本");
        EXPECT_EQ(back.text(engine::cfb::kSummaryFormat, 3), "Café");
        EXPECT_TRUE(contains(out, {0x02, 0, 0, 0, 0xE9, 0xFD}));  // CodePage 65001
        for (const Bytes& bytes : c.written)
            EXPECT_TRUE(contains(out, bytes));
        for (const Bytes& bytes : c.absent)
            EXPECT_FALSE(contains(out, bytes));
    }
}

// A UTF-16 section stays UTF-16; ambiguity (the same id twice) and values whose bytes end
// early are refused.
TEST(CfbPropertySet, KeepsUtf16AndRefusesWhatCannotBeRead) {
    const Bytes codePage1200 = {0x02, 0, 0, 0, 0xB0, 0x04, 0, 0};
    auto wide = engine::cfb::PropertySet::parse(summaryStream({{1, codePage1200}}), "test");
    wide.setText(engine::cfb::kSummaryFormat, 2, "日本", "Title");
    Bytes out = wide.serialize();
    EXPECT_TRUE(contains(out, codePage1200));
    EXPECT_TRUE(contains(out, {0x1E, 0, 0, 0, 6, 0, 0, 0, 0xE5, 0x65, 0x2C, 0x67, 0, 0}));

    try {
        engine::cfb::PropertySet::parse(
            summaryStream({{1, kCodePage1252}, {3, kCafe1252}, {3, kCafe1252}}), "test");
        ADD_FAILURE() << "a doubled id was accepted";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.description(), "the test is damaged (property 3 appears twice in one section)");
    }
    const Bytes cut = {0x1E, 0x10, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0};
    auto set =
        engine::cfb::PropertySet::parse(summaryStream({{1, kCodePage1252}, {13, cut}}), "test");
    try {
        set.setText(engine::cfb::kSummaryFormat, 2, "日本", "Title");
        ADD_FAILURE() << "a vector cut short was re-encoded";
    } catch (const engine::FormatError& e) {
        EXPECT_NE(e.description().find("property 13 holds a value that cannot be read"),
                  std::string::npos)
            << e.description();
    }
}

TEST(CfbPropertySet, RefusesDamagedStreams) {
    Bytes good = summaryStream({{1, kCodePage1252}, {3, kCafe1252}});
    std::vector<Bytes> bad = {Bytes(good.begin(), good.begin() + 20),  // cut in the header
                              Bytes(good.begin(), good.end() - 10)};   // section cut short
    Bytes outside = good;
    outside[48 + 12] = 0xF0;  // a property offset beyond its section
    bad.push_back(outside);
    for (const Bytes& stream : bad)
        EXPECT_THROW(engine::cfb::PropertySet::parse(stream, "test"), engine::FormatError);
}

// Sections the text cannot go into as a null-terminated string of their code page: a
// CodePage that is not a VT_I2, or a code page whose text holds null bytes (UTF-16BE). The
// value still reads back exactly (both found by fuzzing).
TEST(CfbPropertySet, OddCodePagesStillRoundTrip) {
    const Bytes codePageAsI4 = {0x03, 0, 0, 0, 0xE4, 0x04, 0, 0};
    const Bytes utf16be = {0x02, 0, 0, 0, 0xB1, 0x04, 0, 0};
    for (const Bytes& codePage : {codePageAsI4, utf16be}) {
        for (const std::string value : {"plain", "Ω 😀"}) {
            auto set = engine::cfb::PropertySet::parse(summaryStream({{1, codePage}}), "test");
            set.setText(engine::cfb::kSummaryFormat, 2, value, "Title");
            auto back = engine::cfb::PropertySet::parse(set.serialize(), "test");
            EXPECT_EQ(back.text(engine::cfb::kSummaryFormat, 2), value);
        }
    }
}
