#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/ooxml/package.h"
#include "engine/ooxml/property_part.h"
#include "engine/zip/archive.h"

namespace {

using namespace engine::ooxml;
namespace zip = engine::zip;

TEST(Escaping, WritesWhatXmlCannotHoldAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"tab\tand\nline", "tab\tand\nline"},
        {std::string("nul\0x", 5), "nul_x0000_x"},
        {"\x01\x1f", "_x0001__x001F_"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x12_ _xGGGG_ _x", "_x12_ _xGGGG_ _x"},
        {"_x0041\x1F", "_x005F_x0041_x001F_"},  // found by fuzzing
        {"é 😀", "é 😀"},
    };
    for (const auto& [value, escaped] : cases) {
        EXPECT_EQ(escapeText(value), escaped) << value;
        EXPECT_EQ(unescapeText(escaped), value) << escaped;
    }
}

TEST(Escaping, ReadsEscapesOtherWritersUse) {
    EXPECT_EQ(unescapeText("_x0041_bc_x00e9_"), "Abcé");
    EXPECT_EQ(unescapeText("_xD83D__xDE00_"), "😀") << "a surrogate pair";
    EXPECT_EQ(unescapeText("_xD83D_ alone"), "_xD83D_ alone") << "a lone surrogate stays text";
}

TEST(Escaping, RefusesMalformedUtf8) {
    for (const char* bad : {"\xC3\x28", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_THROW(escapeText(bad), engine::FormatError) << bad;
}

TEST(PartNames, ResolveRelationshipTargets) {
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {"", "docProps/core.xml", "docProps/core.xml"},
        {"", "/docProps/core.xml", "docProps/core.xml"},
        {"ppt/slides/", "../media/a%20b.png", "ppt/media/a b.png"},
        {"", "./x/./y.xml#frag", "x/y.xml"},
        // What cannot name a part in the package.
        {"", "../../up.xml", std::nullopt},
        {"", "/", std::nullopt},
        {"", "..%5C..%5Cevil.xml", std::nullopt},
        {"", "a%2Fb.xml", std::nullopt},
        {"", "file:///etc/passwd", std::nullopt},
        {"", "//host/share/x.xml", std::nullopt},
        {"", "docProps/core.xml./x", std::nullopt},
        {"", "a\\b.xml", std::nullopt},
    };
    for (const auto& [folder, target, name] : cases)
        EXPECT_EQ(resolvePartName(folder, target), name) << target;
    EXPECT_TRUE(samePartName("/PPT/Presentation.XML", "/ppt/presentation.xml"));
    EXPECT_TRUE(samePartName("docProps\\core.xml", "/docProps/core.xml"));
    EXPECT_TRUE(samePartName("./docProps/c%6Fre.xml", "/docProps/core.xml"));
    EXPECT_FALSE(samePartName("docProps/core.xml", "docProps/core.xml2"));
}

zip::Entry centralEntry(uint32_t offsetField, const std::vector<unsigned char>& extra) {
    zip::Entry e;
    e.name = "a.xml";
    e.central.assign(46, 0);
    e.central[0] = 'P', e.central[1] = 'K', e.central[2] = 1, e.central[3] = 2;
    e.central[6] = 20;
    e.central[28] = 5;
    e.central[30] = static_cast<unsigned char>(extra.size());
    for (int i = 0; i < 4; ++i)
        e.central[42 + i] = static_cast<unsigned char>(offsetField >> (8 * i));
    e.central.insert(e.central.end(), e.name.begin(), e.name.end());
    e.central.insert(e.central.end(), extra.begin(), extra.end());
    return e;
}

uint64_t little(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

TEST(CentralRecords, MoveWithTheirEntries) {
    // A plain record: only the 32-bit offset changes.
    auto plain = centralEntry(100, {});
    auto moved = zip::relocatedCentralRecord(plain, 200);
    EXPECT_EQ(moved.size(), plain.central.size());
    EXPECT_EQ(little(moved, 42, 4), 200u);

    // An offset past 4 GiB moves into a new zip64 field.
    auto grown = zip::relocatedCentralRecord(plain, 0x100000000ull);
    ASSERT_EQ(grown.size(), plain.central.size() + 12);
    EXPECT_EQ(little(grown, 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(little(grown, 30, 2), 12u);
    EXPECT_EQ(little(grown, 51, 2), 1u) << "zip64 field id";
    EXPECT_EQ(little(grown, 55, 8), 0x100000000ull);
    EXPECT_GE(little(grown, 6, 2), 45u);

    // A record whose offset already lives in its zip64 field keeps its layout.
    std::vector<unsigned char> zip64 = {1, 0, 8, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0};
    auto deferred = centralEntry(0xFFFFFFFF, zip64);
    auto updated = zip::relocatedCentralRecord(deferred, 0x123456789ull);
    ASSERT_EQ(updated.size(), deferred.central.size());
    EXPECT_EQ(little(updated, 55, 8), 0x123456789ull);
    EXPECT_EQ(updated[63], 0xAB) << "other extra data stays";
}

TEST(PropertyParts, MatchElementsByNamespaceNotPrefix) {
    const std::string core =
        "<x:coreProperties xmlns:x='http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties' xmlns:dc='urn:not-dublin-core' xmlns:q='http://purl.org/dc/elements/"
        "1.1/'><dc:title>decoy</dc:title><q:title>real</q:title></x:coreProperties>";
    PropertyPart part(PropertyPart::Kind::Core, core, "core");
    EXPECT_EQ(part.get(engine::Property::Title), "real");
    part.set(engine::Property::Subject, "s");
    const std::string out = part.serialize();
    EXPECT_NE(out.find("<q:subject>s</q:subject>"), std::string::npos) << out;
    EXPECT_NE(out.find("<dc:title>decoy</dc:title>"), std::string::npos) << out;
    EXPECT_THROW(PropertyPart(PropertyPart::Kind::Extended, core, "app"), engine::FormatError);
}

TEST(PropertyParts, ARepeatedDeclarationIsNotWellFormed) {
    // Readers would bind "dc" to either of the two.
    const std::string core =
        "<cp:coreProperties xmlns:cp='http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties' xmlns:dc='urn:other' xmlns:dc='http://purl.org/dc/elements/1.1/'/>";
    try {
        PropertyPart part(PropertyPart::Kind::Core, core, "core");
        ADD_FAILURE() << "read";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.description(),
                  "the part \"core\" is not well-formed XML (an element has the "
                  "attribute \"xmlns:dc\" twice)");
    }
}

}  // namespace
