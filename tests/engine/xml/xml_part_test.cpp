#include <gtest/gtest.h>

#include <string>

#include "engine/core/errors.h"
#include "engine/xml/xml_part.h"
#include "engine_test_support.h"

namespace {

using engine::xml::XmlPart;
using testsupport::nested;
using testsupport::utf16le;

// Each refusal names the part and says what is wrong with it, in words that fit a part of any
// office document.
TEST(XmlPartRefusals, NameThePartAndTheFault) {
    const std::pair<std::string, std::string> cases[] = {
        {"<a>", "is not well-formed XML (Start-end tags mismatch at byte 2)"},
        {"", "is not well-formed XML (No document element found at byte 0)"},
        {"<!-- only a comment -->",
         "is not well-formed XML (No document element found at byte 23)"},
        {"<a>&</a>", "is not well-formed XML (a bare \"&\")"},
        {"<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>",
         "carries a document type declaration, which the parts of an office document may not "
         "have"},
        {"<a>&nbsp;</a>", "refers to the entity \"&nbsp;\", which is not one of XML's own"},
        {"<a b='&#1;'/>", "contains the character U+0001, which XML 1.0 does not allow"},
        {"<a>&#xFFFE;</a>", "contains the character U+FFFE, which XML 1.0 does not allow"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
         "is in the encoding \"ISO-8859-1\"; the parts of an office document must be in UTF-8 or "
         "UTF-16"},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>",
         "declares the encoding \"UTF-16\" but is in UTF-8"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "starts with two byte-order marks"},
        {"<a>\xC3\x28</a>", "is not valid UTF-8 text"},
        {"<a b='x\x0Cy'/>", "contains the character U+000C, which XML 1.0 does not allow"},
        {"<a>\x01</a>", "contains the character U+0001, which XML 1.0 does not allow"},
        {nested(300), "nests elements implausibly deep"},
    };
    for (const auto& [bytes, why] : cases) {
        try {
            XmlPart part(bytes, "meta.xml");
            ADD_FAILURE() << "accepted: " << bytes.substr(0, 60);
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), engine::Error::Damaged);
            EXPECT_EQ(e.description(), "the part \"meta.xml\" " + why) << bytes.substr(0, 60);
        }
    }
}

// What is not changed is written back as it was read: the byte-order mark, the declaration,
// prefixes, comments, processing instructions, white space inside the root, references.
TEST(XmlPartSerialisation, WritesBackWhatItDidNotChange) {
    const std::string part =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<cp:core xmlns:cp=\"urn:c\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<!-- note -->\n  <dc:title lang=\"en\">T &amp; U&#13;</dc:title><empty/><?pi x?>"
        "<dc:subject>s</dc:subject></cp:core>";
    const XmlPart read(part, "core.xml");
    EXPECT_EQ(read.serialize(), part);

    XmlPart edited(part, "core.xml");
    const auto title = edited.child(engine::xml::ns::kDublinCore, "title");
    ASSERT_TRUE(title);
    edited.setText(title, "new & better");
    std::string expected = part;
    expected.replace(expected.find("T &amp; U&#13;"), 14, "new &amp; better");
    EXPECT_EQ(edited.serialize(), expected);
}

// A new element takes the prefix already bound to its namespace; where none is, it declares
// the one it prefers on itself.
TEST(XmlPartSerialisation, NewElementsUseTheBoundPrefix) {
    XmlPart bound("<r xmlns:q=\"http://purl.org/dc/elements/1.1/\"/>", "core.xml");
    bound.ensureChild(engine::xml::ns::kDublinCore, "title", "dc");
    EXPECT_EQ(bound.serialize(), "<r xmlns:q=\"http://purl.org/dc/elements/1.1/\"><q:title/></r>");

    XmlPart unbound("<r/>", "core.xml");
    unbound.ensureChild(engine::xml::ns::kDublinCore, "title", "dc");
    EXPECT_EQ(unbound.serialize(),
              "<r><dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/></r>");
}

// A UTF-16 part is read as such, and written as UTF-8 with its declaration saying so.
TEST(XmlPartSerialisation, WritesAUtf16PartAsUtf8) {
    const XmlPart part(utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>"), "p.xml");
    EXPECT_EQ(part.serialize(), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>");
}

}  // namespace
