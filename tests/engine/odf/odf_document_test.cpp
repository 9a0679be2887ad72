// OpenDocument packages and flat files made here: each is refused with its reason and left as
// it was, or edited and read back by a reader that shares no code with the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/custom_property.h"
#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine/odf/meta_part.h"
#include "engine/save/safe_save.h"
#include "engine/zip/archive.h"
#include "engine_test_support.h"

namespace {

namespace fs = std::filesystem;
using engine::Error;
using engine::Property;
using Entries = testsupport::ZipEntries;
using testsupport::readAll;

// Serves as both the mimetype entry and the manifest's root media type; the "manifest disagreeing"
// row shows the two must agree.
const std::string kPresentation = "application/vnd.oasis.opendocument.presentation";
const std::string kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
// The office, meta and dc namespace declarations shared by every meta.xml, content.xml and flat
// file built in these tests.
const std::string kNamespaces = "xmlns:office=\"" + kOffice +
                                "\" xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// With metaEntry empty the manifest lists meta.xml; any other text replaces that listing, so " "
// yields a manifest without a meta.xml entry, and a string holding encryption-data marks some
// entry as encrypted.
std::string manifest(const std::string& rootType, const std::string& metaEntry = "") {
    return "<manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
           "manifest:version=\"1.3\" manifest:media-type=\"" +
           rootType +
           "\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
           "manifest:media-type=\"text/xml\"/>" +
           (metaEntry.empty() ? "<manifest:file-entry manifest:full-path=\"meta.xml\" "
                                "manifest:media-type=\"text/xml\"/>"
                              : metaEntry) +
           "</manifest:manifest>";
}

// A manifest as OpenOffice.org 2 wrote them: the DTD it names binds the "manifest:" prefix.
std::string dtdManifest(const std::string& rootType, const std::string& doctype = "") {
    // Unlike manifest(), this declares no namespace for the "manifest:" prefix and lists no
    // meta.xml; a non-empty doctype replaces the default public one, so rows can add an internal
    // subset or name a different DTD.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           (doctype.empty() ? "<!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD "
                              "Manifest 1.0//EN\" \"Manifest.dtd\">"
                            : doctype) +
           "\n<manifest:manifest>\n <manifest:file-entry manifest:media-type=\"" + rootType +
           "\" manifest:full-path=\"/\"/>\n <manifest:file-entry "
           "manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
           "</manifest:manifest>";
}

// `before` goes ahead of the root element, where rows put a DOCTYPE, an XML declaration or text
// meant to come before one.
std::string meta(const std::string& inside, const std::string& before = "") {
    return before + "<office:document-meta " + kNamespaces +
           " office:version=\"1.3\"><office:meta>" + inside +
           "</office:meta></office:document-meta>";
}

// Holds a Company typed as float, so it reads as "1.5" and a text value rewrites it as a string
// entry; the "Other" entry must come through every edit untouched.
const std::string kMeta = meta(
    "<meta:generator>Maker/1.0</meta:generator><dc:title>old</dc:title>"
    "<meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword>"
    "<meta:user-defined meta:name=\"Category\">cat</meta:user-defined>"
    "<meta:user-defined meta:name=\"Company\" meta:value-type=\"float\">1.5</meta:user-defined>"
    "<meta:user-defined meta:name=\"Other\">kept</meta:user-defined>");

// A small presentation package; `change` replaces or adds entries by name, "(none)" drops one.
Entries package(const Entries& change = {}) {
    // The base entries keep this order with mimetype first; names in `change` that are not found
    // here are appended after the manifest.
    Entries entries = {{"mimetype", kPresentation},
                       {"content.xml", "<office:document-content " + kNamespaces + "/>"},
                       {"meta.xml", kMeta},
                       {"META-INF/manifest.xml", manifest(kPresentation)}};
    for (const auto& [name, bytes] : change) {
        auto it = std::ranges::find_if(entries, [&](const auto& e) { return e.first == name; });
        if (it == entries.end())
            entries.emplace_back(name, bytes);
        else
            it->second = bytes;
    }
    // Removal runs after replacement, so a "(none)" for a name missing from the base list is first
    // appended and then dropped again.
    std::erase_if(entries, [](const auto& e) { return e.second == "(none)"; });
    return entries;
}

// The first entry marked as deflated, in its local and its central header.
void compressFirst(std::string& zip) {
    // Offset 8 of the local header and offset 10 of the central header hold the compression
    // method; 8 is deflate, while the bytes themselves stay stored, so only the method field says
    // compressed.
    zip[8] = 8;
    zip[zip.find("PK\x01\x02") + 10] = 8;
}

// Runs the separate Python reader on the file and parses its standard output as JSON; parsing with
// exceptions off gives a discarded value rather than throwing, and a failed popen or a non-zero
// exit status is reported as a test failure.
nlohmann::json independentRead(const fs::path& file) {
    const std::string command =
        std::string(QUORVANE_PYTHON) + " " + QUORVANE_ODF_READER + " '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << "the reader failed on " << file;
    return nlohmann::json::parse(out, nullptr, false);
}

class OpenDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name in the path keep concurrent runs and tests apart; the
        // folder is emptied first in case an earlier run left files there.
        folder_ = fs::path(::testing::TempDir()) / ("odf-" + std::to_string(::getpid())) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// One refused package: `spoil` is handed to writeStoredZip to edit the zip bytes, as compressFirst
// does, `code` is the expected error and `reason` a substring its description must contain.
struct Hostile {
    const char* label;
    Entries entries;
    std::function<void(std::string&)> spoil;
    Error code;
    const char* reason;
};

TEST_F(OpenDocument, HostilePackagesAreRefusedWithTheirReasonAndLeftAsTheyWere) {
    Entries contentFirst = package();
    // Rotating the first two entries swaps them, so content.xml comes ahead of mimetype.
    std::rotate(contentFirst.begin(), contentFirst.begin() + 1, contentFirst.begin() + 2);
    Entries twoMetas = package();
    // A second entry under the very same name meta.xml.
    twoMetas.emplace_back("meta.xml", kMeta);
    // 300000 nested <a> elements inside the title drive the nesting-depth refusal.
    std::string deep;
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    for (int i = 0; i < 300000; ++i)
        deep += "</a>";
    const Hostile rows[] = {
        {"mimetype not first", contentFirst, {}, Error::Damaged, "is not the first one"},
        {"mimetype compressed", package(), compressFirst, Error::Damaged, "is compressed"},
        {"no mimetype",
         package({{"mimetype", "(none)"}}),
         {},
         Error::Damaged,
         "has no \"mimetype\" entry"},
        {"manifest disagreeing",
         package({{"META-INF/manifest.xml", manifest("application/vnd.oasis.opendocument.text")}}),
         {},
         Error::Damaged,
         "and its manifest \"application/vnd.oasis.opendocument.text\""},
        {"no manifest",
         package({{"META-INF/manifest.xml", "(none)"}}),
         {},
         Error::Damaged,
         "it has no manifest"},
        {"two meta.xml", twoMetas, {}, Error::Damaged, "name the same file"},
        {"DOCTYPE in meta.xml",
         package({{"meta.xml", meta("<dc:title>t</dc:title>",
                                    "<!DOCTYPE office:document-meta [<!ENTITY co \"x\">]>")}}),
         {},
         Error::Damaged,
         "carries a document type declaration"},
        {"DTD of the manifest with an internal subset",
         package({{"META-INF/manifest.xml",
                   dtdManifest(kPresentation,
                               "<!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD "
                               "Manifest 1.0//EN\" \"Manifest.dtd\" [<!ENTITY x \"y\">]>")}}),
         {},
         Error::Damaged,
         "carries a document type declaration"},
        {"another DTD named by the manifest",
         package({{"META-INF/manifest.xml",
                   dtdManifest(kPresentation,
                               "<!DOCTYPE manifest:manifest SYSTEM \"Manifest.dtd\">")}}),
         {},
         Error::Damaged,
         "carries a document type declaration"},
        {"entity in meta.xml",
         package({{"meta.xml", meta("<dc:title>&co;</dc:title>")}}),
         {},
         Error::Damaged,
         "refers to the entity \"&co;\""},
        {"deep nesting in meta.xml",
         package({{"meta.xml", meta("<dc:title>" + deep + "</dc:title>")}}),
         {},
         Error::Damaged,
         "nests elements implausibly deep"},
        {"encrypted meta.xml",
         package({{"META-INF/manifest.xml",
                   manifest(kPresentation,
                            "<manifest:file-entry manifest:full-path=\"meta.xml\" "
                            "manifest:media-type=\"text/xml\"><manifest:encryption-data/>"
                            "</manifest:file-entry>")}}),
         {},
         Error::Encrypted,
         "the presentation is encrypted with a password"},
        {"encrypted content.xml",
         package({{"META-INF/manifest.xml",
                   manifest(kPresentation,
                            "<manifest:file-entry manifest:full-path=\"styles.xml\" "
                            "manifest:media-type=\"text/xml\"><manifest:encryption-data/>"
                            "</manifest:file-entry>")}}),
         {},
         Error::Encrypted,
         "the presentation is encrypted with a password"},
        {"encrypted content and no meta.xml",
         package({{"meta.xml", "(none)"},
                  {"META-INF/manifest.xml",
                   manifest(kPresentation,
                            "<manifest:file-entry manifest:full-path=\"content.xml\" "
                            "manifest:media-type=\"text/xml\"><manifest:encryption-data>"
                            "<manifest:algorithm/></manifest:encryption-data>"
                            "</manifest:file-entry>")}}),
         {},
         Error::Encrypted,
         "the presentation is encrypted with a password"},
        {"encrypted as a whole",
         package(
             {{"content.xml", "(none)"},
              {"meta.xml", "(none)"},
              {"encrypted-package", "\x01\x02"},
              {"META-INF/manifest.xml",
               manifest(
                   kPresentation,
                   "<manifest:file-entry manifest:full-path=\"encrypted-package\" "
                   "manifest:media-type=\"application/vnd.oasis.opendocument.presentation\"/>")}}),
         {},
         Error::Encrypted,
         "the presentation is encrypted with a password"},
        {"an encrypted package the manifest does not name",
         package({{"encrypted-package", "\x01\x02"}}),
         {},
         Error::Encrypted,
         "the presentation is encrypted with a password"},
        {"an attribute twice",
         package({{"meta.xml", meta("<dc:title dc:x=\"1\" dc:x=\"2\">t</dc:title>")}}),
         {},
         Error::Damaged,
         "an element has the attribute \"dc:x\" twice"},
        {"an attribute twice under two prefixes of one namespace",
         package({{"meta.xml",
                   meta("<dc:title xmlns:d2=\"http://purl.org/dc/elements/1.1/\" dc:x=\"1\" "
                        "d2:x=\"2\">t</dc:title>")}}),
         {},
         Error::Damaged,
         "an element has the attribute \"x\" of \"http://purl.org/dc/elements/1.1/\" twice, "
         "under two prefixes"},
        {"a comment before the declaration",
         package({{"meta.xml", meta("", "<!-- c --><?xml version=\"1.0\"?>")}}),
         {},
         Error::Damaged,
         "something comes before the XML declaration"},
        {"a space before the declaration",
         package({{"meta.xml", meta("", " <?xml version=\"1.0\"?>")}}),
         {},
         Error::Damaged,
         "something comes before the XML declaration"},
        {"XML 2.0",
         package({{"meta.xml", meta("", "<?xml version=\"2.0\"?>")}}),
         {},
         Error::Damaged,
         "declares the XML version \"2.0\", not 1.0"},
        {"a control character in a comment",
         package({{"meta.xml", meta("<!-- a\x01"
                                    "b --><dc:title>t</dc:title>")}}),
         {},
         Error::Damaged,
         "\"meta.xml\" contains the character U+0001, which XML 1.0 does not allow"},
        {"a raw form feed in an attribute",
         package({{"meta.xml", meta("<meta:user-defined meta:name=\"Company\" x=\"a\x0C\">c"
                                    "</meta:user-defined>")}}),
         {},
         Error::Damaged,
         "contains the character U+000C, which XML 1.0 does not allow"},
        {"a raw form feed in a title",
         package({{"meta.xml", meta("<dc:title>a\x0C</dc:title>")}}),
         {},
         Error::Damaged,
         "contains the character U+000C, which XML 1.0 does not allow"},
        {"a referred form feed in a title",
         package({{"meta.xml", meta("<dc:title>a&#12;</dc:title>")}}),
         {},
         Error::Damaged,
         "contains the character U+000C, which XML 1.0 does not allow"},
        {"a title with an element inside",
         package({{"meta.xml", meta("<dc:title>Start<x>inner</x>End</dc:title>")}}),
         {},
         Error::Damaged,
         "holds the Title with elements inside it"},
        {"a user-defined Company with an element inside",
         package({{"meta.xml", meta("<meta:user-defined meta:name=\"Company\">a<b/>"
                                    "</meta:user-defined>")}}),
         {},
         Error::Damaged,
         "holds the Company with elements inside it"},
        {"implausibly many comments in office:meta",
         package({{"meta.xml", meta([] {
                       std::string many;
                       // The loop runs from 0 to 2^18 inclusive, so 262145 empty comments become
                       // children of office:meta.
                       for (int i = 0; i <= (1 << 18); ++i)
                           many += "<!---->";
                       return many;
                   }())}}),
         {},
         Error::Damaged,
         "has an element with implausibly many children"},
        {"signed",
         package({{"META-INF/documentsignatures.xml", "<signatures/>"}}),
         {},
         Error::Signed,
         "the presentation is digitally signed"},
        {"a formula",
         package(
             {{"mimetype", "application/vnd.oasis.opendocument.formula"},
              {"META-INF/manifest.xml", manifest("application/vnd.oasis.opendocument.formula")}}),
         {},
         Error::NotEditable,
         "OpenDocument file of type"},
        {"meta.xml of another root",
         package({{"meta.xml", "<office:document " + kNamespaces + "/>"}}),
         {},
         Error::Damaged,
         "does not hold OpenDocument metadata"},
    };
    // For every row, opening and saving must throw, and the file's bytes must equal those read
    // before, whether the refusal came at open or at save.
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path file = folder_ / "hostile.odp";
        testsupport::writeStoredZip(file, row.entries, row.spoil);
        const std::string before = readAll(file);
        try {
            // The title change gives the save something to write, so a package that opens still
            // reaches the refusals made at save time.
            auto doc = engine::openDocument(file);
            doc->setProperty(Property::Title, "new");
            doc->save(std::chrono::system_clock::now());
            ADD_FAILURE() << "saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), row.code) << e.description();
            EXPECT_NE(e.description().find(row.reason), std::string::npos) << e.description();
        }
        EXPECT_EQ(readAll(file), before);
    }
}

// The mapping as the issue's office suite converts between the families, on a package that
// holds some of it already: the entries that exist are written, nothing else in meta.xml moves.
TEST_F(OpenDocument, EditsMetaInPlaceAndReadsBackAsTheOtherReaderSees) {
    const fs::path file = folder_ / "talk.odp";
    testsupport::writeStoredZip(file, package());
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->family(), engine::Family::OpenDocument);
    EXPECT_EQ(doc->kind(), engine::Kind::Presentation);
    EXPECT_EQ(doc->property(Property::Keywords), "a, b");
    EXPECT_EQ(doc->property(Property::Category), "cat");
    EXPECT_EQ(doc->property(Property::Company), "1.5");
    EXPECT_FALSE(doc->hasProperty(Property::Manager));
    // Keywords that only differ in spelling from the stored ones change nothing.
    doc->setProperty(Property::Keywords, " a,b ,, ");
    EXPECT_FALSE(doc->save(std::chrono::system_clock::now()));

    // Read before any change, so the reader's kept elements and entry list can be compared
    // afterwards.
    const nlohmann::json before = independentRead(file);
    const std::map<Property, std::string> values = {
        {Property::Title, "Titel <ä & ✓>"}, {Property::Subject, "S"},
        {Property::Author, "Autorin"},      {Property::Manager, "Chef 中"},
        {Property::Company, "Firma"},       {Property::Category, "Kategorie"},
        {Property::Keywords, "x , y,z"},    {Property::Comments, "eins\r\nzwei"}};
    for (const auto& [p, v] : values)
        doc->setProperty(p, v);
    // The last-saved date moves as a run moves it, staged like any other property.
    const auto savedAt = std::chrono::system_clock::now();
    doc->touchModified(savedAt);
    EXPECT_TRUE(doc->save(savedAt));
    const nlohmann::json after = independentRead(file);
    for (const auto& [p, v] : values) {
        // Keywords come back normalised, "x , y,z" being split, trimmed and joined as "x, y, z";
        // every other value, CR LF and non-ASCII text included, must round-trip exactly.
        const std::string expected = p == Property::Keywords ? "x, y, z" : v;
        EXPECT_EQ(after["properties"][std::string(engine::propertyName(p))], expected)
            << engine::propertyName(p);
    }
    // The reader's kept elements and entry list must not move, so only the changed metadata
    // differs.
    EXPECT_EQ(after["kept"], before["kept"]);
    EXPECT_EQ(after["entries"], before["entries"]);
    EXPECT_TRUE(after["mimetype_first_stored"].get<bool>());
    // The date is written to whole seconds, so the expectation floors savedAt.
    EXPECT_EQ(after["date"], engine::dateText(std::chrono::floor<std::chrono::seconds>(savedAt)));
    // The Category stays in the entry the file had, and a typed entry becomes text.
    const std::string saved = readAll(file);
    EXPECT_NE(saved.find("meta:name=\"Category\">Kategorie<"), std::string::npos);
    // No converted-name entry is added for the Category while a plain "Category" entry already
    // exists.
    EXPECT_EQ(saved.find("OOXMLCorePropertyCategory"), std::string::npos);
    // Company was typed as float; a text value rewrites its value type as string.
    EXPECT_NE(saved.find("meta:value-type=\"string\">Firma<"), std::string::npos);
    EXPECT_EQ(engine::openDocument(file)->property(Property::Comments), "eins\r\nzwei");
}

TEST_F(OpenDocument, RemovingTakesEveryEntryOfAProperty) {
    const fs::path file = folder_ / "talk.odp";
    testsupport::writeStoredZip(
        file,
        package({{"meta.xml", meta("<meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword>"
                                   "<meta:user-defined meta:name=\"OOXMLCorePropertyCategory\">o"
                                   "</meta:user-defined><meta:user-defined meta:name=\"Category\">"
                                   "c</meta:user-defined>")}}));
    auto doc = engine::openDocument(file);
    // Both Category entries are present, and the OOXMLCorePropertyCategory one supplies the value
    // over the plain "Category".
    EXPECT_EQ(doc->property(Property::Category), "o");  // the converted name wins
    // Removal must drop both Category entries and both keywords, which the reader and a reopen
    // confirm.
    doc->removeProperty(Property::Category);
    doc->removeProperty(Property::Keywords);
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json after = independentRead(file);
    EXPECT_EQ(after["properties"]["Category"], "");
    EXPECT_EQ(after["properties"]["Keywords"], "");
    EXPECT_FALSE(engine::openDocument(file)->hasProperty(Property::Category));
}

// Also where the manifest leaves its prefix to the DTD it names: the new entry uses the
// manifest's own prefix, and the DTD's declaration stays the only one.
TEST_F(OpenDocument, CreatesMetaAndItsManifestEntryWhenThereIsNone) {
    // The "declared" manifest passes " ", so it lists no meta.xml; the DTD form lists none either
    // and binds its prefix only through the DOCTYPE.
    const std::pair<const char*, std::string> manifests[] = {
        {"declared", manifest(kPresentation, " ")}, {"from the DTD", dtdManifest(kPresentation)}};
    for (const auto& [label, bytes] : manifests) {
        SCOPED_TRACE(label);
        const fs::path file = folder_ / "bare.odp";
        testsupport::writeStoredZip(
            file, package({{"meta.xml", "(none)"}, {"META-INF/manifest.xml", bytes}}));
        auto doc = engine::openDocument(file);
        EXPECT_FALSE(doc->hasProperty(Property::Title));
        doc->setProperty(Property::Title, "Neu");
        doc->setProperty(Property::Manager, "M");
        EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
        const nlohmann::json after = independentRead(file);
        EXPECT_EQ(after["properties"]["Title"], "Neu");
        EXPECT_EQ(after["properties"]["Manager"], "M");
        // The new meta.xml is appended as the last entry, mimetype stays first and stored, and the
        // manifest gains a meta.xml path.
        EXPECT_EQ(after["entries"].back(), "meta.xml");
        EXPECT_TRUE(after["mimetype_first_stored"].get<bool>());
        const auto& paths = after["manifest_paths"];
        EXPECT_NE(std::find(paths.begin(), paths.end(), "meta.xml"), paths.end());
        EXPECT_EQ(engine::openDocument(file)->property(Property::Title), "Neu");
    }
}

TEST_F(OpenDocument, FlatFileKeepsEverythingButItsMetadata) {
    const fs::path file = folder_ / "doc.fodt";
    const std::string body =
        "<office:body><office:text><text:p xmlns:text=\"urn:t\">Hallo &amp; "
        "welt</text:p></office:text></office:body>";
    // A flat file with no office:meta: the engine must insert one and keep the body, its &amp;
    // reference included, byte for byte.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                        << kNamespaces
                        << " office:mimetype=\"application/vnd.oasis.opendocument.text\">\n "
                        << body << "\n</office:document>\n";
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->kind(), engine::Kind::Text);
    doc->setProperty(Property::Title, "Flach");
    doc->setProperty(Property::Keywords, "k1,k2");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json after = independentRead(file);
    EXPECT_EQ(after["properties"]["Title"], "Flach");
    EXPECT_EQ(after["properties"]["Keywords"], "k1, k2");
    const std::string saved = readAll(file);
    EXPECT_NE(saved.find(body), std::string::npos);
    // office:meta comes first in the document.
    EXPECT_LT(saved.find("<office:meta>"), saved.find("<office:body>"));
}

// `text` with each stretch from `open` to the `close` that follows cut out.
std::string without(std::string text, const std::string& open, const std::string& close) {
    // Each match is erased from the start of `open` through the end of the `close` after it, and
    // the search resumes at the same offset.
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
        text.erase(at, text.find(close, at) + close.size() - at);
    return text;
}

// Declaration spacing, CR LF, "<x></x>", entities, a comment and a final newline stay as the
// file had them: only the elements of the changed properties and the date are written anew.
TEST_F(OpenDocument, KeepsEveryByteOutsideTheChangedElements) {
    // Holds a named entity, an empty element written as a start and end tag, a comment with an
    // entity, an empty keyword and CR LF breaks, all of which must survive the save.
    const std::string inside =
        "\r\n  <meta:generator>it&apos;s</meta:generator>\r\n  <dc:title>old</dc:title>"
        "\r\n  <dc:subject></dc:subject><!-- kept &amp; -->\r\n  <meta:keyword>a</meta:keyword>"
        "<meta:keyword/>\r\n  <dc:date>2001-01-01T00:00:00</dc:date>\r\n ";
    // The two spaces inside the declaration and the trailing CR LF are also part of what must
    // stay.
    const std::string metaXml =
        "<?xml version=\"1.0\"  encoding=\"UTF-8\"?>\r\n" + meta(inside) + "\r\n";
    const fs::path file = folder_ / "talk.odp";
    testsupport::writeStoredZip(file, package({{"meta.xml", metaXml}}));
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->property(Property::Keywords), "a") << "an empty keyword shows as nothing";
    doc->setProperty(Property::Title, "new");
    doc->setProperty(Property::Manager, "M");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json after = independentRead(file);
    EXPECT_EQ(after["properties"]["Title"], "new");
    EXPECT_EQ(after["properties"]["Manager"], "M");
    // The reader counts the empty keyword as a list item, which shows the engine kept the
    // <meta:keyword/> element.
    EXPECT_EQ(after["properties"]["Keywords"], "a, ") << "the empty keyword is kept";
    // Pulls meta.xml's raw bytes out through zipfile rather than the reader, for a byte
    // comparison.
    const std::string saved = testsupport::output(
        std::string(QUORVANE_PYTHON) +
        " -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
        ".read(\"meta.xml\"))' " +
        testsupport::quoted(file.string()));
    // Cuts the elements a save here may rewrite, the title, the date and every user-defined entry,
    // so whatever remains must be identical to the original.
    const auto outside = [&](const std::string& text) {
        return without(
            without(without(text, "<dc:title>", "</dc:title>"), "<dc:date>", "</dc:date>"),
            "<meta:user-defined", "</meta:user-defined>");
    };
    EXPECT_EQ(outside(saved), outside(metaXml)) << saved;
    EXPECT_NE(saved.find("<dc:title>new</dc:title>"), std::string::npos);
}

TEST_F(OpenDocument, FlatFileKeepsEveryByteOutsideItsMetadata) {
    // The head has a blank CR LF line and a processing instruction split across lines before the
    // root, which must stay verbatim.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<?pi a\r\nb?>"
        "<office:document " +
        kNamespaces + " office:mimetype=\"application/vnd.oasis.opendocument.text\">\r\n ";
    // The tail has an apostrophe entity, an empty element pair and a character reference, which
    // must come through unexpanded.
    const std::string tail =
        "\r\n <office:body><office:text><text:p xmlns:text=\"urn:t\">it&apos;s<x></x>&#13;"
        "</text:p></office:text></office:body>\r\n</office:document>\r\n";
    // Three starting forms: office:meta with content, a self-closed empty office:meta, and none at
    // all.
    const std::string forms[] = {
        head +
            "<office:meta>\r\n  <dc:title>old</dc:title><meta:keyword>k</meta:keyword>\r\n "
            "</office:meta>" +
            tail,
        head + "<office:meta/>" + tail,
        head + tail,
    };
    for (const std::string& original : forms) {
        SCOPED_TRACE(original);
        const fs::path file = folder_ / "doc.fodt";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        auto doc = engine::openDocument(file);
        doc->setProperty(Property::Title, "Flach");
        doc->setProperty(Property::Company, "C");
        EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
        const nlohmann::json after = independentRead(file);
        EXPECT_EQ(after["properties"]["Title"], "Flach");
        EXPECT_EQ(after["properties"]["Company"], "C");
        const std::string saved = readAll(file);
        // The second pass cuts a self-closed "<office:meta/>" up to its ">", so all three forms
        // reduce to head plus tail both before and after the save.
        const auto outside = [](const std::string& text) {
            return without(without(text, "<office:meta>", "</office:meta>"), "<office:meta/>", ">");
        };
        EXPECT_EQ(outside(saved), outside(original)) << saved;
        EXPECT_LT(saved.find("<office:meta"), saved.find("<office:body")) << "office:meta first";
    }
}

// A large spreadsheet's rows are many children of one element, with a line break between
// each two; the limit counts the rows, so it passes while a flood of markup does not.
TEST_F(OpenDocument, ManyRowsPassWhereAFloodOfMarkupDoesNot) {
    std::string rows;
    // 150000 rows, with a line break after the opening tag and after each row, give office:body
    // 300001 child nodes, more than the 262145 comments refused above, so passing shows the line
    // breaks are not counted alike.
    for (int i = 0; i < 150000; ++i)
        rows += "<r/>\n";
    const fs::path file = folder_ / "big.fods";
    std::ofstream(file, std::ios::binary) << "<office:document " << kNamespaces
                                          << " office:mimetype=\"application/vnd.oasis."
                                             "opendocument.spreadsheet\"><office:body>\n"
                                          << rows << "</office:body></office:document>";
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "Rows");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    EXPECT_EQ(independentRead(file)["properties"]["Title"], "Rows");
    // The rows must also come through verbatim.
    EXPECT_NE(readAll(file).find(rows), std::string::npos);
}

// Names match exactly, as the format's readers match them: these entries are not meta.xml,
// and are kept beside the one made.
TEST_F(OpenDocument, OnlyTheExactNameIsMeta) {
    // Each name differs from meta.xml only by case, a "./" prefix or a percent escape, and must be
    // treated as an unrelated entry.
    for (const char* name : {"Meta.xml", "./meta.xml", "met%61.xml", "META.XML"}) {
        SCOPED_TRACE(name);
        const fs::path file = folder_ / "odd.odp";
        // meta.xml itself is dropped, so the engine finds no metadata and must create meta.xml
        // while keeping the look-alike entry.
        testsupport::writeStoredZip(file, package({{"meta.xml", "(none)"}, {name, kMeta}}));
        auto doc = engine::openDocument(file);
        EXPECT_FALSE(doc->hasProperty(Property::Title));
        doc->setProperty(Property::Title, "new");
        EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
        const nlohmann::json after = independentRead(file);
        EXPECT_EQ(after["properties"]["Title"], "new");
        EXPECT_EQ(after["entries"].back(), "meta.xml");
        const auto& entries = after["entries"];
        EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end());
    }
}

// An attribute without a prefix is in no namespace, whatever the default namespace is.
TEST_F(OpenDocument, AttributesAreMatchedByNamespace) {
    const std::string kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
    // Elements use the default namespace and attributes the "m:" prefix, so attributes resolve
    // only through their prefix.
    const std::string defaultManifest =
        "<manifest xmlns=\"" + kManifestNs + "\" xmlns:m=\"" + kManifestNs +
        "\"><file-entry m:full-path=\"/\" m:media-type=\"" + kPresentation +
        "\"/><file-entry m:full-path=\"content.xml\" m:media-type=\"text/xml\"/></manifest>";
    // The root binds only a default namespace, "manifest:" is declared on the file-entry itself,
    // and the manifest lists no content.xml.
    const std::string noPrefix =
        "<manifest xmlns=\"" + kManifestNs + "\"><file-entry xmlns:manifest=\"" + kManifestNs +
        "\" manifest:full-path=\"/\" manifest:media-type=\"" + kPresentation + "\"/></manifest>";
    // The name attribute of the user-defined element has no prefix, so it is not meta:name and the
    // entry must not count as Company.
    const std::string unprefixedName =
        "<document-meta xmlns=\"" + kOffice +
        "\" xmlns:meta=\"urn:oasis:names:tc:opendocument:"
        "xmlns:meta:1.0\"><meta><meta:user-defined name=\"Company\">no</meta:user-defined>"
        "</meta></document-meta>";
    const std::pair<const char*, Entries> cases[] = {
        {"manifest prefixed for attributes only",
         package({{"meta.xml", "(none)"}, {"META-INF/manifest.xml", defaultManifest}})},
        {"manifest with no prefix in force at the root",
         package({{"meta.xml", "(none)"}, {"META-INF/manifest.xml", noPrefix}})},
        {"meta.xml with an unprefixed name", package({{"meta.xml", unprefixedName}})},
    };
    for (const auto& [label, entries] : cases) {
        SCOPED_TRACE(label);
        const fs::path file = folder_ / "ns.odp";
        testsupport::writeStoredZip(file, entries);
        auto doc = engine::openDocument(file);
        // In each case Company starts absent; after the save the reader finds it and the manifest
        // lists meta.xml.
        EXPECT_FALSE(doc->hasProperty(Property::Company));
        doc->setProperty(Property::Company, "Firma");
        EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
        const nlohmann::json after = independentRead(file);
        EXPECT_EQ(after["properties"]["Company"], "Firma");
        const auto& paths = after["manifest_paths"];
        EXPECT_NE(std::find(paths.begin(), paths.end(), "meta.xml"), paths.end());
        EXPECT_EQ(engine::openDocument(file)->property(Property::Company), "Firma");
    }
}

// An XML file of another kind is named for what it is.
TEST_F(OpenDocument, OtherXmlFilesSayWhatTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>",
         "it is a Word 2003 XML document, which Quorvane does not edit"},
        {"<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>",
         "it is an Excel 2003 XML workbook, which Quorvane does not edit"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         "it is an XML file whose root element is \"svg\""},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        const fs::path file = folder_ / "other.xml";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        try {
            engine::openDocument(file);
            ADD_FAILURE() << "opened";
        } catch (const engine::FormatError& e) {
            // Every case is NotEditable, and the description wraps the kind-specific reason in one
            // fixed sentence.
            EXPECT_EQ(e.code(), Error::NotEditable);
            EXPECT_EQ(e.description(),
                      "the file is not an OpenDocument file Quorvane edits (" + reason + ")");
        }
    }
}

TEST_F(OpenDocument, TextXmlCannotHoldIsRefusedBeforeAnythingIsWritten) {
    const fs::path file = folder_ / "talk.odp";
    testsupport::writeStoredZip(file, package());
    const std::string before = readAll(file);
    auto doc = engine::openDocument(file);
    // BEL, U+0007, is not allowed in XML 1.0; the refusal comes only at save, as SaveFailed, and
    // the file keeps its bytes.
    doc->setProperty(Property::Title, std::string("bell\x07"));
    try {
        doc->save(std::chrono::system_clock::now());
        ADD_FAILURE() << "saved";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), Error::SaveFailed);
        EXPECT_NE(e.description().find("U+0007"), std::string::npos) << e.description();
    }
    EXPECT_EQ(readAll(file), before);
}

// Family and kind come from what a file holds; a caller that takes presentations only is told
// which kind it got.
TEST_F(OpenDocument, FamilyAndKindByContent) {
    struct Case {
        std::string name;
        std::string mimetype;  // "" for a fixture
        engine::Family family;
        engine::Kind kind;
    };
    // Templates take the kind of their base type: ott is Text, otg is Drawing.
    const Case cases[] = {
        {"ooxml/deck.pptx", "", engine::Family::OfficeOpenXml, engine::Kind::Presentation},
        {"ooxml/document.docx", "", engine::Family::OfficeOpenXml, engine::Kind::Text},
        {"ooxml/workbook.xlsx", "", engine::Family::OfficeOpenXml, engine::Kind::Spreadsheet},
        {"cfb/deck.ppt", "", engine::Family::CompoundFile, engine::Kind::Presentation},
        {"cfb/word.doc", "", engine::Family::CompoundFile, engine::Kind::Text},
        {"cfb/workbook.xls", "", engine::Family::CompoundFile, engine::Kind::Spreadsheet},
        {"a.odp", kPresentation, engine::Family::OpenDocument, engine::Kind::Presentation},
        {"a.ott", "application/vnd.oasis.opendocument.text-template", engine::Family::OpenDocument,
         engine::Kind::Text},
        {"a.ods", "application/vnd.oasis.opendocument.spreadsheet", engine::Family::OpenDocument,
         engine::Kind::Spreadsheet},
        {"a.otg", "application/vnd.oasis.opendocument.graphics-template",
         engine::Family::OpenDocument, engine::Kind::Drawing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = folder_ / fs::path(c.name).filename();
        // Fixture cases copy real files from the test data; the others build a package whose
        // mimetype and manifest root type agree.
        if (c.mimetype.empty())
            fs::copy_file(fs::path(QUORVANE_TEST_DATA) / c.name, file);
        else
            testsupport::writeStoredZip(file,
                                        package({{"mimetype", c.mimetype},
                                                 {"META-INF/manifest.xml", manifest(c.mimetype)}}));
        auto doc = engine::openDocument(file);
        EXPECT_EQ(doc->family(), c.family);
        EXPECT_EQ(doc->kind(), c.kind);
        // openPresentation must succeed exactly for presentations; for any other kind it throws
        // NotEditable, naming the kind in words.
        try {
            engine::openPresentation(file);
            EXPECT_EQ(c.kind, engine::Kind::Presentation);
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), Error::NotEditable);
            EXPECT_EQ(e.description(), "the file is not a presentation (it is " +
                                           std::string(engine::kindInWords(c.kind)) + ")");
        }
    }
}

// A value that would push meta.xml past the cap on metadata parts, or a flat file past its
// own, is refused, naming the limit, before anything is written.
TEST_F(OpenDocument, ValueTooLargeIsRefusedNamingTheLimit) {
    const fs::path packaged = folder_ / "talk.odp";
    testsupport::writeStoredZip(packaged, package());
    const fs::path flat = folder_ / "talk.fodp";
    // A flat presentation with an empty body, so the Comments value makes up nearly all of the
    // file.
    std::ofstream(flat) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                        << kNamespaces << " office:mimetype=\"" << kPresentation
                        << "\"><office:body/></office:document>\n";
    const struct {
        fs::path file;
        size_t valueSize;
        std::string sizeSaid;
        // 40 << 20 is 41943040 bytes, past the 16 MiB cap on meta.xml, so the size in the message
        // begins "41943"; 70 << 20 is 73400320, beginning "734", past the 64 MiB cap on a flat
        // file.
        std::string limitSaid;
    } cases[] = {
        {packaged, 40 << 20, "would make the part \"meta.xml\" 41943",
         "a metadata part may hold at most 16 MiB"},
        {flat, 70 << 20, "would make the file 734",
         "an OpenDocument XML file may hold at most 64 MiB"},
    };
    for (const auto& c : cases) {
        const std::string before = readAll(c.file);
        auto doc = engine::openDocument(c.file);
        doc->setProperty(Property::Comments, std::string(c.valueSize, 'c'));
        try {
            doc->save(std::chrono::system_clock::now());
            ADD_FAILURE() << c.file << " saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), Error::SaveFailed);
            EXPECT_NE(e.description().find(c.sizeSaid), std::string::npos) << e.description();
            EXPECT_NE(e.description().find(c.limitSaid), std::string::npos) << e.description();
        }
        // Both caps are checked before any byte is written, so each file keeps its bytes.
        EXPECT_EQ(readAll(c.file), before) << c.file;
    }
}

// What a file carries about its own history, as office suites write it (values in other
// spellings than ours: a date without a zone or with fractions or an offset, a duration in
// days), laid out on lines so that a change shows in the white space too.
const std::string kXlinkNs = "xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
// Each history element sits on its own line, and the Version rides in an OOXMLCorePropertyVersion
// user-defined entry between the custom entries A, B and C.
const std::string kHistoryInside =
    "\n  <meta:initial-creator>Ann</meta:initial-creator>"
    "\n  <meta:creation-date>2012-04-03T10:20:30.123456789</meta:creation-date>"
    "\n  <dc:date>2013-05-06T07:08:09+02:00</dc:date>"
    "\n  <dc:creator>Bob</dc:creator>"
    "\n  <meta:editing-duration>P1DT2H3M59.5S</meta:editing-duration>"
    "\n  <meta:editing-cycles>7</meta:editing-cycles>"
    "\n  <meta:generator>Maker/1.0</meta:generator>"
    "\n  <meta:print-date>2014-01-02T03:04:05</meta:print-date>"
    "\n  <meta:printed-by>Carol</meta:printed-by>"
    "\n  <meta:template " +
    kXlinkNs +
    " xlink:type=\"simple\" xlink:actuate=\"onRequest\" xlink:href=\"C:\\Users\\ann\\t.otp\" "
    "xlink:title=\"t\"/>"
    "\n  <dc:language>de-DE</dc:language>"
    "\n  <meta:user-defined meta:name=\"A\">1</meta:user-defined>"
    "\n  <meta:user-defined meta:name=\"OOXMLCorePropertyVersion\">2.0</meta:user-defined>"
    "\n  <meta:user-defined meta:name=\"B\" meta:value-type=\"float\">2</meta:user-defined>"
    "\n  <meta:user-defined meta:name=\"C\">3</meta:user-defined>\n";
const std::string kHistory = meta(kHistoryInside);

// meta.xml of a package as it is stored, read by zipfile.
std::string metaXmlOf(const fs::path& file) {
    // The stored meta.xml bytes, taken straight from the package for byte-exact comparison.
    return testsupport::output(
        std::string(QUORVANE_PYTHON) +
        " -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
        ".read(sys.argv[2]))' " +
        testsupport::quoted(file.string()) + " meta.xml");
}

// The custom properties as the other reader finds them.
nlohmann::json odfCustom(const fs::path& file) {
    // Imports odf_props from the reader script's folder and prints the custom properties it finds
    // as JSON.
    const fs::path reader(QUORVANE_ODF_READER);
    return nlohmann::json::parse(testsupport::output(
        std::string(QUORVANE_PYTHON) + " -c 'import json, sys; sys.path.insert(0, sys.argv[1]); " +
        "import odf_props; print(json.dumps(odf_props.custom(sys.argv[2])))' " +
        testsupport::quoted(reader.parent_path().string()) + " " +
        testsupport::quoted(file.string())));
}

TEST_F(OpenDocument, HistoryReadsInOneSpelling) {
    const fs::path file = folder_ / "history.odp";
    testsupport::writeStoredZip(file, package({{"meta.xml", kHistory}}));
    auto doc = engine::openDocument(file);
    // Dates come out in UTC with a Z, so 2013-05-06T07:08:09+02:00 reads as 05:08:09Z;
    // P1DT2H3M59.5S gives 1440 + 120 + 3 = 1563 minutes, the 59.5 seconds not adding a minute.
    const std::pair<Property, std::optional<std::string>> cases[] = {
        {Property::Author, "Ann"},
        {Property::Created, "2012-04-03T10:20:30Z"},  // no zone: UTC, fractions dropped
        {Property::Modified, "2013-05-06T05:08:09Z"},
        {Property::LastSavedBy, "Bob"},
        {Property::EditingTime, "1563"},  // a day, two hours and three minutes
        {Property::Revision, "7"},
        {Property::Application, "Maker/1.0"},
        {Property::LastPrinted, "2014-01-02T03:04:05Z"},
        {Property::Template, "C:\\Users\\ann\\t.otp"},
        {Property::Language, "de-DE"},
        {Property::Version, "2.0"},
        {Property::Status, std::nullopt},
        {Property::Identifier, std::nullopt},
        {Property::HyperlinkBase, std::nullopt},
    };
    for (const auto& [p, value] : cases) {
        EXPECT_EQ(doc->value(p), value) << engine::propertyName(p);
        // holds is expected true for every property but HyperlinkBase, even for Status and
        // Identifier, which have no value, so it tells whether the format has a place for a
        // property rather than whether one is stored.
        EXPECT_EQ(doc->holds(p), p != Property::HyperlinkBase) << engine::propertyName(p);
    }
    // The entry that carries the Version is not a custom property.
    const auto custom = doc->storedCustom();
    // Only A, B and C remain as custom properties.
    EXPECT_EQ(custom.size(), 3u);
    EXPECT_FALSE(custom.contains("OOXMLCorePropertyVersion"));
}

TEST_F(OpenDocument, EachPropertyOfTheHistoryIsSetChangedAndRemoved) {
    struct Row {
        Property property;
        std::string value;
        std::string stored;  // the text the other reader finds
    };
    const Row rows[] = {
        {Property::LastSavedBy, "Dora", "Dora"},
        {Property::Revision, "12", "12"},
        {Property::Created, "2020-01-02T03:04:05Z", "2020-01-02T03:04:05Z"},
        {Property::Modified, "2021-02-03T04:05:06Z", "2021-02-03T04:05:06Z"},
        {Property::LastPrinted, "2022-03-04T05:06:07Z", "2022-03-04T05:06:07Z"},
        {Property::Status, "Final", "Final"},
        {Property::Language, "fr-FR", "fr-FR"},
        {Property::Identifier, "urn:isbn:1", "urn:isbn:1"},
        {Property::Version, "3.1", "3.1"},
        {Property::Template, "/home/ann/new <&>\t.ott", "/home/ann/new <&>\t.ott"},
        {Property::EditingTime, "135", "PT2H15M0S"},
    };
    struct File {
        const char* label;
        std::string inside;  // of office:meta
        bool flat;
    };
    // Each row runs on a package whose history already holds the property, on a package with an
    // empty office:meta, and on a flat file.
    const File files[] = {{"changed", kHistoryInside, false},
                          {"added", "", false},
                          {"changed in a flat file", kHistoryInside, true}};
    for (const File& f : files) {
        for (const Row& row : rows) {
            const std::string name(engine::propertyName(row.property));
            SCOPED_TRACE(std::string(f.label) + " " + name);
            // The file is written afresh for each row, so no row sees what an earlier one changed.
            const fs::path file = folder_ / (f.flat ? "history.fodp" : "history.odp");
            if (f.flat)
                std::ofstream(file, std::ios::binary | std::ios::trunc)
                    << "<office:document " << kNamespaces << " office:mimetype=\"" << kPresentation
                    << "\"><office:meta>" << f.inside << "</office:meta></office:document>";
            else
                testsupport::writeStoredZip(file, package({{"meta.xml", meta(f.inside)}}));
            auto doc = engine::openDocument(file);
            doc->setProperty(row.property, row.value);
            EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
            nlohmann::json read = independentRead(file);
            EXPECT_EQ(read["properties"][name], row.stored);
            EXPECT_EQ(engine::openDocument(file)->property(row.property), row.value);
            // The same open document is saved a second time after the removal, so a document
            // object stays usable after a save.
            doc->removeProperty(row.property);
            EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
            read = independentRead(file);
            EXPECT_EQ(read["properties"][name], "");
            // The print record goes as a whole.
            EXPECT_EQ(read["properties"]["printed by"],
                      row.property == Property::LastPrinted || f.inside.empty() ? "" : "Carol");
            EXPECT_FALSE(engine::openDocument(file)->hasProperty(row.property));
        }
    }
    // A new template is the simple link office suites write, its namespace declared.
    const fs::path file = folder_ / "template.odp";
    testsupport::writeStoredZip(file, package());
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Template, "t.ott");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    // The link carries its own xlink declaration, since the office:document-meta root declares no
    // xlink namespace.
    EXPECT_NE(metaXmlOf(file).find("<meta:template xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                   "xlink:type=\"simple\" xlink:actuate=\"onRequest\" "
                                   "xlink:href=\"t.ott\"/>"),
              std::string::npos)
        << metaXmlOf(file);
}

// What a clean of the file's history does, and undoing it: every value, in whatever spelling,
// and every entry comes back where it stood, so that meta.xml is as it was, byte for byte.
TEST_F(OpenDocument, UndoingARemovalPutsBackEveryByte) {
    // The properties a history clean removes; Revision and EditingTime are reset instead, to "1"
    // and "0".
    const std::vector<Property> removed = {Property::Author, Property::LastSavedBy,
                                           Property::Template, Property::LastPrinted,
                                           Property::Version};
    const std::map<Property, std::string> reset = {{Property::Revision, "1"},
                                                   {Property::EditingTime, "0"}};
    struct Case {
        const char* label;
        bool properties;
        std::vector<std::string> custom;
    };
    const Case cases[] = {
        {"one custom property between others", false, {"B"}},
        {"every custom property", false, {"A", "B", "C"}},
        {"the history and every custom property", true, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = folder_ / "clean.odp";
        testsupport::writeStoredZip(file, package({{"meta.xml", kHistory}}));
        auto doc = engine::openDocument(file);
        std::map<Property, std::pair<std::string, std::string>> before;
        // Records each stored property's shown value together with its stored form, which keeps
        // the original spelling, such as the offset date.
        for (Property p : engine::kEveryProperty) {
            if (const auto form = doc->storedForm(p))
                before[p] = {doc->property(p), *form};
        }
        const engine::CustomProperties custom = doc->storedCustom();
        if (c.properties) {
            for (Property p : removed)
                doc->removeProperty(p);
            for (const auto& [p, value] : reset)
                doc->setProperty(p, value);
        }
        for (const std::string& name : c.custom)
            doc->removeCustom(name);
        const auto savedAt = std::chrono::system_clock::now();
        doc->touchModified(savedAt);
        EXPECT_TRUE(doc->save(savedAt));
        const nlohmann::json cleaned = independentRead(file);
        // Removing LastPrinted takes the printed-by entry with it, so Carol is gone only when the
        // history was cleaned.
        EXPECT_EQ(cleaned["properties"]["printed by"], c.properties ? "" : "Carol");
        // There are three custom entries, A, B and C, and the reader must still find those not
        // removed.
        EXPECT_EQ(odfCustom(file).size(), 3 - c.custom.size());

        auto again = engine::openDocument(file);
        // Restores only where the stored form differs, passing value and stored form together so
        // the original spelling is written back; untouched entries are left alone.
        for (const auto& [p, stored] : before) {
            if (again->storedForm(p) != stored.second)
                again->restoreProperty(p, stored.first, stored.second);
        }
        // Custom properties go back with their saved type and value, and the resulting meta.xml
        // must equal kHistory, positions included.
        for (const std::string& name : c.custom)
            again->setCustom(name, custom.at(name));
        EXPECT_TRUE(again->save(std::chrono::system_clock::now()));
        EXPECT_EQ(metaXmlOf(file), kHistory);
    }
}

TEST_F(OpenDocument, WhatTheFormatCannotHoldIsRefused) {
    const fs::path file = folder_ / "history.odp";
    testsupport::writeStoredZip(file, package({{"meta.xml", kHistory}}));
    const std::string before = readAll(file);
    // Each case must be refused at save with SaveFailed and this exact message, leaving the file's
    // bytes as they were.
    const std::tuple<Property, std::string, std::string> cases[] = {
        {Property::Revision, "1.5",
         "an OpenDocument file holds the Revision as a whole number, which \"1.5\" is not"},
        {Property::Revision, "-1",
         "an OpenDocument file holds the Revision as a whole number, which \"-1\" is not"},
        {Property::HyperlinkBase, "http://example.com/",
         "this kind of file has no place for the Hyperlink base"},
        {Property::Application, "Other/2.0",
         "the Application is set by the program that saves the file, not by hand"},
        {Property::Created, "yesterday", "the Created \"yesterday\" is not a date"},
        {Property::EditingTime, "1.5", "the Editing time \"1.5\" is not a whole number of minutes"},
    };
    for (const auto& [p, value, reason] : cases) {
        SCOPED_TRACE(reason);
        auto doc = engine::openDocument(file);
        doc->setProperty(p, value);
        try {
            doc->save(std::chrono::system_clock::now());
            ADD_FAILURE() << "saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), Error::SaveFailed);
            EXPECT_EQ(e.description(), reason);
        }
        EXPECT_EQ(readAll(file), before);
    }
    // Removing what the format has no place for changes nothing.
    auto doc = engine::openDocument(file);
    // HyperlinkBase has no place in this format, so removing it stages nothing and save returns
    // false.
    doc->removeProperty(Property::HyperlinkBase);
    EXPECT_FALSE(doc->save(std::chrono::system_clock::now()));
    // The entries that carry built-in properties are not custom properties of that name.
    for (const auto& [name, property] : {std::pair{"OOXMLCorePropertyContentStatus", "Status"},
                                         {"ooxmlcorepropertyidentifier", "Identifier"},
                                         {"OOXMLCorePropertyVersion", "Version"}}) {
        SCOPED_TRACE(name);
        auto custom = engine::openDocument(file);
        // setCustom accepts the name; the refusal comes at save.
        custom->setCustom(name, {engine::CustomType::Text, "x", {}, {}});
        try {
            custom->save(std::chrono::system_clock::now());
            ADD_FAILURE() << "saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.description(), "\"" + std::string(name) + "\" holds the " + property +
                                           " in an OpenDocument file; set it as the " + property +
                                           " property instead");
        }
        EXPECT_EQ(readAll(file), before);
    }
}

// Keeping the dates: the last-saved date stays, and meta.xml keeps its time in the package;
// nothing but the changed property moves, not even a value staged as it is stored. Moving them: the
// date is the time of the save.
TEST_F(OpenDocument, DatesMoveOnlyWhenTheRunMovesThem) {
    const fs::path file = folder_ / "history.odp";
    testsupport::writeStoredZip(file, package({{"meta.xml", kHistory}}));
    const nlohmann::json before = independentRead(file);
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Language, "en-GB");
    // The date it was created in our spelling is the stored one: its text stays.
    doc->setProperty(Property::Created, "2012-04-03T10:20:30Z");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json kept = independentRead(file);
    // Without touchModified the dc:date keeps its stored text, offset included, and every zip
    // entry keeps its time.
    EXPECT_EQ(kept["date"], "2013-05-06T07:08:09+02:00");
    EXPECT_EQ(kept["times"], before["times"]);
    std::string expected = kHistory;
    // 7 is the length of ">de-DE<", which becomes ">en-GB<"; nothing else in meta.xml may change.
    expected.replace(expected.find(">de-DE<"), 7, ">en-GB<");
    EXPECT_EQ(metaXmlOf(file), expected);

    const auto savedAt = std::chrono::system_clock::now();
    doc->setProperty(Property::Language, "en-US");
    doc->touchModified(savedAt);
    EXPECT_TRUE(doc->save(savedAt));
    const nlohmann::json moved = independentRead(file);
    EXPECT_EQ(moved["date"], engine::dateText(std::chrono::floor<std::chrono::seconds>(savedAt)));
    // Once the date moves, only meta.xml's entry time changes; content.xml keeps its own.
    EXPECT_NE(moved["times"]["meta.xml"], before["times"]["meta.xml"]);
    EXPECT_EQ(moved["times"]["content.xml"], before["times"]["content.xml"]);
}

// The preview picture goes with its manifest entry, and comes back as it was; a flat file has
// none.
TEST_F(OpenDocument, PreviewPictureIsTakenOutAndPutBack) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Lists the thumbnail between the root and content.xml, with line breaks and indentation, so
    // putting it back must restore its position and layout exactly.
    const std::string manifestXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\">\n <manifest:file-entry manifest:full-path=\"/\" "
        "manifest:version=\"1.3\" manifest:media-type=\"" +
        kPresentation +
        "\"/>\n <manifest:file-entry manifest:full-path=\"Thumbnails/thumbnail.png\" "
        "manifest:media-type=\"image/png\"/>\n <manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n "
        "<manifest:file-entry manifest:full-path=\"meta.xml\" "
        "manifest:media-type=\"text/xml\"/>\n</manifest:manifest>\n";
    const fs::path file = folder_ / "picture.odp";
    testsupport::writeStoredZip(
        file, package({{"Thumbnails/thumbnail.png", png}, {"META-INF/manifest.xml", manifestXml}}));
    const nlohmann::json before = independentRead(file);
    auto doc = engine::openDocument(file);
    const auto picture = doc->thumbnail();
    ASSERT_TRUE(picture);
    // nullopt takes the picture out together with its manifest entry, while meta.xml stays
    // byte-equal to kMeta.
    doc->setThumbnail(std::nullopt);
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json taken = independentRead(file);
    EXPECT_TRUE(taken["thumbnails"].empty());
    EXPECT_EQ(taken["manifest_paths"],
              nlohmann::json::parse(R"(["/", "content.xml", "meta.xml"])"));
    EXPECT_EQ(metaXmlOf(file), kMeta);
    EXPECT_FALSE(engine::openDocument(file)->thumbnail());

    auto again = engine::openDocument(file);
    // Setting the same picture back restores the entry, and the manifest comes back byte for byte.
    again->setThumbnail(picture);
    EXPECT_TRUE(again->save(std::chrono::system_clock::now()));
    const nlohmann::json back = independentRead(file);
    EXPECT_EQ(back["thumbnails"], before["thumbnails"]);
    EXPECT_EQ(back["manifest_paths"], before["manifest_paths"]);
    EXPECT_EQ(testsupport::output(std::string(QUORVANE_PYTHON) +
                                  " -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile."
                                  "ZipFile(sys.argv[1]).read(\"META-INF/manifest.xml\"))' " +
                                  testsupport::quoted(file.string())),
              manifestXml);
    EXPECT_EQ(engine::openDocument(file)->thumbnail(), picture);

    const fs::path flat = folder_ / "doc.fodp";
    std::ofstream(flat) << "<office:document " << kNamespaces << " office:mimetype=\""
                        << kPresentation << "\"/>";
    // A flat file is no package, so it has no picture.
    EXPECT_FALSE(engine::openDocument(flat)->thumbnail());
}

TEST(Keywords, SplitAtCommasTrimmedAndJoinedAgain) {
    // Values are split at commas, spaces and tabs are trimmed, empty items are dropped and the
    // rest is joined with ", "; when nothing remains the value is absent.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a, b", "a, b"},   {" a ,b,, c ", "a, b, c"}, {"one two", "one two"},
        {"", std::nullopt}, {" , ", std::nullopt},     {"\ta\t,b", "a, b"},
    };
    for (const auto& [value, stored] : cases)
        EXPECT_EQ(engine::odf::asStored(Property::Keywords, value), stored) << value;
    // Other properties, such as the Title, pass through unchanged.
    EXPECT_EQ(engine::odf::asStored(Property::Title, " a,b "), " a,b ");
}

// A list shown is the list set: keywords that the plain form would split or trim are quoted.
TEST(Keywords, WhatIsShownSetsTheSameKeywords) {
    using List = std::vector<std::string>;
    // Quoting, as these cases show, applies to a keyword with a comma, with leading or trailing
    // white space, starting with a quote, or empty; quotes inside a quoted keyword are doubled,
    // while inner quotes in say "hi" stay bare.
    const std::pair<List, std::string> cases[] = {
        {{"a", "b"}, "a, b"},
        {{"a,b", " spaced ", "Smith, John"}, R"("a,b", " spaced ", "Smith, John")"},
        {{"say \"hi\"", "\"quoted\"", ""}, R"(say "hi", """quoted""", "")"},
        {{"\t", "x"}, "\"\t\", x"},
    };
    // Each shown string must split back into exactly the list it came from.
    for (const auto& [keywords, shown] : cases) {
        EXPECT_EQ(engine::odf::joinKeywords(keywords), shown);
        EXPECT_EQ(engine::odf::splitKeywords(shown), keywords) << shown;
    }
    // What a hand types: a quote that does not close a keyword is part of it.
    const std::pair<std::string, List> typed[] = {
        {R"("a, b)", {"\"a", "b"}},
        {R"("a" b, c)", {"\"a\" b", "c"}},
        {R"( "x" , y)", {"x", "y"}},
    };
    // White space around a quoted keyword is trimmed, so " "x" , y" gives x and y.
    for (const auto& [value, keywords] : typed)
        EXPECT_EQ(engine::odf::splitKeywords(value), keywords) << value;
}

}  // namespace
