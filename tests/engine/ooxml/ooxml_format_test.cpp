/*
 * Checks the OOXML text helpers as pure functions: escaping text for XML and reading escapes back,
 * turning relationship targets into part names inside the package, and reading and writing
 * property parts by namespace. Every escaping case is checked in both directions, so each expected
 * form must also read back to its source. The property-part cases build the XML inline and expect
 * FormatError with an exact message for input that is not well-formed.
 */
#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/ooxml/package.h"
#include "engine/ooxml/property_part.h"

namespace {

using namespace engine::ooxml;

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
    // Each input is invalid UTF-8, and escapeText throws rather than writing it.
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
    // samePartName ignores case, a leading "./" or "/", backslashes and percent escapes, though
    // resolvePartName refuses a backslash.
    EXPECT_TRUE(samePartName("/PPT/Presentation.XML", "/ppt/presentation.xml"));
    EXPECT_TRUE(samePartName("docProps\\core.xml", "/docProps/core.xml"));
    EXPECT_TRUE(samePartName("./docProps/c%6Fre.xml", "/docProps/core.xml"));
    EXPECT_FALSE(samePartName("docProps/core.xml", "docProps/core.xml2"));
}

TEST(PropertyParts, MatchElementsByNamespaceNotPrefix) {
    const std::string core =
        "<x:coreProperties xmlns:x='http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties' xmlns:dc='urn:not-dublin-core' xmlns:q='http://purl.org/dc/elements/"
        "1.1/'><dc:title>decoy</dc:title><q:title>real</q:title></x:coreProperties>";
    // The last argument is the part name that error messages quote, as "core" in the expected
    // message below.
    PropertyPart part(PropertyPart::Kind::Core, core, "core");
    EXPECT_EQ(part.get(engine::Property::Title), "real");
    // A new element reuses the prefix the document already binds to that namespace, and the decoy
    // is kept untouched.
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
    // try/catch rather than EXPECT_THROW, so that the full description can be compared.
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
