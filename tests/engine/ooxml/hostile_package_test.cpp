// Small hostile packages, generated here: each is refused with its reason, or edited and read
// back right by the independent reader. A watchdog fails a row that hangs.
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <vector>

#include "../watchdog.h"
#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine/save/safe_save.h"
#include "engine/zip/archive.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Property;

namespace {

using Parts = ZipEntries;

// Only the cp and dc prefixes are declared; rows that use another prefix declare it themselves.
const std::string kCoreNamespaces =
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// The declaration is put in front verbatim, so rows can place an XML declaration, or text before
// one, ahead of the root.
std::string core(const std::string& inside, const std::string& declaration = "") {
    return declaration + "<cp:coreProperties " + kCoreNamespaces + ">" + inside +
           "</cp:coreProperties>";
}

// extra goes after rId1 and before the core relationship, and an empty core leaves the core
// relationship out. Neither argument is escaped, so rows use them to put entities, ampersands and
// nested markup into the file.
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
    // Four parts: content types, package relationships, a core part with the title old and a
    // subject, and the main part.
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
    // A changed part keeps its position; a new one is appended.
    for (const auto& part : change) {
        // A named pair, not a structured binding: clang 14 cannot capture one in a lambda.
        auto it = std::ranges::find_if(parts, [&](const auto& p) { return p.first == part.first; });
        if (it == parts.end())
            parts.push_back(part);
        else
            it->second = part.second;
    }
    // The value "(none)" removes a part, which is how rows drop the core part.
    std::erase_if(parts, [](const auto& p) { return p.second == "(none)"; });
    return parts;
}

// n empty-valued attributes a0, a1 and on, then n o:title children in another namespace. They
// share the local name title with dc:title, yet the row expects an edit, not a refusal for a
// second Title.
std::string manyAttributesAndChildren(size_t n) {
    std::string text = "<cp:coreProperties";
    for (size_t i = 0; i < n; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    text += " " + kCoreNamespaces + " xmlns:o=\"urn:other\">";
    for (size_t i = 0; i < n; ++i)
        text += "<o:title/>";
    return text + "<dc:title>old</dc:title></cp:coreProperties>";
}

// Ids start at rId3, so n = 20000 gives 19997 extra relationships, and the empty core argument
// leaves none to the core part.
std::string manyRelationships(size_t n) {
    std::string extra;
    for (size_t i = 3; i < n; ++i)
        extra +=
            "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"urn:x\" Target=\"x.xml\"/>";
    return relationships("", extra);
}

// The stored size of the first entry, in its local and central headers, made larger.
void inflateFirstSize(std::string& zip) {
    // Only one byte of each header's field changes, adding 100 modulo 256; both headers still
    // agree with each other while the stored data stays as it was.
    zip[22] = static_cast<char>(zip[22] + 100);
    const size_t central = zip.find("PK\x01\x02");
    zip[central + 24] = static_cast<char>(zip[central + 24] + 100);
}

// A zip64 locator before the end record whose offset wraps past 2^64.
void wrappingLocator(std::string& zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    std::string locator = "PK\x06\x07";
    // The explicit lengths keep the NUL bytes, where a literal alone would end.
    locator +=
        std::string(4, '\0') + "\xF0" + std::string(7, '\xFF') + std::string("\x01\0\0\0", 4);
    // Inserted directly before the end record, where a locator sits; only that record moves.
    zip.insert(end, locator);
}

// Reads two bytes little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t get16(const std::string& zip, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(zip[at]) |
                                 static_cast<unsigned char>(zip[at + 1]) << 8);
}

// Writes the low width bytes of value little-endian and drops higher bits, so put(zip, at,
// 0x1FFFF, 2) writes 0xFF, 0xFF.
void put(std::string& zip, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        zip[at + i] = static_cast<char>(value >> (8 * i));
}

// Both entry counts of the end record, one lower: the last entry is left out of the count.
void countOneEntryLess(std::string& zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    // Both two-byte counts drop by one; for the deck row, 37 becomes 36.
    put(zip, end + 8, get16(zip, end + 8) - 1u, 2);
    put(zip, end + 10, get16(zip, end + 10) - 1u, 2);
}

// The central directory's offset in the end record, one byte early.
void centralOffsetOneEarly(std::string& zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    // Only the lowest byte of the four-byte offset is rewritten.
    put(zip, end + 16, static_cast<unsigned char>(zip[end + 16]) - 1u, 1);
}

// Zip64 end records whose counts are one lower than the central directory's, with the classic
// record deferring to them.
void zip64CountOneEntryLess(std::string& zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    // A 56-byte zip64 end record followed by a 20-byte zip64 locator, all zeros until the fields
    // below are filled in.
    std::string records(56 + 20, '\0');
    put(records, 0, 0x06064b50, 4);
    // The record's size field: 56 minus the 12 bytes of signature and size field themselves.
    put(records, 4, 44, 8);
    put(records, 12, 45, 2);
    put(records, 14, 45, 2);
    // Both eight-byte counts take the classic record's count less one; the minimal package's four
    // entries give 3.
    put(records, 24, get16(zip, end + 10) - 1u, 8);
    put(records, 32, get16(zip, end + 10) - 1u, 8);
    // These copy the classic record's four-byte fields at end + 12 and end + 16, the latter the
    // central directory offset, before the lines below overwrite them with all-ones.
    records.replace(40, 4, zip.substr(end + 12, 4));
    records.replace(48, 4, zip.substr(end + 16, 4));
    put(records, 56, 0x07064b50, 4);
    // The locator points at end because the records are inserted there, so the zip64 record starts
    // at the classic record's old offset.
    put(records, 64, end, 8);
    put(records, 72, 1, 4);
    // All-ones in the classic fields sends a reader to the zip64 record for the real values.
    put(zip, end + 8, 0xFFFF, 2);
    put(zip, end + 10, 0xFFFF, 2);
    put(zip, end + 12, 0xFFFFFFFF, 4);
    put(zip, end + 16, 0xFFFFFFFF, 4);
    // Inserting after the central directory shifts no offset that the records or the directory
    // hold.
    zip.insert(end, records);
}

void selfExtractorStub(std::string& zip) {
    // The bytes go in front of the first entry, and no offset in the headers is moved to match.
    zip.insert(0, "MZ\x90\0 a stub that would unpack what follows");
}

// Used to add a second or an external core relationship in the rows below.
const std::string kCoreType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// One case: a package or a corpus deck, an optional change to its bytes, and the expected refusal
// text or none.
struct Row {
    const char* label;
    Parts parts;
    // Rewrites the zip bytes; empty for rows whose hostility lies in the parts.
    std::function<void(std::string&)> spoil;
    const char* refusal;         // nullptr: the Title is set and read back
    const char* deck = nullptr;  // a corpus deck spoilt instead of a package made of `parts`
};

class HostilePackages : public OoxmlFolderTest {};

TEST_F(HostilePackages, AreRefusedWithTheirReasonOrEditedRight) {
    // Twin rows add a second entry whose name equals /docprops/core.xml once backslashes, a
    // leading ./ or percent escapes are resolved and case is folded. The bad-target rows also drop
    // the core part, so the spoilt relationship is the only way to it. The zip-damaging rows start
    // from package({}), whose four entries give the counts 3 and 4 in the zip64 row.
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
         "is in the encoding \"windows-1252\"; the parts of an office document must be in UTF-8 or "
         "UTF-16"},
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
        {"a real deck whose end record counts one entry less",
         {},
         countOneEntryLess,
         "its end record counts 36 entries, but its central directory holds 37",
         "poi/test-data/slideshow/61515.pptx"},
        {"zip64 end records that count one entry less", package({}), zip64CountOneEntryLess,
         "its end record counts 3 entries, but its central directory holds 4"},
        {"a central directory offset one byte early", package({}), centralOffsetOneEarly,
         "its end record misplaces the central directory"},
        {"a self-extractor", package({}), selfExtractorStub, "other data precedes its zip package"},
        {"a title twice",
         package({{"docProps/core.xml", core("<dc:title>a</dc:title><dc:title>b</dc:title>")}}),
         {},
         "holds the property \"dc:title\" twice"},
        {"a property the program does not edit twice",
         package({{"docProps/core.xml", core("<cp:revision>1</cp:revision><dc:title>a</dc:title>"
                                             "<cp:revision>2</cp:revision>")}}),
         {},
         "holds the property \"cp:revision\" twice"},
        {"two core properties relationships",
         package({{"_rels/.rels", relationships("docProps/core.xml",
                                                "<Relationship Id=\"rId3\" Type=\"" + kCoreType +
                                                    "\" Target=\"docProps/core2.xml\"/>")},
                  {"docProps/core2.xml", core("<dc:title>other</dc:title>")}}),
         {},
         "it has two relationships to the core properties"},
        {"an external core properties relationship",
         package(
             {{"_rels/.rels", relationships("", "<Relationship Id=\"rId3\" Type=\"" + kCoreType +
                                                    "\" Target=\"http://example.com/c.xml\" "
                                                    "TargetMode=\"External\"/>")},
              {"docProps/core.xml", "(none)"}}),
         {},
         "its relationship to the core properties points outside the package"},
        {"properties in markup compatibility",
         package(
             {{"docProps/core.xml",
               core("<mc:AlternateContent "
                    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                    "<mc:Choice Requires=\"dc\"><dc:title>a</dc:title></mc:Choice>"
                    "<mc:Fallback><dc:title>b</dc:title></mc:Fallback></mc:AlternateContent>")}}),
         {},
         "holds the markup compatibility element \"mc:AlternateContent\", which core properties "
         "may not have"},
        {"xml:lang on a property",
         package({{"docProps/core.xml", core("<dc:title xml:lang=\"en\">old</dc:title>")}}),
         {},
         "holds an xml:lang attribute"},
        {"a UTF-8 byte-order mark under a UTF-16 declaration",
         package({{"docProps/core.xml",
                   "\xEF\xBB\xBF" + core("<dc:title>old</dc:title>",
                                         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>")}}),
         {},
         "declares the encoding \"UTF-16\" but is in UTF-8"},
        {"two byte-order marks",
         package({{"docProps/core.xml",
                   "\xEF\xBB\xBF\xEF\xBB\xBF" + core("<dc:title>old</dc:title>")}}),
         {},
         "starts with two byte-order marks"},
        {"a reference to BEL in a property",
         package({{"docProps/core.xml", core("<dc:title>a&#7;b</dc:title>")}}),
         {},
         "contains the character U+0007, which XML 1.0 does not allow"},
        {"a reference to U+0001 in the relationships",
         package({{"_rels/.rels", relationships("docProps/core.xml&#x1;")}}),
         {},
         "\"_rels/.rels\" contains the character U+0001"},
        {"a raw form feed in a property",
         package({{"docProps/core.xml", core("<dc:title>a\x0C</dc:title>")}}),
         {},
         "\"docProps/core.xml\" contains the character U+000C, which XML 1.0 does not allow"},
        {"an attribute twice in the core properties",
         package({{"docProps/core.xml", core("<dc:title a=\"1\" a=\"1\">old</dc:title>")}}),
         {},
         "is not well-formed XML (an element has the attribute \"a\" twice)"},
        {"a comment before the declaration",
         package({{"docProps/core.xml",
                   core("<dc:title>old</dc:title>", "<!-- c --><?xml version=\"1.0\"?>")}}),
         {},
         "something comes before the XML declaration"},
        {"a title with an element inside",
         package({{"docProps/core.xml", core("<dc:title>Start<x>inner</x>End</dc:title>")}}),
         {},
         "holds the Title with elements inside it"},
        {"DOCTYPE in the relationships",
         package(
             {{"_rels/.rels", "<!DOCTYPE Relationships>" + relationships("docProps/core.xml")}}),
         {},
         "\"_rels/.rels\" carries a document type declaration"},
    };
    // Every row writes over the same hostile.pptx.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path file = folder_ / "hostile.pptx";
        if (row.deck) {
            const fs::path deck = fs::path(QUORVANE_CORPUS) / row.deck;
            // A missing deck skips only its row, with a note, not the whole test.
            if (!fs::exists(deck)) {
                std::cout << "skipped: no corpus deck " << deck.string() << "\n";
                continue;
            }
            // The deck's bytes are spoilt directly; row.parts is not used for it.
            std::string bytes = readAll(deck);
            row.spoil(bytes);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        } else {
            writeStoredZip(file, row.parts, row.spoil);
        }
        // The snapshot is taken after writing, so a refused row must leave the spoilt bytes
        // exactly as written.
        const std::string before = readAll(file);
        // Every row takes well under a second.
        const std::string refusal = watchdog::refusalOf([&] {
            // The lambda opens, reads the Subject, sets the Title and saves; whichever step
            // refuses, the row checks only the refusal text.
            auto doc = engine::openDocument(file);
            (void)doc->property(Property::Subject);
            doc->setProperty(Property::Title, "new ✓");
            doc->save(std::chrono::system_clock::now());
        });
        if (row.refusal) {
            // Matched as a substring of the description, so each row pins down only the part of
            // the reason it cares about.
            EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
            // A refused package must stay byte for byte as it was written.
            EXPECT_EQ(readAll(file), before);
            continue;
        }
        // An empty refusal means every step went through; the independent reader must then find
        // the new Title.
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(ooxmlReader(file.string())["Title"], "new ✓");
    }
}

}  // namespace
