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

const std::string kPresentation = "application/vnd.oasis.opendocument.presentation";
const std::string kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const std::string kNamespaces = "xmlns:office=\"" + kOffice +
                                "\" xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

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
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           (doctype.empty() ? "<!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD "
                              "Manifest 1.0//EN\" \"Manifest.dtd\">"
                            : doctype) +
           "\n<manifest:manifest>\n <manifest:file-entry manifest:media-type=\"" + rootType +
           "\" manifest:full-path=\"/\"/>\n <manifest:file-entry "
           "manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
           "</manifest:manifest>";
}

std::string meta(const std::string& inside, const std::string& before = "") {
    return before + "<office:document-meta " + kNamespaces +
           " office:version=\"1.3\"><office:meta>" + inside +
           "</office:meta></office:document-meta>";
}

const std::string kMeta = meta(
    "<meta:generator>Maker/1.0</meta:generator><dc:title>old</dc:title>"
    "<meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword>"
    "<meta:user-defined meta:name=\"Category\">cat</meta:user-defined>"
    "<meta:user-defined meta:name=\"Company\" meta:value-type=\"float\">1.5</meta:user-defined>"
    "<meta:user-defined meta:name=\"Other\">kept</meta:user-defined>");

// A small presentation package; `change` replaces or adds entries by name, "(none)" drops one.
Entries package(const Entries& change = {}) {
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
    std::erase_if(entries, [](const auto& e) { return e.second == "(none)"; });
    return entries;
}

// The first entry marked as deflated, in its local and its central header.
void compressFirst(std::string& zip) {
    zip[8] = 8;
    zip[zip.find("PK\x01\x02") + 10] = 8;
}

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
        folder_ = fs::path(::testing::TempDir()) / ("odf-" + std::to_string(::getpid())) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

struct Hostile {
    const char* label;
    Entries entries;
    std::function<void(std::string&)> spoil;
    Error code;
    const char* reason;
};

TEST_F(OpenDocument, HostilePackagesAreRefusedWithTheirReasonAndLeftAsTheyWere) {
    Entries contentFirst = package();
    std::rotate(contentFirst.begin(), contentFirst.begin() + 1, contentFirst.begin() + 2);
    Entries twoMetas = package();
    twoMetas.emplace_back("meta.xml", kMeta);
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
        {"meta.xml in two spellings",
         package({{"META.XML", kMeta}}),
         {},
         Error::Damaged,
         "name the same file"},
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
    for (const Hostile& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path file = folder_ / "hostile.odp";
        testsupport::writeStoredZip(file, row.entries, row.spoil);
        const std::string before = readAll(file);
        try {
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

    const nlohmann::json before = independentRead(file);
    const std::map<Property, std::string> values = {
        {Property::Title, "Titel <ä & ✓>"}, {Property::Subject, "S"},
        {Property::Author, "Autorin"},      {Property::Manager, "Chef 中"},
        {Property::Company, "Firma"},       {Property::Category, "Kategorie"},
        {Property::Keywords, "x , y,z"},    {Property::Comments, "eins\r\nzwei"}};
    for (const auto& [p, v] : values)
        doc->setProperty(p, v);
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    const nlohmann::json after = independentRead(file);
    for (const auto& [p, v] : values) {
        const std::string expected = p == Property::Keywords ? "x, y, z" : v;
        EXPECT_EQ(after["properties"][std::string(engine::propertyName(p))], expected)
            << engine::propertyName(p);
    }
    EXPECT_EQ(after["kept"], before["kept"]);
    EXPECT_EQ(after["entries"], before["entries"]);
    EXPECT_TRUE(after["mimetype_first_stored"].get<bool>());
    EXPECT_NE(after["date"], "");
    // The Category stays in the entry the file had, and a typed entry becomes text.
    const std::string saved = readAll(file);
    EXPECT_NE(saved.find("meta:name=\"Category\">Kategorie<"), std::string::npos);
    EXPECT_EQ(saved.find("OOXMLCorePropertyCategory"), std::string::npos);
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
    EXPECT_EQ(doc->property(Property::Category), "o");  // the converted name wins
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

TEST_F(OpenDocument, TextXmlCannotHoldIsRefusedBeforeAnythingIsWritten) {
    const fs::path file = folder_ / "talk.odp";
    testsupport::writeStoredZip(file, package());
    const std::string before = readAll(file);
    auto doc = engine::openDocument(file);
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
        if (c.mimetype.empty())
            fs::copy_file(fs::path(QUORVANE_TEST_DATA) / c.name, file);
        else
            testsupport::writeStoredZip(file,
                                        package({{"mimetype", c.mimetype},
                                                 {"META-INF/manifest.xml", manifest(c.mimetype)}}));
        auto doc = engine::openDocument(file);
        EXPECT_EQ(doc->family(), c.family);
        EXPECT_EQ(doc->kind(), c.kind);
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

TEST(Keywords, SplitAtCommasTrimmedAndJoinedAgain) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a, b", "a, b"},   {" a ,b,, c ", "a, b, c"}, {"one two", "one two"},
        {"", std::nullopt}, {" , ", std::nullopt},     {"\ta\t,b", "a, b"},
    };
    for (const auto& [value, stored] : cases)
        EXPECT_EQ(engine::odf::asStored(Property::Keywords, value), stored) << value;
    EXPECT_EQ(engine::odf::asStored(Property::Title, " a,b "), " a,b ");
}

// A list shown is the list set: keywords that the plain form would split or trim are quoted.
TEST(Keywords, WhatIsShownSetsTheSameKeywords) {
    using List = std::vector<std::string>;
    const std::pair<List, std::string> cases[] = {
        {{"a", "b"}, "a, b"},
        {{"a,b", " spaced ", "Smith, John"}, R"("a,b", " spaced ", "Smith, John")"},
        {{"say \"hi\"", "\"quoted\"", ""}, R"(say "hi", """quoted""", "")"},
        {{"\t", "x"}, "\"\t\", x"},
    };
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
    for (const auto& [value, keywords] : typed)
        EXPECT_EQ(engine::odf::splitKeywords(value), keywords) << value;
}

}  // namespace
