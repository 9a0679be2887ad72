// The properties a compound file carries about its own history (who saved it, when, from
// which template...), its preview picture, and each put back as it was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Property;

namespace {

// 2024-05-06 07:08:09 UTC
const auto kSavedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1714979289));

// BASE with property sets that hold its history in spellings of their own: dates with
// fractions of a second, a 90-second editing time, Windows-1252 text, a thumbnail and an
// unpadded dictionary holding the hyperlink base and a custom property (make_fixtures.py).
std::filesystem::path withHistory(const ScratchFolder& dir, const std::string& base) {
    const auto file = dir.path() / ("history_" + base);
    output(quoted(QUORVANE_PYTHON) + " " + quoted(cfbFile("make_fixtures.py").string()) +
           " --history " + base + " " + quoted(file.string()));
    return file;
}

using Values = std::map<Property, std::optional<std::string>>;

void save(const std::filesystem::path& file, const Values& values) {
    auto doc = engine::openDocument(file.string());
    for (const auto& [p, v] : values) {
        if (v)
            doc->setProperty(p, *v);
        else
            doc->removeProperty(p);
    }
    doc->save(kSavedAt);
}

// What olefile and this module's own walk read, and what the engine reads, agree with
// `values` (nullopt: the property is absent).
void expectRead(const std::filesystem::path& file, const Values& values) {
    auto doc = engine::openDocument(file.string());
    for (const auto& [p, v] : values) {
        const std::string name(engine::propertyName(p));
        EXPECT_EQ(oleField(file, "history." + name), v.value_or("null")) << name;
        EXPECT_EQ(doc->stored(p), v) << name;
    }
}

const Values kFirst = {
    {Property::Template, "C:\\Users\\ann\\Templates\\Plan.dotm"},
    {Property::LastSavedBy, "Łukasz Grüße"},
    {Property::Revision, "42"},
    {Property::EditingTime, "135"},
    {Property::LastPrinted, "2023-01-02T03:04:05Z"},
    {Property::Created, "1999-12-31T23:59:59Z"},
    {Property::Modified, "2024-05-06T07:08:09Z"},
    {Property::Status, "Entwurf ☃"},
    {Property::Language, "de-DE"},
    {Property::Version, "2.1"},
    {Property::HyperlinkBase, "https://example.com/dökumente/"},
};

const Values kSecond = {
    {Property::Template, "Normal.dotm"},
    {Property::LastSavedBy, ""},
    {Property::Revision, "r7 (final)"},
    {Property::EditingTime, "0"},
    {Property::LastPrinted, "1601-01-01T00:00:01Z"},
    {Property::Created, "2038-01-19T03:14:08Z"},
    {Property::Modified, "2030-06-30T23:59:59Z"},
    {Property::Status, "Final"},
    {Property::Language, ""},
    {Property::Version, "3"},
    {Property::HyperlinkBase, ""},
};

Values removed() {
    Values none;
    for (const auto& [p, ignored] : kFirst)
        none[p] = std::nullopt;
    return none;
}

}  // namespace

// Each property set, changed and removed, on files that hold it already, hold the stream but
// not the section, or hold no property stream at all; what else the file holds stays.
TEST(CfbHistory, SetsChangesAndRemovesEachProperty) {
    ScratchFolder dir{"cfb"};
    const std::filesystem::path files[] = {dir.copy(cfbFile("deck.ppt")),
                                           dir.copy(cfbFile("no_summary.ppt")),
                                           withHistory(dir, "word.doc")};
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string title = oleField(file, "properties.Title");
        const std::string tree = oleField(file, "tree_problems");  // LibreOffice's own shape
        for (const Values& values : {kFirst, kSecond, removed()}) {
            save(file, values);
            expectRead(file, values);
            EXPECT_EQ(oleField(file, "properties.Title"), title);
            EXPECT_EQ(oleField(file, "tree_problems"), tree);
            for (const char* stream : {"SummaryInformation", "DocumentSummaryInformation"})
                EXPECT_EQ(oleField(file, std::string("streams.\x05") + stream + ".string_problems"),
                          "[]");
        }
    }
    // The text beyond Windows-1252 moved the section to UTF-8 with its other text, as the
    // first eight do; the custom property beside the hyperlink base stayed.
    EXPECT_EQ(oleField(files[2], "codepage_doc"), "65001");
    EXPECT_EQ(oleField(files[2], "properties.Company"), "Fälcon");
    EXPECT_EQ(oleField(files[2], "custom"), R"({"Client": ["text", "Ünited"]})");
}

// Read as the file stores them: a date to the second, the editing time in whole minutes,
// a zero date as none; Application is shown.
TEST(CfbHistory, ReadsStoredSpellings) {
    ScratchFolder dir{"cfb"};
    const auto file = withHistory(dir, "workbook.xls");
    auto doc = engine::openDocument(file.string());
    EXPECT_EQ(doc->property(Property::EditingTime), "1");
    EXPECT_EQ(doc->property(Property::LastPrinted), "2001-02-03T04:05:06Z");
    EXPECT_EQ(doc->property(Property::Modified), "2001-02-03T04:05:08Z");
    EXPECT_EQ(doc->property(Property::Template), "C:\\Users\\Zoë\\Normal.dotm");
    EXPECT_EQ(doc->property(Property::Application), "Some Office");
    EXPECT_EQ(doc->property(Property::HyperlinkBase), "https://example.com/dokumente/");
    EXPECT_FALSE(doc->holds(Property::Identifier));
    EXPECT_TRUE(doc->holds(Property::HyperlinkBase));
    // LibreOffice writes a zero date for a document never printed.
    EXPECT_FALSE(
        engine::openDocument(cfbFile("deck.ppt").string())->hasProperty(Property::LastPrinted));
}

// What the format cannot hold is refused before anything is written.
TEST(CfbHistory, RefusesWhatTheFormatCannotHold) {
    struct Case {
        Property property;
        std::string value;
        std::string reason;
    };
    const Case cases[] = {
        {Property::Identifier, "urn:isbn:0451450523", "has no place for the Identifier"},
        {Property::Application, "Quorvane", "set by the program that saves the file"},
        {Property::EditingTime, "ninety", "whole number of minutes"},
        {Property::EditingTime, "30745210112", "whole number of minutes"},
        {Property::Created, "1601-01-01T00:00:00Z", "from 1601-01-01T00:00:01Z on"},
        {Property::LastPrinted, "yesterday", "spelled as 2026-12-24T09:30:00Z"},
        {Property::HyperlinkBase, std::string(70000, 'h'), "too long for a compound file"},
    };
    ScratchFolder dir{"cfb"};
    const auto file = withHistory(dir, "word.doc");
    const std::string before = readAll(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 40));
        auto doc = engine::openDocument(file.string());
        doc->setProperty(c.property, c.value);
        try {
            doc->save(kSavedAt);
            ADD_FAILURE() << "saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), engine::Error::SaveFailed);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(file), before);
    }
    // Taking out what the file has no place for changes nothing.
    auto doc = engine::openDocument(file.string());
    doc->removeProperty(Property::Identifier);
    EXPECT_FALSE(doc->save(kSavedAt));
}

// The last-saved date moves only when a save stages it, as a run does unless told to keep
// the dates: otherwise the summary stream keeps every byte.
TEST(CfbHistory, LastSavedMovesOnlyWhenStaged) {
    ScratchFolder dir{"cfb"};
    const auto original = withHistory(dir, "word.doc");
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch);
        const auto file = dir.copy(original, touch ? "touched.doc" : "kept.doc");
        auto doc = engine::openDocument(file.string());
        doc->setProperty(Property::Company, "Osprey");
        if (touch)
            doc->touchModified(kSavedAt);
        doc->save(kSavedAt);
        EXPECT_EQ(oleField(file, "properties.Company"), "Osprey");
        EXPECT_EQ(oleField(file, "history.Last saved"),
                  touch ? "2024-05-06T07:08:09Z" : "2001-02-03T04:05:08Z");
        EXPECT_EQ(
            oleChangedStreams(original, file),
            touch ? "DocumentSummaryInformation SummaryInformation" : "DocumentSummaryInformation");
        // Nothing else of the summary moved.
        EXPECT_EQ(oleField(file, "others.summary"), oleField(original, "others.summary"));
        EXPECT_EQ(oleField(file, "history.Created"), "2001-02-03T04:05:07Z");
    }
}

// Every property put back with its stored form comes back byte for byte: the ticks of a date
// beyond its seconds, an editing time beyond its minutes, Windows-1252 text.
TEST(CfbHistory, StoredFormsComeBackByteIdentical) {
    ScratchFolder dir{"cfb"};
    const auto original = withHistory(dir, "word.doc");
    const auto file = dir.copy(original, "changed.doc");
    auto doc = engine::openDocument(file.string());
    std::map<Property, std::pair<std::string, std::string>> forms;
    for (const auto& [p, ignored] : kFirst) {
        ASSERT_TRUE(doc->storedForm(p)) << engine::propertyName(p);
        forms[p] = {doc->property(p), *doc->storedForm(p)};
    }
    // Within Windows-1252, so that the sections keep their code page.
    for (const auto& [p, value] : kSecond)
        doc->setProperty(p, *value);
    doc->save(kSavedAt);
    ASSERT_EQ(oleField(file, "history.Editing time"), "0");
    for (const auto& [p, form] : forms)
        doc->restoreProperty(p, form.first, form.second);
    doc->save(kSavedAt);
    const std::string doc_summary =
        "streams.\x05"
        "DocumentSummaryInformation.sections";
    EXPECT_EQ(oleField(file, "streams.\x05SummaryInformation.sha1"),
              oleField(original, "streams.\x05SummaryInformation.sha1"));
    // The built-in section comes back whole; the user-defined one holds the same values.
    const auto firstSection = [&](const std::filesystem::path& f) {
        const std::string sections = oleField(f, doc_summary);
        return sections.substr(0, sections.find('}'));
    };
    EXPECT_EQ(firstSection(file), firstSection(original));
    EXPECT_EQ(oleField(file, "history.Hyperlink base"), "https://example.com/dokumente/");
}

// The preview picture is taken out and put back, the rest of the summary unchanged, whether
// it lies in the mini stream or in sectors of its own.
TEST(CfbHistory, ThumbnailTakenOutAndPutBack) {
    ScratchFolder dir{"cfb"};
    const std::filesystem::path originals[] = {dir.copy(cfbFile("deck.ppt")),
                                               withHistory(dir, "word.doc")};
    for (const auto& original : originals) {
        SCOPED_TRACE(original.filename().string());
        const auto file = dir.copy(original, "thumb_" + original.filename().string());
        const std::string picture = oleField(original, "thumbnail");
        ASSERT_NE(picture, "null");
        auto doc = engine::openDocument(file.string());
        const auto form = doc->thumbnail();
        ASSERT_TRUE(form);
        doc->setThumbnail(std::nullopt);
        doc->save(kSavedAt);
        EXPECT_EQ(oleField(file, "thumbnail"), "null");
        EXPECT_FALSE(doc->thumbnail());
        EXPECT_EQ(oleField(file, "properties"), oleField(original, "properties"));
        EXPECT_EQ(oleField(file, "history"), oleField(original, "history"));
        EXPECT_EQ(oleChangedStreams(original, file), "SummaryInformation");
        doc->setThumbnail(form);
        doc->save(kSavedAt);
        EXPECT_EQ(oleField(file, "thumbnail"), picture);
        EXPECT_EQ(oleChangedStreams(original, file), "");
    }
}

namespace {

engine::CustomValue text(const std::string& value) {
    return {engine::CustomType::Text, value, {}, {}};
}

}  // namespace

// Undo puts the user-defined section back byte for byte when it restores every property of
// it: a removed property at its old id and place, the dictionary as the file spelled it
// (here unpadded). When something else changed since, each property goes back by itself.
TEST(CfbHistory, CustomPartComesBackAsStored) {
    ScratchFolder dir{"cfb"};
    const auto original = withHistory(dir, "word.doc");
    for (const bool laterChange : {false, true}) {
        SCOPED_TRACE(laterChange);
        const auto file = dir.copy(original, laterChange ? "later.doc" : "undone.doc");
        auto before = engine::openDocument(file.string());
        const auto form = before->customPartForm();
        ASSERT_TRUE(form);
        const engine::CustomValue client = before->storedCustom().at("Client");
        const std::string base = before->property(Property::HyperlinkBase);
        const auto baseForm = before->storedForm(Property::HyperlinkBase);
        ASSERT_TRUE(baseForm);
        // The run: a property removed, one added, the hyperlink base changed.
        before->removeCustom("Client");
        before->setCustom("Added", text("x"));
        before->setProperty(Property::HyperlinkBase, "https://example.org/");
        before->save(kSavedAt);
        if (laterChange) {
            auto later = engine::openDocument(file.string());
            later->setCustom("Later", text("y"));
            later->save(kSavedAt);
        }
        // Its undo, as the journal stages it.
        auto undo = engine::openDocument(file.string());
        undo->setCustom("Client", client);
        undo->removeCustom("Added");
        undo->restoreProperty(Property::HyperlinkBase, base, *baseForm);
        undo->restoreCustomPart(*form);
        undo->save(kSavedAt);
        EXPECT_EQ(oleField(file, "history.Hyperlink base"), "https://example.com/dokumente/");
        if (!laterChange) {
            EXPECT_EQ(oleChangedStreams(original, file), "");
            continue;
        }
        // Put back by itself, after the property set since.
        EXPECT_EQ(oleField(file, "custom"),
                  R"({"Later": ["text", "y"], "Client": ["text", "Ünited"]})");
    }
}

// A file that had no user-defined section loses the one a run added, once its properties go.
TEST(CfbHistory, CustomPartAddedIsTakenOutAgain) {
    ScratchFolder dir{"cfb"};
    const auto file = dir.copy(cfbFile("no_summary.ppt"));
    auto doc = engine::openDocument(file.string());
    const auto form = doc->customPartForm();
    ASSERT_TRUE(form);
    doc->setCustom("Added", text("x"));
    doc->save(kSavedAt);
    ASSERT_NE(oleField(file,
                       "streams.\x05"
                       "DocumentSummaryInformation.sections")
                  .find("05d5cdd5"),
              std::string::npos);
    auto undo = engine::openDocument(file.string());
    undo->removeCustom("Added");
    undo->restoreCustomPart(*form);
    undo->save(kSavedAt);
    EXPECT_EQ(oleField(file, "custom"), "{}");
    EXPECT_EQ(oleField(file,
                       "streams.\x05"
                       "DocumentSummaryInformation.sections")
                  .find("05d5cdd5"),
              std::string::npos);
}
