/*
 * Tests opening, editing and saving the eight document properties of OOXML packages, and refusing
 * damaged, foreign or signed ones. Each test opens the file that fixture() gives it with
 * engine::openDocument, sets properties, saves, and checks the result through ooxmlReader, a map
 * of named fields read from the package. With "--compare", ooxmlReader also diffs the saved file
 * against the pristine fixture named by ooxmlFile(), reporting changed, added and removed entries.
 * Faults injected through engine::testing hooks make saves fail on purpose, and TearDown clears
 * them after every test.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <cctype>
#include <chrono>
#include <ctime>

#include "engine/core/errors.h"
#include "engine/core/test_hooks.h"
#include "engine/formats/formats.h"
#include "engine/save/safe_save.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Error;
using engine::Property;

namespace {

// Each value stresses one kind of escaping: non-ASCII and CJK text, leading and trailing spaces,
// XML specials, a tab, a newline, a literal that looks like an _xHHHH_ escape, a character outside
// the BMP and a bare CR. Every value must come back byte for byte after a save.
const std::map<Property, std::string> kValues = {
    {Property::Title, "Título ✓ 中文"},        {Property::Subject, "  spaces kept  "},
    {Property::Author, "\"quotes\" & <tags>"}, {Property::Manager, "Mänager\tTab"},
    {Property::Company, "ACME & Söhne"},       {Property::Category, "line\nbreak"},
    {Property::Keywords, "_x0041_ literal"},   {Property::Comments, "emoji 😀 and \r CR"}};

// Renders a time point as UTC to the second with a trailing "Z", the form the saved modified date
// is expected to take; the 20-character result plus its terminator fits in the 32-byte buffer.
std::string w3cdtf(std::chrono::system_clock::time_point t) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    ::gmtime_r(&s, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

class OoxmlDocument : public OoxmlFolderTest {
  protected:
    // Clears the SaveFaults set by a SaveFailures case so that a later test in the same process
    // saves normally.
    void TearDown() override { engine::testing::clearSaveFaults(); }
};

class EveryKind : public OoxmlDocument, public ::testing::WithParamInterface<const char*> {};

// The fixture's existing title and author are checked first, so a wrong fixture or a failed open
// shows up before any change is made.
TEST_P(EveryKind, SetsAllEightAndKeepsEveryOtherEntry) {
    fs::path file = fixture(GetParam());
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->property(Property::Title), "Quarterly review");
    EXPECT_EQ(doc->property(Property::Author), "Ada Lovelace");
    for (const auto& [p, v] : kValues)
        doc->setProperty(p, v);
    // As a run saves: the last-saved date moves with the change.
    const auto savedAt = std::chrono::system_clock::now();
    // touchModified and save get the same time point, so the modified date written to the package
    // can be predicted exactly as w3cdtf(savedAt).
    doc->touchModified(savedAt);
    doc->save(savedAt);

    auto r = ooxmlReader("--compare " + ooxmlFile(GetParam()).string() + " " + file.string());
    for (const auto& [p, v] : kValues)
        EXPECT_EQ(r[std::string(engine::propertyName(p))], v) << engine::propertyName(p);
    // Only the two property parts may differ from the pristine fixture; every other entry must be
    // byte-identical and stay in its original order.
    EXPECT_EQ(r["changed"], "docProps/core.xml,docProps/app.xml");
    EXPECT_EQ(r["added"], "");
    EXPECT_EQ(r["removed"], "");
    EXPECT_EQ(r["order_kept"], "1");
    EXPECT_EQ(r["modified"], w3cdtf(savedAt));
    EXPECT_EQ(r["modified_type"], "dcterms:W3CDTF");

    // Reopening from disk checks that the engine's own reader decodes what its writer escaped.
    auto again = engine::openDocument(file);
    for (const auto& [p, v] : kValues)
        EXPECT_EQ(again->property(p), v);
}

// A test's name from a fixture's file name: "broken-directory.pptx" gives
// "broken_directory_pptx".
std::string nameOfFixture(std::string name) {
    // gtest accepts only letters, digits and underscores in test names; the cast to unsigned char
    // keeps std::isalnum defined for bytes above 0x7F.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The same round trip runs once for each package extension listed, and once for the strict
// fixture.
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryKind,
                         ::testing::Values("deck.pptx", "deck.potx", "deck.ppsx", "deck.pptm",
                                           "strict.pptx"),
                         [](const auto& instance) { return nameOfFixture(instance.param); });

// Each case is written to Title, which is stored in core.xml, and to Company, which is stored in
// app.xml, so both writers are exercised: empty and blank strings, control characters, a
// noncharacter, look-alike and truncated _x escapes, CR LF, a character outside the BMP and a long
// run.
TEST_F(OoxmlDocument, ValuesAreStoredExactly) {
    const std::string cases[] = {"",
                                 " ",
                                 "\x01\x1f control",
                                 "\xEF\xBF\xBE not a character",
                                 "_x005F_ and _xABCD_ and _x12",
                                 "a\r\nb",
                                 "𝄞 outside the BMP",
                                 std::string(5000, 'x')};
    fs::path file = fixture("deck.pptx");
    for (const std::string& value : cases) {
        // The file is reopened for every case, so each case is written over the result of the
        // previous save.
        auto doc = engine::openDocument(file);
        doc->setProperty(Property::Title, value);
        doc->setProperty(Property::Company, value);
        doc->save(std::chrono::system_clock::now());
        auto r = ooxmlReader(file.string());
        EXPECT_EQ(r["Title"], value);
        EXPECT_EQ(r["Company"], value);
        EXPECT_EQ(engine::openDocument(file)->property(Property::Title), value);
    }
}

// "\xC3\x28" is a two-byte lead byte followed by a byte that is not a continuation byte, which is
// invalid UTF-8. The save must throw, leave the bytes on disk unchanged, and leave only the
// original file in the folder.
TEST_F(OoxmlDocument, InvalidUtf8IsRefusedAtSave) {
    fs::path file = fixture("deck.pptx");
    const std::string before = readAll(file);
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "bad \xC3\x28 byte");
    EXPECT_THROW(doc->save(std::chrono::system_clock::now()), engine::FormatError);
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(entries(), 1u);
}

// Describes one file that must not open: the fixture, the error code expected, and text that must
// appear in the error's description.
struct Refusal {
    const char* fixture;
    Error code;
    const char* reason;
};

class Refusals : public OoxmlDocument, public ::testing::WithParamInterface<Refusal> {};

// Opening must throw with the case's own code and reason, and the attempt must not change the
// file.
TEST_P(Refusals, RefuseWithTheirOwnReasonAndLeaveTheFile) {
    fs::path file = fixture(GetParam().fixture);
    const std::string before = readAll(file);
    try {
        engine::openPresentation(file);
        ADD_FAILURE() << GetParam().fixture << " was opened";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.description();
        EXPECT_NE(e.description().find(GetParam().reason), std::string::npos) << e.description();
    }
    EXPECT_EQ(readAll(file), before);
}

// The cases cover damaged packages, a file that is not a zip, packages of other office kinds, a
// zip that is not an office document, and a signed package. Each case must map to a distinct
// reason.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Refusals,
    ::testing::Values(
        Refusal{"truncated.pptx", Error::Damaged, "truncated"},
        Refusal{"broken-directory.pptx", Error::Damaged, "central directory is broken"},
        Refusal{"bad-core-xml.pptx", Error::Damaged, "\"docProps/core.xml\" is not well-formed"},
        Refusal{"not-a-zip.pptx", Error::UnknownFormat, "neither a zip package"},
        Refusal{"document.docx", Error::NotEditable, "(it is a text document)"},
        Refusal{"workbook.xlsx", Error::NotEditable, "(it is a spreadsheet)"},
        Refusal{"archive.pptx", Error::NotEditable, "not an office document"},
        Refusal{"signed.pptx", Error::Signed, "digitally signed"}),
    [](const auto& instance) { return nameOfFixture(instance.param.fixture); });

// The missing-file case runs first so it is still checked when the permission part is skipped.
TEST_F(OoxmlDocument, MissingAndUnreadableFiles) {
    try {
        engine::openDocument((folder_ / "absent.pptx").string());
        ADD_FAILURE();
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), Error::FileNotFound);
    }
    // Root bypasses file permission bits, so the chmod below would not make the file unreadable.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    fs::path file = fixture("deck.pptx");
    ::chmod(file.c_str(), 0);
    try {
        engine::openDocument(file);
        ADD_FAILURE();
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), Error::PermissionDenied);
    }
}

// In a package with no property parts, both parts are added on save. The root relationships and
// the content types must change to point at them, which is why those two entries appear under
// "changed".
TEST_F(OoxmlDocument, CreatesMissingPropertyParts) {
    fs::path file = fixture("no-docprops.pptx");
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->property(Property::Title), "");
    doc->setProperty(Property::Title, "New");
    doc->setProperty(Property::Manager, "Boss");
    doc->touchModified(std::chrono::system_clock::now());
    doc->save(std::chrono::system_clock::now());
    auto r =
        ooxmlReader("--compare " + ooxmlFile("no-docprops.pptx").string() + " " + file.string());
    EXPECT_EQ(r["Title"], "New");
    EXPECT_EQ(r["Manager"], "Boss");
    EXPECT_EQ(r["added"], "docProps/core.xml,docProps/app.xml");
    EXPECT_EQ(r["changed"], "_rels/.rels,[Content_Types].xml");
    EXPECT_EQ(r["modified_type"], "dcterms:W3CDTF");
}

// The fixture uses its own namespace prefixes, stores its core part under a path with a space, and
// starts with a byte-order mark. Its text also holds a comment and a character reference. The
// rewrite must keep all of these and reuse the file's prefixes, including for elements it adds.
TEST_F(OoxmlDocument, KeepsTheFilesOwnPrefixesAndMark) {
    fs::path file = fixture("own-prefixes.pptx");
    auto doc = engine::openDocument(file);
    EXPECT_EQ(doc->property(Property::Title), "ABC");
    EXPECT_EQ(doc->property(Property::Comments), "one\r\ntwo");
    EXPECT_EQ(doc->property(Property::Company), "Old & Co");
    doc->setProperty(Property::Keywords, "k");
    doc->setProperty(Property::Company, "New Co");
    doc->touchModified(std::chrono::system_clock::now());
    doc->save(std::chrono::system_clock::now());

    auto r = ooxmlReader(file.string());
    EXPECT_EQ(r["core_part"], "docProps/meta data.xml");
    EXPECT_EQ(r["Keywords"], "k");
    EXPECT_EQ(r["Company"], "New Co");
    EXPECT_EQ(r["Comments"], "one\r\ntwo") << "a character reference survives the rewrite";
    EXPECT_EQ(r["modified_type"], "t:W3CDTF");
    const std::string core = r["core_xml"];
    EXPECT_TRUE(core.starts_with("\xEF\xBB\xBF")) << "byte-order mark kept";
    EXPECT_NE(core.find("<c:keywords>k</c:keywords>"), std::string::npos) << core;
    EXPECT_NE(core.find("<!-- kept -->"), std::string::npos);
    EXPECT_NE(r["app_xml"].find("<ep:Company>New Co</ep:Company>"), std::string::npos);
}

// Declaration spacing, CR LF, "<x></x>", entities, comments and the final newline stay as the
// parts had them: only the elements of the changed properties are written anew, and new ones
// go before the end tag.
TEST_F(OoxmlDocument, KeepsEveryByteOutsideTheChangedElements) {
    // The declaration has a double space, lines end in CR LF, the subject is an empty element, and
    // a comment and the creator hold entities. All of these must survive byte for byte.
    const std::string core =
        "<?xml version=\"1.0\"  encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\r\n  <dc:title>old</dc:title>\r\n  "
        "<dc:subject></dc:subject><!-- it&apos;s -->\r\n  <dc:creator>it&apos;s</dc:creator>"
        "\r\n</cp:coreProperties>\r\n";
    const std::string app =
        "<?xml version=\"1.0\"?>\n<Properties xmlns=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/extended-properties\">\n <Company>Old</Company>\n <Manager></Manager>"
        "\n <Template>a&amp;b</Template>\n</Properties>\n";
    // The content types list an override for app.xml only, so core.xml is covered by the Default
    // for the xml extension.
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.presentationml.presentation.main+xml\"/><Override "
        "PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.extended-properties+xml\"/></Types>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"ppt/presentation.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    const fs::path file = folder_ / "bytes.pptx";
    // The package is built inline rather than taken from a fixture, so the exact bytes of each
    // part are known.
    writeStoredZip(file, {{"[Content_Types].xml", types},
                          {"_rels/.rels", rels},
                          {"docProps/core.xml", core},
                          {"docProps/app.xml", app},
                          {"ppt/presentation.xml", "<p/>"}});
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "new");
    doc->setProperty(Property::Keywords, "k");
    doc->setProperty(Property::Company, "New");
    doc->touchModified(std::chrono::system_clock::now());
    // Here save's result is also checked, and it must be true.
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    auto r = ooxmlReader(file.string());
    EXPECT_EQ(r["Title"], "new");
    EXPECT_EQ(r["Keywords"], "k");
    EXPECT_EQ(r["Company"], "New");
    // The untouched creator still decodes its &apos; entity to an apostrophe.
    EXPECT_EQ(r["Author"], "it's");
    // The title in place, the keywords and the date before the end tag.
    const std::string written = r["core_xml"];
    // The expected core part is the original up to <dc:title>, then the new title in place, then
    // everything from the subject line up to the end tag unchanged. The new keywords and modified
    // elements follow directly before </cp:coreProperties>, and the original tail after the end
    // tag is kept.
    const size_t end = core.find("</cp:coreProperties>");
    EXPECT_TRUE(written.starts_with(
        core.substr(0, core.find("<dc:title>")) + "<dc:title>new</dc:title>" +
        core.substr(core.find("\r\n  <dc:subject>"), end - core.find("\r\n  <dc:subject>")) +
        "<cp:keywords>k</cp:keywords><dcterms:modified"))
        << written;
    EXPECT_TRUE(written.ends_with("</dcterms:modified>" + core.substr(end))) << written;
    std::string expectedApp = app;
    // Only the five characters ">Old<" become ">New<". The whole app part must otherwise match,
    // including the empty Manager element, the entity in Template and the final newline.
    expectedApp.replace(app.find(">Old<"), 5, ">New<");
    EXPECT_EQ(r["app_xml"], expectedApp);
}

// The longer title grows core.xml, which moves the offsets of the entries after it; the ZIP64
// records and the archive comment must still be written.
TEST_F(OoxmlDocument, KeepsZip64RecordsAndTheComment) {
    fs::path file = fixture("zip64-comment.pptx");
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "Longer title than before, so later entries move");
    doc->save(std::chrono::system_clock::now());
    auto r =
        ooxmlReader("--compare " + ooxmlFile("zip64-comment.pptx").string() + " " + file.string());
    EXPECT_EQ(r["changed"], "docProps/core.xml");
    EXPECT_EQ(r["comment_kept"], "1");
    EXPECT_EQ(r["Title"], "Longer title than before, so later entries move");
    // "PK\x06\x06" is the signature of the ZIP64 end of central directory record, so its presence
    // shows the ZIP64 form survived the save.
    EXPECT_NE(readAll(file).find(std::string("PK\x06\x06", 4)), std::string::npos);
}

// A document is opened, changed and destroyed in one expression without save. Neither the bytes
// nor the modification time of the file may change.
TEST_F(OoxmlDocument, DroppingAnUnsavedDocumentWritesNothing) {
    fs::path file = fixture("deck.pptx");
    const std::string before = readAll(file);
    const auto stamp = fs::last_write_time(file);
    engine::openDocument(file)->setProperty(Property::Title, "never saved");
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(fs::last_write_time(file), stamp);
}

// The link's relative target is resolved inside folder_. Only root can change ownership, so only
// then is the owner moved, which makes the owner check meaningful.
TEST_F(OoxmlDocument, FollowsSymbolicLinksAndKeepsModeAndOwner) {
    fs::path target = fixture("deck.pptx");
    ::chmod(target.c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ::stat(target.c_str(), &before);
    fs::path link = folder_ / "link.pptx";
    fs::create_symlink(target.filename(), link);
    auto doc = engine::openDocument(link);
    doc->setProperty(Property::Title, "through the link");
    doc->save(std::chrono::system_clock::now());
    // The save must replace the target's contents, not the link itself, and the mode and owner
    // must stay as they were. The count of 2 means the folder holds only the target and the link,
    // with no temporary file left behind.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ooxmlReader(target.string())["Title"], "through the link");
    struct stat after {};
    ::stat(target.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(entries(), 2u);
}

// inject prepares one failure: it may set fields on the SaveFaults, install a hook, or change the
// file on disk directly.
struct Fault {
    const char* name;
    std::function<void(engine::testing::SaveFaults&, const fs::path& file)> inject;
    Error code;
    const char* reason;
};

class SaveFailures : public OoxmlDocument, public ::testing::WithParamInterface<Fault> {};

// Each injected failure must surface as its own code and reason. The original must survive unless
// the fault removed it, and the folder must be left holding nothing but deck.pptx.
TEST_P(SaveFailures, LeaveTheOriginalAndNoTemporaryFile) {
    fs::path file = fixture("deck.pptx");
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "not to be written");
    engine::testing::SaveFaults faults;
    GetParam().inject(faults, file);
    engine::testing::setSaveFaults(faults);
    // The file is read after inject, so in the ChangedMeanwhile case the appended byte counts as
    // the content that must survive.
    const std::string before = readAll(file);
    try {
        doc->save(std::chrono::system_clock::now());
        ADD_FAILURE() << "the save succeeded";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << e.description();
        EXPECT_NE(e.description().find(GetParam().reason), std::string::npos) << e.description();
    }
    if (fs::exists(file)) {
        EXPECT_EQ(readAll(file), before);
    }
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename(), "deck.pptx") << "left behind";
}

// The faults are: writes failing after 4096 bytes, rename failing with EACCES, the new file being
// truncated before it is verified, the original being removed just before rename, and the original
// being changed after it was opened.
INSTANTIATE_TEST_SUITE_P(
    Injected, SaveFailures,
    ::testing::Values(
        Fault{"NoSpace",
              [](engine::testing::SaveFaults& f, const fs::path&) { f.failWriteAfterBytes = 4096; },
              Error::SaveFailed, "not enough space"},
        Fault{"NoPermission",
              [](engine::testing::SaveFaults& f, const fs::path&) { f.renameErrno = EACCES; },
              Error::PermissionDenied, "permission"},
        Fault{"ReadBackMismatch",
              [](engine::testing::SaveFaults&, const fs::path&) {
                  // The hook receives the new file's descriptor and shortens it by 10 bytes, so
                  // reading it back no longer matches what was written.
                  engine::testing::setBeforeVerify([](int newFile) {
                      struct stat st {};
                      ::fstat(newFile, &st);
                      ASSERT_EQ(::ftruncate(newFile, st.st_size - 10), 0);
                  });
              },
              Error::SaveFailed, "could not be read back"},
        Fault{"FileVanished",
              [](engine::testing::SaveFaults& f, const fs::path& file) {
                  // The path is captured by value, because the lambda runs later, during the save.
                  f.beforeRename = [file] { fs::remove(file); };
              },
              Error::SaveFailed, "removed"},
        Fault{"ChangedMeanwhile",
              [](engine::testing::SaveFaults&, const fs::path& file) {
                  // The append happens after openDocument has read the file, so the save sees a
                  // file that differs from the one it opened.
                  std::ofstream(file, std::ios::app) << "x";
              },
              Error::ChangedWhileSaving, "changed by another program"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace

// A value that would push a property part past the cap on metadata parts is refused, naming
// the cap, before anything is written.
TEST_F(OoxmlDocument, ValueTooLargeForItsPartIsRefusedNamingTheLimit) {
    // 17 << 20 is 17825792 bytes, above the 16 MiB cap of 16777216 bytes, so the title alone
    // pushes core.xml past the cap. The save must refuse before anything is written.
    fs::path file = fixture("deck.pptx");
    const std::string before = readAll(file);
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, std::string(17 << 20, 't'));
    try {
        doc->save(std::chrono::system_clock::now());
        ADD_FAILURE() << "saved";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), Error::SaveFailed);
        EXPECT_NE(e.description().find("would make the part \"docProps/core.xml\""),
                  std::string::npos)
            << e.description();
        EXPECT_NE(e.description().find("a metadata part may hold at most 16 MiB (16777216 bytes)"),
                  std::string::npos);
    }
    EXPECT_EQ(readAll(file), before);
}
