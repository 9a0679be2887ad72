// The properties a zip package carries about its own history, the last-saved date under the
// caller's control, and the preview picture: written by the engine, read back by the
// independent reader.
#include <chrono>
#include <optional>

#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Error;
using engine::Property;

namespace {

// Defaults cover xml, jpeg and rels, and Overrides cover the main part, the picture and the core
// part; the app part has no Override and falls under the xml Default. The jpeg Default is what the
// picture test expects to survive the picture's removal.
const std::string kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "  <Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>\n"
    "  <Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "  <Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>\n"
    "  <Override PartName=\"/docProps/thumbnail.jpeg\" ContentType=\"image/jpeg\"/>\n"
    "  <Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"
    "</Types>\n";

// Used both to build the picture relationships and to check that none is left in the saved
// package.
const std::string kThumbnailType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

// The package relationships with `thumbnails` relationships to the preview picture between
// the main part's and the core properties'.
std::string relationships(const std::vector<std::string>& thumbnails) {
    // Lines end in CR LF, so the put-back check, which expects _rels/.rels unchanged, needs the
    // engine to reproduce these line ends.
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "\r\n  <Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/officeDocument\" Target=\"ppt/presentation.xml\"/>";
    // Picture relationships take rId2, rId3 and so on; the core relationship is rId9 and package()
    // adds rId8, so ids stay distinct for up to six targets.
    int id = 2;
    for (const std::string& target : thumbnails)
        rels += "\r\n  <Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" +
                kThumbnailType + "\" Target=\"" + target + "\"/>";
    // The core relationship comes after every picture relationship.
    return rels +
           "\r\n  <Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "\r\n</Relationships>";
}

// Dates in other spellings than the engine's, an unreadable one, and minutes with spaces.
const std::string kCore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "  <dc:title>History</dc:title>\n"
    "  <cp:lastModifiedBy>C:\\Users\\ada</cp:lastModifiedBy>\n"
    "  <dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-12-24T10:30:00.75+01:00"
    "</dcterms:created>\n"
    "  <cp:lastPrinted>2026-12-24</cp:lastPrinted>\n"
    "  <dcterms:modified xsi:type=\"dcterms:W3CDTF\">last Tuesday</dcterms:modified>\n"
    "  <cp:revision>7</cp:revision>\n"
    "</cp:coreProperties>\n";

// TotalTime holds spaces and a leading zero; the engine is expected to show it as 135.
const std::string kApp =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties "
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">\n"
    "  <Template>C:\\Templates\\Report.potx</Template>\n"
    "  <TotalTime> 0135 </TotalTime>\n"
    "  <Application>Writer of decks</Application>\n"
    "</Properties>\n";

// The explicit length keeps the embedded NUL and the bytes after it; built from the literal alone,
// the string would end at the NUL.
const std::string kPicture = std::string("\xFF\xD8\xFF\xE0 not quite a JPEG \0 \xFF\xD9", 26);

class HistoryProperties : public OoxmlFolderTest {
  protected:
    // A presentation with the parts above; `thumbnails` are its preview picture
    // relationships' targets, and docProps/thumbnail.jpeg is there unless `picture` is false.
    fs::path package(const std::vector<std::string>& thumbnails = {"docProps/thumbnail.jpeg"},
                     bool picture = true, bool app = true, const ZipEntries& more = {}) {
        // Every call writes the same path, so a later call replaces the package an earlier call
        // made.
        const fs::path file = folder_ / "history.pptx";
        std::string rels = relationships(thumbnails);
        // rfind finds the closing tag, so the app relationship lands after the core one, giving
        // the order rId1, pictures, rId9, rId8.
        if (app)
            rels.insert(rels.rfind("\r\n</Relationships>"),
                        "\r\n  <Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/extended-properties\" "
                        "Target=\"docProps/app.xml\"/>");
        ZipEntries entries = {{"[Content_Types].xml", kTypes},
                              {"_rels/.rels", rels},
                              {"ppt/presentation.xml", "<p/>"},
                              {"docProps/core.xml", kCore}};
        if (app)
            entries.emplace_back("docProps/app.xml", kApp);
        if (picture)
            entries.emplace_back("docProps/thumbnail.jpeg", kPicture);
        // Extra entries are appended after the standard ones, with no check against names already
        // present.
        entries.insert(entries.end(), more.begin(), more.end());
        writeStoredZip(file, entries);
        // The untouched copy is what compared() diffs against; each package() call resets it to
        // the package just made.
        original_ = folder_ / "original.pptx";
        fs::copy_file(file, original_, fs::copy_options::overwrite_existing);
        return file;
    }
    std::map<std::string, std::string> compared(const fs::path& file) const {
        return ooxmlReader("--compare " + quoted(original_.string()) + " " + quoted(file.string()));
    }
    // Expects save to throw FormatError with SaveFailed and returns its description; a save that
    // returns instead records a failure and yields an empty string, so any reason search on it
    // fails too.
    static std::string refusal(engine::Document& doc) {
        try {
            doc.save(std::chrono::system_clock::now());
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), Error::SaveFailed);
            return e.description();
        }
        ADD_FAILURE() << "saved";
        return {};
    }

    fs::path original_;
};

TEST_F(HistoryProperties, ReadsOtherSpellingsInTheOneSpelling) {
    auto doc = engine::openDocument(package());
    EXPECT_EQ(doc->property(Property::LastSavedBy), "C:\\Users\\ada");
    // 10:30 at +01:00 is 09:30 UTC, and the .75 second fraction is not part of the shown value.
    EXPECT_EQ(doc->property(Property::Created), "2026-12-24T09:30:00Z") << "offset and fraction";
    // A bare date is shown as midnight UTC of that day.
    EXPECT_EQ(doc->property(Property::LastPrinted), "2026-12-24T00:00:00Z") << "a date alone";
    EXPECT_EQ(doc->property(Property::Revision), "7");
    EXPECT_EQ(doc->property(Property::Template), "C:\\Templates\\Report.potx");
    EXPECT_EQ(doc->property(Property::EditingTime), "135");
    EXPECT_EQ(doc->property(Property::Application), "Writer of decks");
    // What is no date shows as none, yet the file holds it: removing it takes it out.
    EXPECT_EQ(doc->property(Property::Modified), "");
    EXPECT_TRUE(doc->hasProperty(Property::Modified));
    EXPECT_FALSE(doc->hasProperty(Property::Status));
    // holds is expected true for every property, including Status, which hasProperty reports
    // absent just above.
    for (Property p : engine::kEveryProperty)
        EXPECT_TRUE(doc->holds(p)) << engine::propertyName(p);
}

struct Case {
    Property property;
    const char* value;    // what is set
    const char* changed;  // what it is then changed to
};

// Each property set where the file has none or has one, changed, then removed; the reader
// sees each step, in the Transitional and the Strict namespaces of the extended properties.
TEST_F(HistoryProperties, SetChangedAndRemovedAsTheReaderSeesThem) {
    // Values carry XML markup characters, escape-shaped text (_x0041_), a non-numeric revision, a
    // leap day and, for editing time, the largest 32-bit unsigned value; each must round-trip
    // unchanged.
    const Case cases[] = {{Property::LastSavedBy, "Grace <Hopper> & co", "_x0041_ Ada"},
                          {Property::Revision, "12", "v2.1"},
                          {Property::Created, "2025-01-02T03:04:05Z", "1999-12-31T23:59:59Z"},
                          {Property::Modified, "2026-01-01T00:00:00Z", "2026-06-30T12:00:00Z"},
                          {Property::LastPrinted, "2024-02-29T08:00:00Z", "2024-03-01T08:00:00Z"},
                          {Property::Status, "Draft", "Final"},
                          {Property::Language, "de-DE", "fr-CA"},
                          {Property::Identifier, "urn:isbn:0451450523", "doc-7"},
                          {Property::Version, "1.0", "2"},
                          {Property::Template, "Normal.dotm", "C:\\Users\\b\\x.potx"},
                          {Property::HyperlinkBase, "https://example.org/", "../docs/"},
                          {Property::EditingTime, "17", "4294967295"}};
    // An empty fixture name selects the package made here; otherwise a copy of the
    // Strict-namespace fixture is used. One file serves all cases of a fixture, and each case ends
    // by removing its property.
    for (const char* fixture : {"", "strict.pptx"}) {
        const fs::path file = *fixture ? copy(ooxmlFile(fixture)) : package();
        for (const Case& c : cases) {
            const std::string name(engine::propertyName(c.property));
            // Each value is set on a freshly opened document, so the second value replaces the
            // first as saved in the file.
            for (const char* value : {c.value, c.changed}) {
                auto doc = engine::openDocument(file);
                doc->setProperty(c.property, value);
                EXPECT_TRUE(doc->save(std::chrono::system_clock::now())) << name;
                auto r = ooxmlReader(quoted(file.string()));
                EXPECT_EQ(r[name], value) << name << " in " << fixture;
                EXPECT_EQ(engine::openDocument(file)->property(c.property), value);
                // Both dates must be written with the W3CDTF type attribute, while the printed
                // date must carry none.
                if (c.property == Property::Created || c.property == Property::Modified) {
                    EXPECT_EQ(r[c.property == Property::Created ? "created_type" : "modified_type"],
                              "dcterms:W3CDTF");
                }
                if (c.property == Property::LastPrinted) {
                    EXPECT_EQ(r["printed_type"], "") << "a plain date";
                }
            }
            auto doc = engine::openDocument(file);
            doc->removeProperty(c.property);
            EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
            // After removal the reader must not report the key at all, not merely an empty value.
            EXPECT_EQ(ooxmlReader(quoted(file.string())).count(name), 0u) << name << " stays";
        }
    }
}

TEST_F(HistoryProperties, ValuesOfTheWrongTypeAreRefusedAndTheFileKept) {
    const fs::path file = package();
    const std::string before = readAll(file);
    // Dates that are no date (including a nonexistent February 30), non-whole or negative minutes,
    // and the Application, which the engine does not let a caller set.
    const struct {
        Property property;
        const char* value;
        const char* reason;
    } refused[] = {{Property::Created, "Christmas", "the Created \"Christmas\" is not a date"},
                   {Property::LastPrinted, "2026-02-30", "is not a date"},
                   {Property::EditingTime, "1.5", "the Editing time \"1.5\" is not a whole number"},
                   {Property::EditingTime, "-3", "is not a whole number of minutes"},
                   {Property::Application, "Quorvane", "set by the program that saves the file"}};
    // Each value is tried on a fresh document over the same untouched file, and the reason is
    // matched as a substring of the description.
    for (const auto& r : refused) {
        auto doc = engine::openDocument(file);
        doc->setProperty(r.property, r.value);
        EXPECT_NE(refusal(*doc).find(r.reason), std::string::npos) << r.value;
        EXPECT_EQ(readAll(file), before);
    }
}

// What the history holds in the file's own spelling (an offset, fractions, an unreadable date,
// minutes with spaces) is taken out and put back as it was: the parts come back byte for byte.
TEST_F(HistoryProperties, TakenOutAndPutBackByteForByte) {
    const fs::path file = package();
    std::map<Property, std::pair<std::string, std::string>> held;
    {
        auto doc = engine::openDocument(file);
        for (Property p : engine::kEveryProperty) {
            // Application is left in place; every other property with a stored form is taken out,
            // keeping both its shown value and its stored form for the restore.
            if (auto form = doc->storedForm(p); form && p != Property::Application) {
                held[p] = {doc->property(p), *form};
                doc->removeProperty(p);
            }
        }
        ASSERT_EQ(held.size(), 8u);  // title, five of the history, template, editing time
        ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    }
    auto r = ooxmlReader(quoted(file.string()));
    // The reader reports the modified date under Last saved, as the staged-date test below also
    // shows.
    EXPECT_EQ(r.count("Last saved"), 0u) << "an unreadable date is taken out too";
    EXPECT_EQ(r.count("Editing time"), 0u);
    EXPECT_EQ(r["Application"], "Writer of decks");

    auto doc = engine::openDocument(file);
    for (const auto& [p, value] : held)
        doc->restoreProperty(p, value.first, value.second);
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    EXPECT_EQ(compared(file)["content_changed"], "");
    // And what a save adds, taking it out again leaves the part as it was.
    doc->setProperty(Property::Status, "added");
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    // The same document object saves three times here without reopening.
    doc->removeProperty(Property::Status);
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    EXPECT_EQ(compared(file)["content_changed"], "");
}

// Without a staged last-saved date (what keep-dates leaves), a save changes the one property
// only: the rewritten part keeps its date, and its other bytes; with one, the date moves.
TEST_F(HistoryProperties, TheLastSavedDateMovesOnlyWhenStaged) {
    fs::path file = package();
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Status, "Final");
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    auto r = compared(file);
    // Only the core part's content changes, and retimed stays empty: without touchModified the
    // entry keeps its old date.
    EXPECT_EQ(r["content_changed"], "docProps/core.xml");
    EXPECT_EQ(r["retimed"], "");
    std::string expected = kCore;
    // The new element goes straight before the closing tag, with no indentation or line break, and
    // every other byte of kCore stays, the unreadable modified date included.
    expected.insert(expected.rfind("</cp:coreProperties>"),
                    "<cp:contentStatus>Final</cp:contentStatus>");
    EXPECT_EQ(ooxmlReader(quoted(file.string()))["core_xml"], expected);

    // A fresh package also resets original_, so the second compare is against this new copy.
    file = package();
    doc = engine::openDocument(file);
    doc->setProperty(Property::Status, "Final");
    const auto savedAt = std::chrono::sys_seconds{std::chrono::seconds{1798104600}};
    // The date is staged and the save runs at the same instant; the reader must then show savedAt
    // as Last saved and report the core part retimed.
    doc->touchModified(savedAt);
    ASSERT_TRUE(doc->save(savedAt));
    r = compared(file);
    EXPECT_EQ(r["Last saved"], "2026-12-24T09:30:00Z");
    EXPECT_EQ(r["retimed"], "docProps/core.xml");
    EXPECT_EQ(r["content_changed"], "docProps/core.xml");
}

// The preview picture goes with its relationship and its override, the Default for its
// extension staying; put back, every part is as it was.
TEST_F(HistoryProperties, ThePreviewPictureIsTakenOutAndPutBack) {
    const fs::path file = package();
    auto doc = engine::openDocument(file);
    const std::optional<std::string> form = doc->thumbnail();
    ASSERT_TRUE(form);
    // nullopt asks for the picture to be taken out; the stored form read above is kept to put it
    // back.
    doc->setThumbnail(std::nullopt);
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    EXPECT_FALSE(doc->thumbnail());
    auto r = compared(file);
    EXPECT_EQ(r["removed"], "docProps/thumbnail.jpeg");
    // The picture counts among the changed parts because it is gone; its relationship and Override
    // go with it.
    EXPECT_EQ(r["content_changed"], "[Content_Types].xml,_rels/.rels,docProps/thumbnail.jpeg");
    EXPECT_EQ(r["thumbnail_relationships"], "0");
    // This reads the whole package, not only the content types part, and searches its raw bytes.
    const std::string types = readAll(file);
    EXPECT_NE(types.find("Extension=\"jpeg\""), std::string::npos) << "the Default stays";
    EXPECT_EQ(types.find("/docProps/thumbnail.jpeg"), std::string::npos);
    EXPECT_EQ(types.find(kThumbnailType), std::string::npos);

    doc = engine::openDocument(file);
    // Putting back the form read earlier must restore the part, its relationship and its
    // image/jpeg Override, leaving no part different from the original.
    doc->setThumbnail(*form);
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    r = compared(file);
    EXPECT_EQ(r["content_changed"], "");
    EXPECT_EQ(r["removed"], "");
    EXPECT_EQ(r["thumbnail_part"], "docProps/thumbnail.jpeg");
    EXPECT_EQ(r["thumbnail_override"], "image/jpeg");
    EXPECT_EQ(engine::openDocument(file)->thumbnail(), form);

    // A second time, the file carries one already.
    doc = engine::openDocument(file);
    // The file holds a picture again, so setting another one is refused rather than applied.
    doc->setThumbnail(std::string("zip package preview picture\n") + "garbage");
    EXPECT_NE(refusal(*doc).find("cannot be put back"), std::string::npos);
}

// Where taking the picture out would be a guess, it is refused with the reason, and the file
// stays; its other properties are still set.
TEST_F(HistoryProperties, AnAmbiguousPreviewPictureIsRefused) {
    // In each case a removal could not tell what to drop: a relationship to an absent part, two
    // relationships to one part, a target that is a URL, or a second part's relationship to the
    // same picture.
    const struct {
        std::vector<std::string> targets;
        bool picture;
        const char* reason;
        ZipEntries more;
    } cases[] = {
        {{"docProps/thumbnail.jpeg"},
         false,
         "points at the part \"docProps/thumbnail.jpeg\", which the package does not hold",
         {}},
        {{"docProps/thumbnail.jpeg", "docProps/thumbnail.jpeg"},
         true,
         "two relationships to the preview picture",
         {}},
        {{"http://example.org/a.jpeg"}, true, "not a part name", {}},
        // The main part shows the same picture: taking it out would break the main part.
        {{"docProps/thumbnail.jpeg"},
         true,
         "the relationships \"ppt/_rels/presentation.xml.rels\" point at it as well",
         {{"ppt/_rels/presentation.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/image\" Target=\"../docProps/thumbnail.jpeg\"/>"
           "</Relationships>"}}}};
    // In the last case the main part's relationship resolves ../docProps/thumbnail.jpeg from ppt/
    // to the picture's own part name.
    for (const auto& c : cases) {
        const fs::path file = package(c.targets, c.picture, true, c.more);
        const std::string before = readAll(file);
        auto doc = engine::openDocument(file);
        // thumbnail() reports a picture in every case, even the one whose relationship points at a
        // missing part.
        ASSERT_TRUE(doc->thumbnail());
        doc->setThumbnail(std::nullopt);
        const std::string why = refusal(*doc);
        EXPECT_NE(why.find("the preview picture cannot be taken out"), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(readAll(file), before);
        // A fresh document on the unchanged file shows that the refusal blocks only the picture
        // removal, not other edits.
        doc = engine::openDocument(file);
        doc->setProperty(Property::Status, "kept");
        EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    }
}

// A package without the extended part gains it only for a value.
TEST_F(HistoryProperties, TheExtendedPartIsCreatedOnlyForAValue) {
    // No picture relationship, no picture part and no app part.
    fs::path file = package({}, false, false);
    auto doc = engine::openDocument(file);
    // Removing an extended property the package lacks and setting a core one must not create the
    // extended part.
    doc->removeProperty(Property::Template);
    doc->setProperty(Property::Status, "s");
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    EXPECT_EQ(compared(file)["added"], "");
    // Hyperlink base belongs to the extended part, so this save has to create docProps/app.xml.
    doc->setProperty(Property::HyperlinkBase, "https://example.org/");
    ASSERT_TRUE(doc->save(std::chrono::system_clock::now()));
    auto r = compared(file);
    EXPECT_EQ(r["added"], "docProps/app.xml");
    EXPECT_EQ(r["Hyperlink base"], "https://example.org/");
}

}  // namespace
