// Small hostile packages, generated here: each is refused with its reason, or edited and read
// back right by the independent reader. A watchdog fails a row that hangs.
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "../watchdog.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/ooxml/zip_format.h"
#include "engine/safe_save.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Property;

namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

const std::string kCoreNamespaces =
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

std::string core(const std::string& inside, const std::string& declaration = "") {
    return declaration + "<cp:coreProperties " + kCoreNamespaces + ">" + inside +
           "</cp:coreProperties>";
}

std::string relationships(const std::string& core, const std::string& extra = "") {
    std::string text =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"ppt/presentation.xml\"/>" +
        extra;
    if (!core.empty())
        text +=
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships/metadata/core-properties\" Target=\"" +
            core + "\"/>";
    return text + "</Relationships>";
}

// A minimal presentation; `change` replaces or adds parts by name.
Parts package(const Parts& change) {
    Parts parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>"},
        {"_rels/.rels", relationships("docProps/core.xml")},
        {"docProps/core.xml", core("<dc:title>old</dc:title><dc:subject>s</dc:subject>")},
        {"ppt/presentation.xml", "<p/>"},
    };
    for (const auto& part : change) {
        // A named pair, not a structured binding: clang 14 cannot capture one in a lambda.
        auto it = std::ranges::find_if(parts, [&](const auto& p) { return p.first == part.first; });
        if (it == parts.end())
            parts.push_back(part);
        else
            it->second = part.second;
    }
    std::erase_if(parts, [](const auto& p) { return p.second == "(none)"; });
    return parts;
}

void writePackage(const fs::path& path, const Parts& parts,
                  const std::function<void(std::string&)>& spoil = {}) {
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        engine::OutputFile out(fd);
        engine::ooxml::zip::Writer writer(out);
        for (const auto& [name, bytes] : parts)
            writer.addStored(name, bytes, 0x00210000, nullptr);
        writer.finish(engine::ooxml::zip::Directory{});
        out.flush();
        ::close(fd);
    }
    if (spoil) {
        std::string bytes = readAll(path);
        spoil(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
}

std::string utf16le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

std::string nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

std::string manyAttributesAndChildren(size_t n) {
    std::string text = "<cp:coreProperties";
    for (size_t i = 0; i < n; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    text += " " + kCoreNamespaces + " xmlns:o=\"urn:other\">";
    for (size_t i = 0; i < n; ++i)
        text += "<o:title/>";
    return text + "<dc:title>old</dc:title></cp:coreProperties>";
}

std::string manyRelationships(size_t n) {
    std::string extra;
    for (size_t i = 3; i < n; ++i)
        extra +=
            "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"urn:x\" Target=\"x.xml\"/>";
    return relationships("", extra);
}

// The stored size of the first entry, in its local and central headers, made larger.
void inflateFirstSize(std::string& zip) {
    zip[22] = static_cast<char>(zip[22] + 100);
    const size_t central = zip.find("PK\x01\x02");
    zip[central + 24] = static_cast<char>(zip[central + 24] + 100);
}

// A zip64 locator before the end record whose offset wraps past 2^64.
void wrappingLocator(std::string& zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    std::string locator = "PK\x06\x07";
    locator +=
        std::string(4, '\0') + "\xF0" + std::string(7, '\xFF') + std::string("\x01\0\0\0", 4);
    zip.insert(end, locator);
}

struct Row {
    const char* label;
    Parts parts;
    std::function<void(std::string&)> spoil;
    const char* refusal;  // nullptr: the Title is set and read back
};

class HostilePackages : public OoxmlFolderTest {};

TEST_F(HostilePackages, AreRefusedWithTheirReasonOrEditedRight) {
    const Row rows[] = {
        {"deep nesting in a property",
         package({{"docProps/core.xml", core("<dc:title>" + nested(300000) + "</dc:title>")}}),
         {},
         "nests elements implausibly deep"},
        {"deep nesting in the relationships",
         package({{"_rels/.rels", relationships("docProps/core.xml", nested(300000))}}),
         {},
         "nests elements implausibly deep"},
        {"many attributes and children",
         package({{"docProps/core.xml", manyAttributesAndChildren(20000)}}),
         {},
         nullptr},
        {"many relationships, none to the core properties",
         package({{"_rels/.rels", manyRelationships(20000)}, {"docProps/core.xml", "(none)"}}),
         {},
         nullptr},
        {"windows-1252",
         package(
             {{"docProps/core.xml", core("<dc:title>caf\xE9</dc:title>",
                                         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>")}}),
         {},
         "is in the encoding \"windows-1252\"; package parts must be in UTF-8 or UTF-16"},
        {"Shift_JIS",
         package({{"docProps/core.xml", core("<dc:title>x</dc:title>",
                                             "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")}}),
         {},
         "is in the encoding \"Shift_JIS\""},
        {"undeclared Latin-1 bytes",
         package({{"docProps/core.xml", core("<dc:title>caf\xE9</dc:title>")}}),
         {},
         "\"docProps/core.xml\" is not valid UTF-8 text"},
        {"UTF-16",
         package(
             {{"docProps/core.xml", utf16le(core("<dc:title>old</dc:title>",
                                                 "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"))}}),
         {},
         nullptr},
        {"DOCTYPE in a property part",
         package({{"docProps/core.xml", "<!DOCTYPE cp:coreProperties [<!ENTITY co \"x\">]>" +
                                            core("<dc:subject>s</dc:subject>")}}),
         {},
         "carries a document type declaration"},
        {"undeclared entity in the relationships",
         package({{"_rels/.rels", relationships("docProps/core.xml&co;")}}),
         {},
         "refers to the entity \"&co;\""},
        {"entity-like text in a comment and in CDATA",
         package({{"docProps/core.xml",
                   core("<!-- &co; --><dc:subject><![CDATA[&co; & more]]></dc:subject>")}}),
         {},
         nullptr},
        {"a bare ampersand",
         package({{"_rels/.rels", relationships("a&b.xml")}}),
         {},
         "is not well-formed XML (a bare \"&\")"},
        {"undeclared entity in the content types",
         package({{"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "content-types\"><Override PartName=\"/ppt/presentation.xml\" "
                   "ContentType=\"&pres;\"/></Types>"}}),
         {},
         "refers to the entity \"&pres;\""},
        {"backslash twin",
         package({{"docProps\\core.xml", core("")}}),
         {},
         "\"docProps/core.xml\" and \"docProps\\core.xml\" both name the part "
         "\"/docprops/core.xml\""},
        {"dot-slash twin",
         package({{"./docProps/core.xml", core("")}}),
         {},
         "both name the part \"/docprops/core.xml\""},
        {"percent-encoded twin",
         package({{"docProps/c%6Fre.xml", core("")}}),
         {},
         "both name the part \"/docprops/core.xml\""},
        {"target /",
         package({{"_rels/.rels", relationships("/")}, {"docProps/core.xml", "(none)"}}),
         {},
         "points at \"/\", which is not a part name"},
        {"target with encoded backslashes",
         package({{"_rels/.rels", relationships("..%5C..%5Cevil.xml")},
                  {"docProps/core.xml", "(none)"}}),
         {},
         "which is not a part name"},
        {"target above the root",
         package({{"_rels/.rels", relationships("../../../../etc/passwd")},
                  {"docProps/core.xml", "(none)"}}),
         {},
         "which is not a part name"},
        {"target with a scheme",
         package({{"_rels/.rels", relationships("file:///etc/passwd")},
                  {"docProps/core.xml", "(none)"}}),
         {},
         "which is not a part name"},
        {"a stored size that lies", package({}), inflateFirstSize,
         "cannot be read (its sizes disagree)"},
        {"a zip64 locator offset that wraps", package({}), wrappingLocator,
         "its zip64 end record is out of place"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path file = folder_ / "hostile.pptx";
        writePackage(file, row.parts, row.spoil);
        const std::string before = readAll(file);
        // Every row takes well under a second.
        const std::string refusal = watchdog::refusalOf([&] {
            auto doc = engine::openDocument(file);
            (void)doc->property(Property::Subject);
            doc->setProperty(Property::Title, "new ✓");
            doc->save(std::chrono::system_clock::now());
        });
        if (row.refusal) {
            EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
            EXPECT_EQ(readAll(file), before);
            continue;
        }
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(ooxmlReader(file.string())["Title"], "new ✓");
    }
}

}  // namespace
