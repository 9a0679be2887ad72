/*
 * Tests, under Qt Test, the main form's list of files: how paths are added, compared, normalised
 * and removed, what the open-file dialog is asked and what it returns, and what the tooltip over a
 * listed file shows, including the reason a later run would refuse the file. Each test function
 * gets a new WindowFixture from init(), and the fixture's scripted platform stands in for dialogs.
 * Queued fileDialog.selections answer successive PushButton1_Click calls in order, while requests,
 * messageBoxes.shown and background.jobs record what the form did. Several tests write real
 * presentation files into temporary folders through the engine and read them back via
 * CurrentProperties or PropertyLines.
 */
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include "engine/formats/formats.h"
#include "filelist/current_properties.h"
#include "filelist/file_list.h"
#include "platform/scripted/scripted_platform.h"
#include "platform/translations.h"
#include "properties/powerpoint1.h"
#include "shell/form1.h"
#include "window_fixture.h"

using platform::scripted::ScriptedPlatform;
using namespace Qt::StringLiterals;

namespace {

// ListedFileAt counts rows from 1, so the loop runs from 1 to ListedFileCount; an empty list gives
// an empty QStringList.
QStringList listed(const Form1& form) {
    QStringList paths;
    for (int i = 1; i <= ListedFileCount(*form.ListView1); ++i)
        paths << ListedFileAt(*form.ListView1, i);
    return paths;
}

}  // namespace

// Qt Test runs each private slot as a test function in declaration order, calling init() before
// and cleanup() after each one. A slot whose name ends in _data supplies the rows for the slot of
// the same name.
class FileListTest : public QObject {
    Q_OBJECT

  private:
    // Owns the scripted platform for one test function; init() recreates it and cleanup() destroys
    // it.
    std::unique_ptr<WindowFixture> fixture_;
    // Points into fixture_, so it is valid only between init() and cleanup(). Tests use it to
    // queue dialog answers and to read what was shown.
    ScriptedPlatform* scripted_ = nullptr;

  private Q_SLOTS:
    // Runs before each test function, so every test starts with a fresh fixture and no queued or
    // recorded state from earlier tests.
    void init() {
        fixture_ = std::make_unique<WindowFixture>();
        scripted_ = &fixture_->scripted;
    }
    void cleanup() { fixture_.reset(); }

    // AddFileToList keeps repeated paths, and IsPathListed compares whole strings exactly. A
    // change of case, a trailing or leading space, or a doubled slash each count as a different
    // path.
    void duplicatesAreKeptAndTheTestIsExact() {
        Form1 form;
        QVERIFY(!Main::IsPathListed(*form.ListView1, QStringLiteral("/d/A.ppt")));
        AddFileToList(*form.ListView1, QStringLiteral("/d/A.ppt"));
        AddFileToList(*form.ListView1, QStringLiteral("/d/A.ppt"));
        QCOMPARE(listed(form), QStringList(2, QStringLiteral("/d/A.ppt")));
        QVERIFY(Main::IsPathListed(*form.ListView1, QStringLiteral("/d/A.ppt")));
        for (const char* other : {"/d/a.ppt", "/d/A.ppt ", "/d//A.ppt", " /d/A.ppt"})
            QVERIFY2(!Main::IsPathListed(*form.ListView1, QString::fromLatin1(other)), other);
    }

    // The style column holds the enum's int value, which normalizeListPath casts back.
    void normalizeListPath_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expected");
        const int win = static_cast<int>(PathStyle::Windows);
        const int posix = static_cast<int>(PathStyle::Posix);
        // As the rows show, in a Windows path each pair of backslashes away from the start becomes
        // one, so a run of three leaves two and a run of four leaves two, while a leading run of
        // one to three becomes exactly two. In a POSIX path a leading run becomes one slash and
        // later pairs become one. Each style treats the other's separator as an ordinary
        // character, and an empty path stays empty.
        QTest::newRow("win: doubled after drive")
            << QStringLiteral("C:\\\\Deck.ppt") << win << QStringLiteral("C:\\Deck.ppt");
        QTest::newRow("win: run of three")
            << QStringLiteral("C:\\Dir\\\\\\a.ppt") << win << QStringLiteral("C:\\Dir\\\\a.ppt");
        QTest::newRow("win: share keeps two") << QStringLiteral("\\\\server\\share\\\\a.ppt") << win
                                              << QStringLiteral("\\\\server\\share\\a.ppt");
        QTest::newRow("win: three leading")
            << QStringLiteral("\\\\\\server\\share") << win << QStringLiteral("\\\\server\\share");
        QTest::newRow("win: one leading")
            << QStringLiteral("\\folder\\a.ppt") << win << QStringLiteral("\\\\folder\\a.ppt");
        QTest::newRow("win: single backslash")
            << QStringLiteral("\\") << win << QStringLiteral("\\\\");
        QTest::newRow("win: run of four")
            << QStringLiteral("a\\\\\\\\b") << win << QStringLiteral("a\\\\b");
        QTest::newRow("win: slash is a name character")
            << QStringLiteral("C:\\a//b") << win << QStringLiteral("C:\\a//b");
        QTest::newRow("empty") << QStringLiteral("") << posix << QStringLiteral("");
        QTest::newRow("posix: root joint")
            << QStringLiteral("//a.ppt") << posix << QStringLiteral("/a.ppt");
        QTest::newRow("posix: leading run")
            << QStringLiteral("///srv//a.ppt") << posix << QStringLiteral("/srv/a.ppt");
        QTest::newRow("posix: run of three")
            << QStringLiteral("/d///a.ppt") << posix << QStringLiteral("/d//a.ppt");
        QTest::newRow("posix: unchanged")
            << QStringLiteral("/d/e/a.ppt") << posix << QStringLiteral("/d/e/a.ppt");
        QTest::newRow("posix: relative")
            << QStringLiteral("d//a.ppt") << posix << QStringLiteral("d/a.ppt");
        QTest::newRow("posix: backslash is a name character")
            << QStringLiteral("/d\\\\a") << posix << QStringLiteral("/d\\\\a");
    }
    // Runs once for each row of normalizeListPath_data, with the row's values fetched by column
    // name.
    void normalizeListPath() {
        QFETCH(QString, input);
        QFETCH(int, style);
        QFETCH(QString, expected);
        QCOMPARE(NormalizeListPath(input, static_cast<PathStyle>(style)), expected);
    }

    // Three files are listed and none is selected, so the first Delete has no current item to
    // remove.
    void deleteAndDoubleClickRemoveTheSelectedItemUnlessBusy() {
        Form1 form;
        form.Form_Load();
        form.show();
        for (const char* path : {"/a.ppt", "/b.ppt", "/c.ppt"})
            AddFileToList(*form.ListView1, QString::fromLatin1(path));

        QTest::keyClick(form.ListView1, Qt::Key_Delete);
        QCOMPARE(ListedFileCount(*form.ListView1), 3);  // nothing selected: nothing removed

        // Selects the middle row, /b.ppt; Backspace and X must leave it listed.
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
        for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_X})
            QTest::keyClick(form.ListView1, key);
        QCOMPARE(ListedFileCount(*form.ListView1), 3);  // only Delete removes

        // While the mouse pointer is 11, the form must count as busy, so Shift+Delete, a
        // double-click and PushButton8 all leave the list as it is.
        form.setMousePointer(11);
        QTest::keyClick(form.ListView1, Qt::Key_Delete, Qt::ShiftModifier);
        form.ListView1_DblClick();
        form.PushButton8_Click();
        QCOMPARE(ListedFileCount(*form.ListView1), 3);  // busy: nothing removed

        // With the pointer back at 0, Delete held with Control still removes the selected /b.ppt.
        form.setMousePointer(0);
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
        QTest::keyClick(form.ListView1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(listed(form), (QStringList{QStringLiteral("/a.ppt"), QStringLiteral("/c.ppt")}));
        // A double-click removes the current row, here /a.ppt.
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        form.ListView1_DblClick();
        QCOMPARE(listed(form), QStringList{QStringLiteral("/c.ppt")});

        // A real mouse click on PushButton8 empties the list.
        QTest::mouseClick(form.PushButton8, Qt::LeftButton);
        QCOMPARE(ListedFileCount(*form.ListView1), 0);
        // A double-click on an empty list must neither remove anything nor show a message.
        form.ListView1_DblClick();  // empty list: nothing happens
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void dialogAsksForFilesAsTheClassicDialogDid() {
        Form1 form;
        scripted_->fileDialog.selections = {{QStringLiteral("/d//one.pptx")}};
        form.PushButton1_Click();
        // The single queued selection answers this one dialog, and the request it recorded is
        // checked field by field.
        const auto& request = scripted_->fileDialog.requests.front();
        QCOMPARE(request.fileName, QString());
        QCOMPARE(request.flags, 0x00280201u);
        QCOMPARE(request.dialogTitle,
                 QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        // The filter alternates descriptions and pattern lists, each followed by "|", so section 1
        // below is the first pattern list.
        QCOMPARE(request.filter,
                 QStringLiteral("PowerPoint Files (*.p*;*.odp;*.otp;*.fodp)|*.p*;*.odp;*.otp;"
                                "*.fodp|All Files (*.*)|*.*|"));
        // The first filter, shown first, lets every presentation through.
        const QStringList patterns = request.filter.section(u'|', 1, 1).split(u';');
        // Each presentation extension must match at least one wildcard of the first filter; "*.p*"
        // covers the nine that start with p.
        for (const char* extension : {"pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "ppt", "pps",
                                      "pot", "odp", "otp", "fodp"}) {
            const QString name = QStringLiteral("deck.") + QLatin1StringView(extension);
            QVERIFY2(
                std::any_of(
                    patterns.begin(), patterns.end(),
                    [&](const QString& pattern) {
                        return QRegularExpression::fromWildcard(pattern).match(name).hasMatch();
                    }),
                qPrintable(name));
        }
        // The same 30000 size is passed to openFileResult in the round-trip test below.
        QCOMPARE(request.maxFileSize, 30000);
        QCOMPARE(listed(form), QStringList{QStringLiteral("/d//one.pptx")});  // added as returned
    }

    // Three clicks consume the three queued selections in order. The empty selection stands for a
    // cancelled dialog and adds nothing, a path already listed is added again, and a
    // non-presentation name such as y.txt is added without any message.
    void dialogSelectionsAreJoinedAndNormalised() {
        Form1 form;
        AddFileToList(*form.ListView1, QStringLiteral("/a.ppt"));
        scripted_->fileDialog.selections = {
            {QStringLiteral("/a.ppt"), QStringLiteral("/b c.ppt")},  // in the root folder
            {},                                                      // cancelled
            {QStringLiteral("/s/x.pptx"), QStringLiteral("/s/y.txt")},
        };
        form.PushButton1_Click();
        form.PushButton1_Click();
        form.PushButton1_Click();
        QCOMPARE(listed(form), (QStringList{QStringLiteral("/a.ppt"), QStringLiteral("/a.ppt"),
                                            QStringLiteral("/b c.ppt"), QStringLiteral("/s/x.pptx"),
                                            QStringLiteral("/s/y.txt")}));
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // Each row pairs the paths chosen in the dialog with the string openFileResult makes of them:
    // the deepest folder the paths share, then each path relative to it, with NUL characters
    // between them. Folders are compared whole, so /d/ab and /d/abc share only /d. When the shared
    // folder is the root it appears as "/", and the same file chosen twice is kept twice.
    void dialogSelectionsComeBackExactlyAsChosen_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("result");
        const QChar nul(0);
        QTest::newRow("one folder") << QStringList{u"/d/a.ppt"_s, u"/d/b.ppt"_s}
                                    << u"/d"_s + nul + u"a.ppt"_s + nul + u"b.ppt"_s;
        QTest::newRow("different folders, e.g. from Recent")
            << QStringList{u"/data/Deck4.pptx"_s, u"/other/Samples/Tour.pptx"_s}
            << u"/"_s + nul + u"data/Deck4.pptx"_s + nul + u"other/Samples/Tour.pptx"_s;
        QTest::newRow("typed sub-path first")
            << QStringList{u"/cur/sub/a.pptx"_s, u"/cur/b.pptx"_s}
            << u"/cur"_s + nul + u"sub/a.pptx"_s + nul + u"b.pptx"_s;
        QTest::newRow("sub-path last")
            << QStringList{u"/cur/b.pptx"_s, u"/cur/sub/deeper/a.pptx"_s}
            << u"/cur"_s + nul + u"b.pptx"_s + nul + u"sub/deeper/a.pptx"_s;
        QTest::newRow("folder names sharing a start")
            << QStringList{u"/d/ab/x.ppt"_s, u"/d/abc/y.ppt"_s}
            << u"/d"_s + nul + u"ab/x.ppt"_s + nul + u"abc/y.ppt"_s;
        QTest::newRow("root and below") << QStringList{u"/a.ppt"_s, u"/s/b.ppt"_s}
                                        << u"/"_s + nul + u"a.ppt"_s + nul + u"s/b.ppt"_s;
        QTest::newRow("same file twice") << QStringList{u"/d/a.ppt"_s, u"/d/a.ppt"_s}
                                         << u"/d"_s + nul + u"a.ppt"_s + nul + u"a.ppt"_s;
    }
    // Checks the selection both ways: the string the platform would return for it, and that the
    // form, given the same selection, lists exactly the chosen paths in order.
    void dialogSelectionsComeBackExactlyAsChosen() {
        QFETCH(QStringList, chosen);
        QFETCH(QString, result);
        QCOMPARE(platform::openFileResult(chosen, 30000), result);
        Form1 form;
        scripted_->fileDialog.selections = {chosen};
        form.PushButton1_Click();
        QCOMPARE(listed(form), chosen);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // Resting on a file shows what it carries now: read then, only for that file, and again
    // once it changed.
    void tooltipShowsTheCurrentProperties() {
        QTemporaryDir talks;
        const QString deck = talks.filePath(u"deck.pptx"_s);
        // The copy is made owner-readable and owner-writable so that the engine can save into it.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/ooxml/deck.pptx"), deck));
        QVERIFY(QFile::setPermissions(deck, QFile::ReadOwner | QFile::WriteOwner));
        // Rewrites the deck so that it carries the three properties set here plus its read-only
        // ones. A property whose enum value is at least kMainProperties.size() counts as one of
        // the others, and those are removed.
        const auto write = [&](const std::string& title) {
            const auto document = engine::openDocument(deck.toStdString());
            for (const engine::Property property : engine::kMainProperties)
                document->setProperty(property, {});
            // Of the others, the file keeps only the program that made it.
            for (const engine::Property property : engine::kEveryProperty)
                if (static_cast<size_t>(property) >= engine::kMainProperties.size() &&
                    !engine::isReadOnly(property))
                    document->removeProperty(property);
            // The title holds markup and an ampersand so that the tooltip's escaping can be
            // checked.
            document->setProperty(engine::Property::Title, title);
            document->setProperty(engine::Property::Author, "Maren Holt");
            document->setProperty(engine::Property::Comments, "first line\nsecond line");
            document->save(std::chrono::system_clock::now());
        };
        write("Q3 <b>review</b> & plan");
        // A text file with a presentation's name and a path that is never created give two files
        // that cannot be read.
        const QString notes = talks.filePath(u"notes.pptx"_s);
        QFile text(notes);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a presentation\n");
        text.close();
        const QString missing = talks.filePath(u"gone.pptx"_s);

        Form1 form;
        form.Form_Load();
        for (const QString& path : {deck, notes, missing})
            AddFileToList(*form.ListView1, path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(scripted_->background.jobs, 0);  // nothing is read while files are added

        platform::ListView& list = *form.ListView1;
        // Sends the tooltip event Qt would send when the pointer rests on the middle of the row,
        // then returns the text the list last showed.
        const auto hover = [&](int row) {
            const QPoint at = list.visualItemRect(list.topLevelItem(row)).center();
            QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
            QApplication::sendEvent(list.viewport(), &help);
            return list.shownItemTip();
        };
        // The expected tip is the path, then the eight main properties in order with unset ones
        // left blank, then Application, the one other property that write() leaves in the file.
        // The line break in the comments becomes a space.
        const auto properties = [&](const QString& title) -> QString {
            return deck + u"\nTitle: "_s + title +
                   u"\nSubject: \nAuthor: Maren Holt\nManager: \nCompany: \nCategory: "
                   u"\nKeywords: \nComments: first line second line\nApplication: "
                   u"LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2"_s;
        };

        // The first hover reads the deck once, as one background job.
        QCOMPARE(hover(0), properties(u"Q3 <b>review</b> & plan"_s));
        // Shown as plain text: the markup in the title is not rendered.
        QTextDocument shown;
        // QToolTip::text() holds what is displayed. Parsing it as HTML and taking the plain text
        // must give back the literal title, tags and ampersand included.
        shown.setHtml(QToolTip::text());
        QCOMPARE(shown.toPlainText(), properties(u"Q3 <b>review</b> & plan"_s));
        QCOMPARE(scripted_->background.jobs, 1);
        QCOMPARE(form.FileProperties->reads(), 1);

        // A file that is not a presentation shows its path and one refusal line in place of its
        // properties, and a missing file does the same.
        const QStringList unreadable = hover(1).split(u'\n');
        QCOMPARE(unreadable.size(), 2);
        QCOMPARE(unreadable[0], notes);
        QVERIFY2(unreadable[1].startsWith(u"Cannot be changed: "_s), qPrintable(unreadable[1]));
        const QStringList gone = hover(2).split(u'\n');
        QCOMPARE(gone.size(), 2);
        QCOMPARE(gone[0], missing);
        QVERIFY2(gone[1].startsWith(u"Cannot be changed: "_s), qPrintable(gone[1]));

        // The same file again is answered from what was read; a changed one is read anew.
        QCOMPARE(hover(0), properties(u"Q3 <b>review</b> & plan"_s));
        // reads is 3: one each for the deck, the text file and the missing path, and none for the
        // second hover over the unchanged deck.
        QCOMPARE(form.FileProperties->reads(), 3);
        // Saving a new title changes the file, so the next hover must read it again.
        write("Final");
        QCOMPARE(hover(0), properties(u"Final"_s));
        QCOMPARE(form.FileProperties->reads(), 4);
    }

    // Custom properties follow the eight, each on one line however its value breaks, in the
    // order of their names without case; a file without any shows no heading (see above).
    void tooltipShowsCustomPropertiesBelowTheEight() {
        QTemporaryDir talks;
        const QString deck = talks.filePath(u"deck.pptx"_s);
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/ooxml/deck.pptx"), deck));
        QVERIFY(QFile::setPermissions(deck, QFile::ReadOwner | QFile::WriteOwner));
        {
            const auto document = engine::openDocument(deck.toStdString());
            // The text value spans two lines so that the tip can be checked to join them.
            document->setCustom("client", {engine::CustomType::Text, "Kestrine\nLtd", {}, {}});
            document->setCustom("Budget",
                                *engine::parseCustomValue(engine::CustomType::Number, "1500.5"));
            document->setCustom("Approved",
                                *engine::parseCustomValue(engine::CustomType::YesNo, "true"));
            document->save(std::chrono::system_clock::now());
        }
        Form1 form;
        form.Form_Load();
        AddFileToList(*form.ListView1, deck);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        platform::ListView& list = *form.ListView1;
        // Sends the same tooltip event as hover in the test above, on the only row.
        const QPoint at = list.visualItemRect(list.topLevelItem(0)).center();
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        const QStringList lines = list.shownItemTip().split(u'\n');
        // Index 0 is the path and indexes 1 to 8 the main properties, so index 8 is Comments.
        QVERIFY2(lines[8].startsWith(u"Comments: "_s), qPrintable(lines[8]));
        // The names are sorted without regard to case (Approved, Budget, client). The yes/no value
        // shows as "yes", the number as written and the text's line break as a space.
        QCOMPARE(lines.mid(lines.size() - 4),
                 QStringList({u"Custom properties:"_s, u"  Approved: yes"_s, u"  Budget: 1500.5"_s,
                              u"  client: Kestrine Ltd"_s}));
    }

    // The other built-in properties follow the eight, only those the file holds, in the
    // engine's order and before the custom ones: values as staged in an unsaved document, so
    // that every family reads them back alike.
    void tooltipShowsTheOtherBuiltInPropertiesAFileHolds() {
        // The document is opened and never saved, so the tooltip lines come from the values staged
        // in memory.
        const auto document = engine::openDocument(QUORVANE_TEST_DATA "/ooxml/deck.pptx");
        for (const engine::Property property : engine::kEveryProperty)
            document->setProperty(property, {});
        document->setProperty(engine::Property::Title, "Q3 review");
        document->setProperty(engine::Property::Application, "Impress\r\nWriter");
        document->setProperty(engine::Property::EditingTime, "135");
        document->setProperty(engine::Property::LastSavedBy, "Kim Lee");
        document->setProperty(engine::Property::Created, "2026-12-24T09:30:00Z");
        // 300 characters, long enough to be cut.
        document->setProperty(engine::Property::HyperlinkBase, std::string(300, 'h'));
        document->setCustom("client", {engine::CustomType::Text, "Kestrine", {}, {}});

        // The first line is empty, and the eight main properties follow it, blank where unset.
        const QStringList lines = PropertyLines(*document).split(u'\n');
        QCOMPARE(lines.first(), QString());
        QCOMPARE(lines.mid(1, 8),
                 QStringList({u"Title: Q3 review"_s, u"Subject: "_s, u"Author: "_s, u"Manager: "_s,
                              u"Company: "_s, u"Category: "_s, u"Keywords: "_s, u"Comments: "_s}));
        // The others come in the engine's order, not the order they were set in. The 300-character
        // hyperlink base is cut to 200 characters and an ellipsis, editing time gets its unit, and
        // the \r and the \n in the application each become a space. Custom properties come last.
        QCOMPARE(lines.mid(9),
                 QStringList({u"Last saved by: Kim Lee"_s, u"Created: 2026-12-24T09:30:00Z"_s,
                              u"Hyperlink base: "_s + QString(200, u'h') + u'\u2026',
                              u"Editing time: 135 min"_s, u"Application: Impress  Writer"_s,
                              u"Custom properties:"_s, u"  client: Kestrine"_s}));

        // In German, with the names the tool and the engine's messages give them.
        {
            // While this Translations object exists in the block, the same document's lines use
            // the German names; the values stay as they were.
            const platform::Translations german(QLocale(u"de_DE"_s),
                                                QStringLiteral(QUORVANE_TRANSLATIONS));
            const QStringList shown = PropertyLines(*document).split(u'\n');
            QCOMPARE(shown.mid(9, 4),
                     QStringList({u"Zuletzt gespeichert von: Kim Lee"_s,
                                  u"Erstellt: 2026-12-24T09:30:00Z"_s,
                                  u"Hyperlinkbasis: "_s + QString(200, u'h') + u'\u2026',
                                  u"Bearbeitungszeit: 135 Min."_s}));
        }

        // Without any of them, the eight stand alone.
        for (const engine::Property property : engine::kEveryProperty)
            document->setProperty(property, {});
        document->removeCustom("client");
        // With only the eight left there are nine lines, the empty first one and the eight, joined
        // by eight line breaks.
        QCOMPARE(PropertyLines(*document).count(u'\n'), 8);
    }

    // A file that the run will refuse says so in its tooltip, with the reason the run gives:
    // one it cannot open instead of its properties, one it cannot replace above them.
    void tooltipWarnsOfWhatTheRunRefuses_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("setUp");
        // propertiesShown says whether the property lines follow the refusal or the file shows
        // only its path and reason.
        QTest::addColumn<QString>("reason");  // a pattern the reason matches; "" for none
        QTest::addColumn<bool>("propertiesShown");

        // The first four rows are the same deck, either changeable or kept from being written in a
        // way describe can see. The rest are files the run refuses outright, so only the path and
        // the reason are shown. The "." in the damaged row accepts any non-empty reason.
        QTest::newRow("changeable") << u"ooxml/deck.pptx"_s << u""_s << u""_s << true;
        QTest::newRow("read-only")
            << u"ooxml/deck.pptx"_s << u"read-only"_s << u"read-only"_s << true;
        QTest::newRow("another user's")
            << u"ooxml/deck.pptx"_s << u"other user"_s << u"not yours to write"_s << true;
        QTest::newRow("open in LibreOffice")
            << u"ooxml/deck.pptx"_s << u"lock"_s
            << u"open in LibreOffice by maren on studio .*\\.~lock\\.deck\\.pptx#"_s << true;
        QTest::newRow("a text document")
            << u"ooxml/document.docx"_s << u""_s << u"not a presentation.*text document"_s << false;
        QTest::newRow("a spreadsheet")
            << u"cfb/workbook.xls"_s << u""_s << u"not a presentation.*spreadsheet"_s << false;
        QTest::newRow("encrypted")
            << u"cfb/encrypted_package.ppt"_s << u""_s << u"encrypted"_s << false;
        QTest::newRow("signed") << u"ooxml/signed.pptx"_s << u""_s << u"signed"_s << false;
        QTest::newRow("damaged") << u"ooxml/truncated.pptx"_s << u""_s << u"."_s << false;
    }

    void tooltipWarnsOfWhatTheRunRefuses() {
        QFETCH(QString, fixture);
        QFETCH(QString, setUp);
        QFETCH(QString, reason);
        QFETCH(bool, propertiesShown);
        // Acting as another user through seteuid needs root.
        if (setUp == u"other user"_s && ::getuid() != 0)
            QSKIP("only root can give a file to another user");

        QTemporaryDir talks;
        // Open to everyone, so that another user may look in.
        QCOMPARE(::chmod(QFile::encodeName(talks.path()).constData(), 0755), 0);
        // The copy keeps the fixture's extension but is always named deck, which is the name the
        // lock file below refers to.
        const QString path = talks.filePath(u"deck."_s + QFileInfo(fixture).suffix());
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/") + fixture, path));
        // Group and others may read, so the other user can still open the file but not write it.
        QVERIFY(QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
        if (setUp == u"read-only"_s)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        if (setUp == u"lock"_s) {
            // A lock file next to the deck, of the kind an office suite writes. The expected
            // reason is built from its user and host fields and from the lock file's own name.
            QFile lock(talks.filePath(u".~lock.deck.pptx#"_s));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("Maren Holt,maren,studio,13.12.2026 10:00,file:///home/maren/.config;");
        }
        // As another user for a while (root keeps the way back); root owns the file. The
        // process stays dumpable, so that it may still read its own /proc/self.
        struct AsUser {
            // On Linux, changing the effective user clears the process's dumpable flag, which is
            // why it is set again right after.
            explicit AsUser(bool other) : other_(other) {
                if (other_ && (::seteuid(65534) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0))
                    qFatal("cannot act as another user");
            }
            // asUser is declared after talks, so this runs first and the temporary folder is
            // removed as root.
            ~AsUser() {
                if (other_ && ::seteuid(0) != 0)
                    qFatal("cannot act as root again");
            }
            bool other_;
        } asUser(setUp == u"other user"_s);

        CurrentProperties reader;
        // describe returns the tooltip text for the path, with the path on its first line.
        const QStringList lines = reader.describe(path).split(u'\n');
        QCOMPARE(lines[0], path);
        // 19 is the length of "Cannot be changed: ", so refusal holds the reason alone; without
        // such a line it stays empty.
        const QString refusal = lines.size() > 1 && lines[1].startsWith(u"Cannot be changed: "_s)
                                    ? lines[1].mid(19)
                                    : QString();
        // The file's properties: the eight, then the others it holds (deck.pptx holds five).
        const qsizetype first = reason.isEmpty() ? 1 : 2;
        // The expected count is the path line, one more for a refusal, and 13 more when properties
        // are shown.
        QVERIFY2(lines.size() == first + (propertiesShown ? 8 + 5 : 0),
                 qPrintable(lines.join(u'\n')));
        if (propertiesShown) {
            QVERIFY(lines[first].startsWith(u"Title: "_s));
            QVERIFY(lines[first + 7].startsWith(u"Comments: "_s));
            QVERIFY(lines.last().startsWith(u"Application: "_s));
        }
        if (reason.isEmpty()) {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            // A changeable file has no refusal, so the run is not tried.
            return;
        }
        QVERIFY2(refusal.contains(QRegularExpression(reason)), qPrintable(refusal));

        // The run refuses the file with the same reason.
        QString runError;
        try {
            // Asks the run to change Author in this file. A refusal comes back as an exception
            // whose message must end with ": ", the same reason and a full stop.
            PowerPoint1::ChangeProperties({{engine::Property::Author, false, u"Kim"_s}}, path);
        } catch (const std::exception& e) {
            runError = QString::fromStdString(e.what());
        }
        QVERIFY2(runError.endsWith(u": "_s + refusal + u'.'),
                 qPrintable(runError + u" / "_s + refusal));
    }

    void tooManyFilesShowsItsMessageAndAddsNothing() {
        Form1 form;
        QStringList many;
        // 2500 paths in one selection; the form must add none of them and show a single message
        // instead.
        for (int i = 0; i < 2500; ++i)
            many << QStringLiteral("/presentations/deck number %1.pptx").arg(i);
        scripted_->fileDialog.selections = {many};
        form.PushButton1_Click();
        QCOMPARE(ListedFileCount(*form.ListView1), 0);
        QCOMPARE(scripted_->messageBoxes.shown.size(), 1);
        const auto& message = scripted_->messageBoxes.shown.front();
        // The message separates its two sentences with \r\r, has no icon and carries the program's
        // name as its title.
        QCOMPARE(message.text, QStringLiteral("You've selected too many files to add.\r\rPlease "
                                              "try adding via the \"Add All\" button."));
        QCOMPARE(message.icon, platform::Icon::None);
        QCOMPARE(message.title, QStringLiteral("Quorvane"));
    }
};

// Expands to a main() that creates the application object Qt Test needs for widgets and runs every
// test slot. The .moc include below supplies the meta-object code for the Q_OBJECT class defined
// in this file.
QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
