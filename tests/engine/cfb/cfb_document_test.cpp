#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "engine/core/errors.h"
#include "engine/core/test_hooks.h"
#include "engine/formats/formats.h"
#include "engine/save/safe_save.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Property;

namespace {

// 2024-05-06 07:08:09 UTC
const auto kSavedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1714979289));

const std::map<Property, std::string> kValues = {
    {Property::Title, "  Zoë's <review> & \"plan\"  "},
    {Property::Subject, ""},
    {Property::Author, "Ann Example"},
    {Property::Manager, "Grüße, Łukasz"},
    {Property::Company, "日本の会社 😀"},
    {Property::Category, "Q3"},
    {Property::Keywords, "alpha; beta"},
    {Property::Comments, "line one\nline two"},
};

void saveAll(const std::filesystem::path& file, const std::map<Property, std::string>& values) {
    auto doc = engine::openDocument(file.string());
    for (const auto& [p, v] : values)
        doc->setProperty(p, v);
    doc->touchModified(kSavedAt);  // as a run does
    doc->save(kSavedAt);
}

void expectReadBack(const std::filesystem::path& file,
                    const std::map<Property, std::string>& values) {
    for (const auto& [p, v] : values)
        EXPECT_EQ(oleField(file, "properties." + std::string(engine::propertyName(p))), v)
            << engine::propertyName(p);
    EXPECT_EQ(oleField(file, "last_saved"), "2024-05-06T07:08:09");
    auto doc = engine::openDocument(file.string());
    for (const auto& [p, v] : values)
        EXPECT_EQ(doc->property(p), v) << engine::propertyName(p);
}

}  // namespace

// Every property, on decks in each container version and code page, read back by olefile;
// every stream but the two property sets keeps its bytes and directory fields.
TEST(CfbDocument, SetsEveryPropertyAndKeepsEverythingElse) {
    for (std::string name : {"deck.ppt", "deck_v4.ppt", "deck_cp1252.ppt"}) {
        SCOPED_TRACE(name);
        ScratchFolder dir{"cfb"};
        auto file = dir.copy(cfbFile(name));
        saveAll(file, kValues);
        expectReadBack(file, kValues);
        EXPECT_EQ(oleChangedStreams(cfbFile(name), file),
                  "DocumentSummaryInformation SummaryInformation");
        // Nothing is left beside the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(CfbDocument, ReadsStoredValues) {
    auto doc = engine::openDocument(cfbFile("deck.ppt"));
    EXPECT_EQ(doc->property(Property::Title), "Quarterly review");
    EXPECT_EQ(doc->property(Property::Subject), "Numbers");
    EXPECT_EQ(doc->property(Property::Comments), "First draft");
    EXPECT_EQ(doc->property(Property::Company), "");
}

// ExifTool, a second independent reader, agrees on what was written.
TEST(CfbDocument, ExifToolReadsTheValues) {
    if (std::string(QUORVANE_EXIFTOOL).find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "exiftool is not installed";
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("deck_cp1252.ppt"));
    // ExifTool trims trailing spaces from what it prints, so these values have none.
    const std::map<Property, std::string> values = {
        {Property::Title, "  Zoë's <review> & \"plan\""},
        {Property::Company, "日本の会社 😀"},
        {Property::Manager, "Grüße, Łukasz"}};
    saveAll(file, values);
    std::string out = output(quoted(QUORVANE_EXIFTOOL) + " -s3 -Title -Company -Manager " +
                             quoted(file.string()));
    EXPECT_EQ(out, values.at(Property::Title) + "\n" + values.at(Property::Company) + "\n" +
                       values.at(Property::Manager) + "\n");
}

// A code page stays while it can hold the text; otherwise the section moves to UTF-8 and its
// other strings are re-encoded, so nothing is lost.
TEST(CfbDocument, CodePageKeptOrValueStoredAsUnicode) {
    struct Case {
        std::string title;
        std::string codePage;
    };
    for (const Case& c : {Case{"Café", "1252"}, Case{"Παρουσίαση 日本 😀", "65001"}}) {
        SCOPED_TRACE(c.title);
        ScratchFolder dir{"cfb"};
        auto file = dir.copy(cfbFile("deck_cp1252.ppt"));
        saveAll(file, {{Property::Title, c.title}});
        EXPECT_EQ(oleField(file, "codepage"), c.codePage);
        EXPECT_EQ(oleField(file, "properties.Title"), c.title);
        EXPECT_EQ(oleField(file, "properties.Subject"), "Numbers");
        EXPECT_EQ(oleChangedStreams(cfbFile("deck_cp1252.ppt"), file), "SummaryInformation");
    }
}

// Missing property streams are created, with a CodePage (1252, or 65001 for text beyond
// it), and linked into the directory as a balanced red-black tree in name order.
TEST(CfbDocument, CreatesMissingStreams) {
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("no_summary.ppt"));
    saveAll(file, kValues);
    expectReadBack(file, kValues);
    EXPECT_EQ(oleField(file, "codepage"), "1252");
    EXPECT_EQ(oleField(file, "codepage_doc"), "65001");
    EXPECT_EQ(oleField(file, "tree_problems"), "[]");
    EXPECT_EQ(oleChangedStreams(cfbFile("no_summary.ppt"), file),
              "DocumentSummaryInformation SummaryInformation");
}

// Only the Title is set: the document summary stream is not touched at all.
TEST(CfbDocument, UntouchedStreamsStayAsTheyWere) {
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("deck.ppt"));
    saveAll(file, {{Property::Title, "x"}});
    EXPECT_EQ(oleChangedStreams(cfbFile("deck.ppt"), file), "SummaryInformation");
}

// The document summary stream holds only the user-defined section: the built-in section
// is added in front of it and the user-defined section moves, bytes unchanged.
TEST(CfbDocument, PropertySetGainsASection) {
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("user_section_only.ppt"));
    const std::string before = oleField(file, "streams.DocumentSummaryInformation.sections");
    ASSERT_EQ(before.find("02d5cdd5"), std::string::npos);
    saveAll(file, {{Property::Company, "Falcon Ltd"}});
    EXPECT_EQ(oleField(file, "properties.Company"), "Falcon Ltd");
    std::string doc =
        "\x05"
        "DocumentSummaryInformation";
    std::string after = oleField(file, "streams." + doc + ".sections");
    EXPECT_NE(after.find("\"fmtid\": \"02d5cdd59c2e1b10939708002b2cf9ae\", \"offset\": 68"),
              std::string::npos)
        << after;
    std::string userSha =
        oleField(cfbFile("user_section_only.ppt"), "streams." + doc + ".sections");
    auto sha = [](const std::string& s) { return s.substr(s.rfind("\"sha1\""), 50); };
    EXPECT_EQ(sha(after), sha(userSha));
}

// A value that carries a property stream over the 4096-byte mini-stream cutoff and back.
TEST(CfbDocument, StreamCrossesTheMiniStreamCutoffBothWays) {
    for (std::string name : {"deck.ppt", "deck_v4.ppt"}) {
        SCOPED_TRACE(name);
        ScratchFolder dir{"cfb"};
        auto file = dir.copy(cfbFile(name));
        const std::string big(6000, 'M');
        saveAll(file, {{Property::Manager, big}});
        EXPECT_EQ(oleField(file, "properties.Manager"), big);
        EXPECT_GE(std::stoi(oleField(file,
                                     "streams.\x05"
                                     "DocumentSummaryInformation.size")),
                  4096);
        saveAll(file, {{Property::Manager, "small again"}});
        EXPECT_EQ(oleField(file, "properties.Manager"), "small again");
        EXPECT_LT(std::stoi(oleField(file,
                                     "streams.\x05"
                                     "DocumentSummaryInformation.size")),
                  4096);
        EXPECT_EQ(oleChangedStreams(cfbFile(name), file),
                  "DocumentSummaryInformation SummaryInformation");
    }
}

// A FAT that just fills the header's 109 slots must grow a DIFAT sector.
TEST(CfbDocument, FatGrowsBeyondTheHeaderSlots) {
    ScratchFolder dir{"cfb"};
    auto file = dir.path() / "difat.ppt";
    output(quoted(QUORVANE_PYTHON) + " " + quoted(cfbFile("make_fixtures.py")) + " --difat " +
           quoted(file.string()));
    std::filesystem::copy_file(file, dir.path() / "pristine.ppt");
    ASSERT_EQ(oleField(file, "fat_sectors"), "109");
    ASSERT_EQ(oleField(file, "difat_sectors"), "0");
    const std::string big(9000, 'K');
    saveAll(file, {{Property::Keywords, big}, {Property::Company, big}});
    EXPECT_EQ(oleField(file, "properties.Keywords"), big);
    EXPECT_EQ(oleField(file, "properties.Company"), big);
    EXPECT_EQ(oleField(file, "fat_sectors"), "110");
    EXPECT_EQ(oleField(file, "difat_sectors"), "1");
    EXPECT_EQ(oleChangedStreams(dir.path() / "pristine.ppt", file),
              "DocumentSummaryInformation SummaryInformation");
}

TEST(CfbDocument, RefusesWhatItMustNotChange) {
    struct Case {
        std::string fixture;
        engine::Error code;
        std::string reason;
    };
    const Case cases[] = {
        {"encrypted_package.ppt", engine::Error::Encrypted, "encrypted"},
        {"encrypted_summary.ppt", engine::Error::Encrypted, "encrypted"},
        {"encrypted_token.ppt", engine::Error::Encrypted, "encrypted"},
        {"word.doc", engine::Error::NotEditable, "(it is a text document)"},
        {"workbook.xls", engine::Error::NotEditable, "(it is a spreadsheet)"},
        {"pp40.ppt", engine::Error::TooOld, "older than 97"},
        {"fat_loop.ppt", engine::Error::Damaged, "loops or crosses"},
        {"fat_cross.ppt", engine::Error::Damaged, "loops or crosses"},
        {"fat_outside.ppt", engine::Error::Damaged, "leaves the file"},
        {"directory_cycle.ppt", engine::Error::Damaged, "cycle"},
        {"truncated.ppt", engine::Error::Damaged, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ScratchFolder dir{"cfb"};
        auto file = dir.copy(cfbFile(c.fixture));
        try {
            engine::openPresentation(file.string());
            ADD_FAILURE() << "opened";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(file), readAll(cfbFile(c.fixture)));
    }
}

// A failing write leaves the original byte for byte, and no temporary file behind.
TEST(CfbDocument, FailedSaveLeavesTheOriginal) {
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("deck.ppt"));
    auto doc = engine::openDocument(file.string());
    doc->setProperty(Property::Title, "never written");
    engine::testing::SaveFaults faults;
    faults.failWriteAfterBytes = 100000;
    engine::testing::setSaveFaults(faults);
    EXPECT_THROW(doc->save(kSavedAt), engine::FormatError);
    engine::testing::clearSaveFaults();
    EXPECT_EQ(readAll(file), readAll(cfbFile("deck.ppt")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The staged value survives the failure and a later save succeeds.
    doc->save(kSavedAt);
    EXPECT_EQ(oleField(file, "properties.Title"), "never written");
    // The same document saves again, from the file it wrote.
    doc->setProperty(Property::Subject, "second save");
    doc->save(kSavedAt);
    EXPECT_EQ(oleField(file, "properties.Title"), "never written");
    EXPECT_EQ(oleField(file, "properties.Subject"), "second save");
}

TEST(CfbDocument, RefusesANullCharacter) {
    ScratchFolder dir{"cfb"};
    auto file = dir.copy(cfbFile("deck.ppt"));
    auto doc = engine::openDocument(file.string());
    doc->setProperty(Property::Title, std::string("a\0b", 3));
    EXPECT_THROW(doc->save(kSavedAt), engine::FormatError);
    EXPECT_EQ(readAll(file), readAll(cfbFile("deck.ppt")));
}

namespace {

// BASE (word.doc, workbook.xls) with a summary section of that style from make_fixtures.py,
// one that declares no code page.
std::filesystem::path withSummary(const ScratchFolder& dir, const std::string& style,
                                  const std::string& base) {
    const auto file = dir.path() / (style + "_" + base);
    output(quoted(QUORVANE_PYTHON) + " " + quoted(cfbFile("make_fixtures.py").string()) +
           " --summary " + style + " " + base + " " + quoted(file.string()));
    return file;
}

}  // namespace

// A section without a CodePage property gets text every reader decodes the same: UTF-16 where
// it holds UTF-16 already, else 8-bit text with the code page it is in declared. The types
// are those of the summary section's properties (1 CodePage, 0x1E VT_LPSTR, 0x1F VT_LPWSTR).
TEST(CfbDocument, SectionWithoutACodePageGetsTextReadersCanDecode) {
    struct Case {
        std::string style;
        std::string base;
        std::map<Property, std::string> values;
        std::map<Property, std::string> kept;  // stored before, read back unchanged
        std::string types;
    };
    const Case cases[] = {
        {"utf16",
         "workbook.xls",
         {{Property::Subject, "Sübject — 2"}, {Property::Keywords, "alpha, béta"}},
         {{Property::Title, "Tïtle ☃"}, {Property::Author, "Ann Example"}},
         R"({"2": 31, "3": 31, "4": 31, "5": 31, "13": 64})"},
        {"narrow",
         "word.doc",
         {{Property::Subject, "Sübject"}},
         {{Property::Title, "Café"}},
         R"({"1": 2, "2": 30, "3": 30, "13": 64})"},
        {"narrow",
         "workbook.xls",
         {{Property::Keywords, "alpha, béta — ☃"}},
         {{Property::Title, "Café"}},
         R"({"1": 2, "2": 30, "5": 30, "13": 64})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style + " " + c.base);
        ScratchFolder dir{"cfb"};
        const auto file = withSummary(dir, c.style, c.base);
        saveAll(file, c.values);
        std::map<Property, std::string> all = c.values;
        all.insert(c.kept.begin(), c.kept.end());
        expectReadBack(file, all);
        const std::string summary = "streams.\x05SummaryInformation.";
        EXPECT_EQ(oleField(file, summary + "types"), c.types);
        EXPECT_EQ(oleField(file, summary + "string_problems"), "[]");
    }
    // The code page declared is the one the text is in: 1252 while it holds every character,
    // UTF-8 for text beyond it.
    ScratchFolder dir{"cfb"};
    for (const auto& [text, codePage] :
         {std::pair{"Sübject", "1252"}, std::pair{"béta — ☃", "65001"}}) {
        const auto file = withSummary(dir, "narrow", "word.doc");
        saveAll(file, {{Property::Subject, text}});
        EXPECT_EQ(oleField(file, "codepage"), codePage);
        std::filesystem::remove(file);
    }
}

// UTF-16 text is read as other readers read it: up to its first null character, with an
// unpaired surrogate shown as U+FFFD; the file can be written again.
TEST(CfbDocument, ReadsUtf16TextAsReadersDo) {
    ScratchFolder dir{"cfb"};
    const auto file = withSummary(dir, "odd_utf16", "word.doc");
    auto doc = engine::openDocument(file.string());
    EXPECT_EQ(doc->property(Property::Title), "AB\xEF\xBF\xBD");
    EXPECT_EQ(doc->property(Property::Subject), "AB");
    doc->setProperty(Property::Title, "Replaced");
    doc->save(kSavedAt);
    EXPECT_EQ(oleField(file, "properties.Title"), "Replaced");
    EXPECT_EQ(engine::openDocument(file.string())->property(Property::Subject), "AB");
}
