// The batch run from end to end: the windows on the offscreen platform, the engine writing
// real files in a temporary folder, and every result read back by the independent readers.

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "filelist/file_list.h"
#include "platform/scripted/scripted_platform.h"
#include "properties/form2.h"
#include "shell/form1.h"
#include "show_properties_window.h"
#include "window_fixture.h"

using platform::scripted::closeWindow;
using platform::scripted::ProgramEnded;
using platform::scripted::ScriptedPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kRunLocation = u"in Pellworth2021/08/31.Form2.PushButton1_Click "_s;

// What the reader for the file's kind says: its eight properties and its last-saved time.
struct ReadBack {
    // Always holds exactly the eight names filled in by readBack; a name the reader leaves out
    // becomes an empty string, because toString on a missing JSON value yields one.
    QMap<QString, QString> properties;
    // Taken from "last_saved" for compound files and from "modified" for zip packages, since the
    // two readers name the field differently.
    QString saved;
};

// Chooses the reader by suffix: only a path ending exactly in ".ppt" goes to the compound-file
// script, so ".pptx" and ".pptm" go to the zip reader. The reader runs as a child process under
// the interpreter and folder given by the build macros.
ReadBack readBack(const QString& path) {
    const bool compound = path.endsWith(u".ppt"_s);
    QProcess reader;
    reader.start(QStringLiteral(QUORVANE_PYTHON),
                 {QStringLiteral(QUORVANE_TEST_SUPPORT) +
                      (compound ? u"/ole_props.py"_s : u"/ooxml_props.py"_s),
                  path});
    // A timeout after 60 seconds or a nonzero exit aborts the whole test binary with qFatal,
    // printing the reader's stderr, rather than failing only one test.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        qFatal("reader failed on %s: %s", qPrintable(path), reader.readAllStandardError().data());
    // Unparsable output or a non-object document gives an empty object, so every property then
    // reads back as an empty string.
    const QJsonObject json = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    ReadBack result;
    const QJsonObject properties = json[u"properties"_s].toObject();
    // The fixed list makes whole-map comparisons catch a change to any one of the eight fields,
    // including fields the run was not meant to touch.
    for (const char* name :
         {"Title", "Subject", "Author", "Manager", "Company", "Category", "Keywords", "Comments"}) {
        const QString key = QString::fromLatin1(name);
        result.properties[key] = properties[key].toString();
    }
    result.saved = json[compound ? u"last_saved"_s : u"modified"_s].toString();
    return result;
}

// A SHA-256 of the full contents. A file that cannot be opened yields an empty array, so a missing
// file never matches a digest taken while it existed.
QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

// init gives every test function a fresh temporary folder, window fixture and shown Form1, and
// cleanup destroys them again, so no files or windows carry over between tests.
class EndToEndTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<WindowFixture> fixture_;
    // Points into fixture_ and is valid only while fixture_ is alive.
    ScriptedPlatform* scripted_ = nullptr;
    std::unique_ptr<Form1> form1_;
    // Not owned; it only remembers the properties window the current test opened.
    Form2* form2_ = nullptr;

    // Copies a fixture into the work folder under a new name; returns its path there.
    QString place(const QString& fixture, const QString& name) {
        const QString target = folder_->filePath(name);
        // QFile::copy does not overwrite, so each target name can be placed only once per test.
        if (!QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/") + fixture, target))
            qFatal("cannot copy %s", qPrintable(fixture));
        // Owner read and write are set so the engine can write the copy whatever mode the source
        // file had.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

    Form2& next(const QStringList& paths) {
        form2_ = &ShowPropertiesWindow(*form1_, paths);
        return *form2_;
    }

    // Texts of every message box shown so far, in order; tests that clear messageBoxes.shown start
    // this list again from empty.
    QStringList texts() const { return scripted_->messageBoxes.texts(); }

  private Q_SLOTS:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        fixture_ = std::make_unique<WindowFixture>();
        scripted_ = &fixture_->scripted;
        form1_ = std::make_unique<Form1>();
        form1_->show();
    }

    // Teardown order: the non-owning pointer goes first, then Form1 before the fixture that holds
    // the scripted platform, and the folder last, so files outlive the windows that used them.
    void cleanup() {
        form2_ = nullptr;
        form1_.reset();
        fixture_.reset();
        folder_.reset();
    }

    void threeFilesGetAuthorKeywordsAndTheirNameAsTitle() {
        const QStringList files = {place(u"ooxml/deck.pptx"_s, u"Q3 review.pptx"_s),
                                   place(u"cfb/deck.ppt"_s, u"plan.ppt"_s),
                                   place(u"ooxml/deck.pptm"_s, u"macros.pptm"_s)};
        // A copy left out of the list sits in the same folder, proving the run touches only the
        // paths it was given.
        const QString unlisted = place(u"ooxml/deck.pptx"_s, u"other.pptx"_s);
        const QByteArray unlistedBefore = digest(unlisted);
        QList<ReadBack> before;
        for (const QString& file : files)
            before << readBack(file);

        Form2& form2 = next(files);
        // With Option1 checked, the expected values below set each file's Title to its own file
        // name.
        form2.Option1->setChecked(true);
        QTest::keyClicks(form2.Text3, u"Grace Hopper"_s);
        QTest::keyClicks(form2.Text7, u"ops, q4"_s);
        // insert bypasses keystrokes, so the en dash and the umlaut reach the field as typed text.
        form2.Text7->insert(u" – Zürich"_s);  // typed keys are ASCII only
        QStringList bar;
        // Records the bar's value and text at each event-pump call. For three files the value goes
        // 33, 66, 100, that is 1×100/3, 2×100/3 and 3×100/3 in whole numbers.
        scripted_->events.onDoEvents = [&](int) {
            bar << QStringLiteral("%1 %2")
                       .arg(form2.ProgressBar1->value())
                       .arg(form2.ProgressBar1->barText());
        };
        // Captures the bar when the closing message box appears, which shows it has already been
        // reset to 0 with its idle caption.
        scripted_->messageBoxes.onShow = [&](const platform::Message&) {
            bar << QStringLiteral("%1 %2")
                       .arg(form2.ProgressBar1->value())
                       .arg(form2.ProgressBar1->barText());
        };
        form2.PushButton1_Click();

        QCOMPARE(bar, (QStringList{u"33 Processing: Q3 review.pptx"_s, u"66 Processing: plan.ppt"_s,
                                   u"100 Processing: macros.pptm"_s, u"0 Progress Bar"_s}));
        QCOMPARE(texts(), QStringList{u"Done."_s});
        for (qsizetype i = 0; i < files.size(); ++i) {
            const ReadBack after = readBack(files[i]);
            // Starting from each file's own earlier values means the five fields the user left
            // alone must come back unchanged.
            QMap<QString, QString> expected = before[i].properties;
            expected[u"Title"_s] = QFileInfo(files[i]).fileName();
            expected[u"Author"_s] = u"Grace Hopper"_s;
            expected[u"Keywords"_s] = u"ops, q4 – Zürich"_s;
            QCOMPARE(after.properties, expected);
        }
        QCOMPARE(digest(unlisted), unlistedBefore);
        QVERIFY(!form2.Busy);
    }

    // Nothing to change, nothing saved: every file keeps its bytes and modification time.
    void allAtDoNotChangeSavesNothing() {
        const QStringList files = {place(u"ooxml/deck.pptx"_s, u"a.pptx"_s),
                                   place(u"cfb/deck.ppt"_s, u"b.ppt"_s)};
        QList<QByteArray> before;
        QList<QDateTime> modified;
        for (const QString& file : files) {
            before << digest(file);
            // The modification time is recorded too, because rewriting a file with identical bytes
            // would still move it.
            modified << QFileInfo(file).fileTime(QFileDevice::FileModificationTime);
        }
        // No field is filled and no option is set before the run.
        next(files).PushButton1_Click();
        QCOMPARE(texts(), QStringList{u"Done."_s});
        for (qsizetype i = 0; i < files.size(); ++i) {
            QCOMPARE(digest(files[i]), before[i]);
            QCOMPARE(QFileInfo(files[i]).fileTime(QFileDevice::FileModificationTime), modified[i]);
        }
    }

    // The run's journal lets the command-line tool put back what the run replaced.
    void runIsJournaledAndTheToolUndoesIt() {
        // Pointing XDG_STATE_HOME into the temporary folder keeps the journal there. The tool
        // started later inherits this environment, so it looks in the same place.
        const QString state = folder_->filePath(u"state"_s);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        const QStringList files = {place(u"ooxml/deck.pptx"_s, u"a.pptx"_s),
                                   place(u"cfb/deck.ppt"_s, u"b.ppt"_s)};
        QList<ReadBack> before;
        for (const QString& file : files)
            before << readBack(file);
        Form2& form2 = next(files);
        form2.Text3->setText(u"Grace Hopper"_s);
        form2.Text5->setText(u"Acme"_s);
        form2.PushButton1_Click();
        QCOMPARE(texts(), QStringList{u"Done."_s});
        // Confirms the compound file really changed, so the undo below has something to put back.
        QCOMPARE(readBack(files[1]).properties[u"Company"_s], u"Acme"_s);

        QProcess tool;
        // The tool gets only "undo" and no file names; it must find the run through the state
        // folder.
        tool.start(QStringLiteral(QUORVANE_PROPS_TOOL), {u"undo"_s});
        QVERIFY(tool.waitForFinished(60000));
        // Any output on stderr, even a warning, fails the test.
        QCOMPARE(tool.readAllStandardError(), QByteArray());
        QCOMPARE(tool.exitCode(), 0);
        // Only property values are compared, not digests, so restored files need not be
        // byte-identical.
        for (qsizetype i = 0; i < files.size(); ++i)
            QCOMPARE(readBack(files[i]).properties, before[i].properties);
    }

    // A journal that cannot be written: the first file is reported at the writer's step and
    // left alone, and the run ends there.
    void unwritableJournalEndsTheRunBeforeAnyChange() {
        const QString state = folder_->filePath(u"state"_s);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        // Occupies state/quorvane with an empty regular file, so nothing can be created beneath
        // that path.
        QDir().mkpath(state);
        QFile blocker(state + u"/quorvane"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QStringList files = {place(u"ooxml/deck.pptx"_s, u"a.pptx"_s),
                                   place(u"cfb/deck.ppt"_s, u"b.ppt"_s)};
        const QList<QByteArray> before = {digest(files[0]), digest(files[1])};
        Form2& form2 = next(files);
        form2.Text3->setText(u"Grace Hopper"_s);
        form2.PushButton1_Click();
        const QStringList shown = texts();
        // Exactly two boxes: the report for a.pptx and "Done."; b.ppt gets none because the run
        // stops at the first file.
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].contains(u"a.pptx"_s) && shown[0].contains(u"journal"_s) &&
                     shown[0].contains(kRunLocation + u"at line 120\r\r"_s),
                 qPrintable(shown[0]));
        QCOMPARE(shown[1], u"Done."_s);
        QCOMPARE(QList<QByteArray>({digest(files[0]), digest(files[1])}), before);
        QVERIFY(!form2.Busy);
    }

    // Runs the test once per container kind.
    void emptyTextIsWrittenAndSpacesAreKept_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("zip package") << u"ooxml/deck.pptx"_s;
        QTest::newRow("compound file") << u"cfb/deck.ppt"_s;
    }

    void emptyTextIsWrittenAndSpacesAreKept() {
        QFETCH(QString, fixture);
        // The copy keeps the fixture's suffix, so readBack picks the matching reader.
        const QString file = place(fixture, u"deck."_s + QFileInfo(fixture).suffix());
        // The fixture must start with a Subject; otherwise writing an empty one could not be
        // observed.
        QCOMPARE(readBack(file).properties[u"Subject"_s].isEmpty(), false);
        Form2& form2 = next({file});
        // Typing and then clearing leaves Text2 edited but empty, and the check below expects
        // Subject to be written as empty rather than skipped.
        QTest::keyClicks(form2.Text2, u"x"_s);
        form2.Text2->clear();
        // Leading and trailing spaces must survive, and a single space must not count as empty.
        form2.Text3->setText(u"  Ada  "_s);
        form2.Text6->setText(u" "_s);
        form2.PushButton1_Click();
        const ReadBack after = readBack(file);
        QCOMPARE(after.properties[u"Subject"_s], QString());
        QCOMPARE(after.properties[u"Author"_s], u"  Ada  "_s);
        QCOMPARE(after.properties[u"Category"_s], u" "_s);
        // Title was not edited, so it keeps the fixture's value.
        QCOMPARE(after.properties[u"Title"_s], u"Quarterly review"_s);
    }

    // A missing file and a document of another kind in the middle: one report each, the
    // others are written and "Done." follows. The last file quit the application again.
    void failuresInTheMiddle() {
        const QString first = place(u"ooxml/deck.pptx"_s, u"first.pptx"_s);
        const QString missing = folder_->filePath(u"missing.pptx"_s);
        // A word-processing document under a presentation suffix: the name passes and the content
        // does not.
        const QString letter = place(u"ooxml/document.docx"_s, u"letter.pptx"_s);
        const QString last = place(u"cfb/deck.ppt"_s, u"last.ppt"_s);
        const QByteArray letterBefore = digest(letter);

        Form2& form2 = next({first, missing, letter, last});
        form2.Text3->setText(u"Written"_s);
        form2.PushButton1_Click();

        const QStringList shown = texts();
        // Three boxes: the two failures in list order, then "Done.".
        QCOMPARE(shown.size(), 3);
        const QString atLine120 = kRunLocation + u"at line 120\r\r"_s;
        QVERIFY2(shown[0].contains(u"missing.pptx"_s) && shown[0].contains(atLine120),
                 qPrintable(shown[0]));
        QVERIFY2(shown[1].contains(u"letter.pptx"_s) && shown[1].contains(atLine120),
                 qPrintable(shown[1]));
        QCOMPARE(shown[2], u"Done."_s);
        QCOMPARE(readBack(first).properties[u"Author"_s], u"Written"_s);
        QCOMPARE(readBack(last).properties[u"Author"_s], u"Written"_s);
        QCOMPARE(digest(letter), letterBefore);
        // Failing on a missing path must not create it.
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!form2.Busy);
        QVERIFY(!PowerPoint1::IsPowerPointRunning());
    }

    // A failed file leaves no application running with our engine: the next run asks no
    // question about an open application and writes every file it can.
    void noQuestionAfterAFailedFile_data() {
        QTest::addColumn<QString>("failing");
        // "read-only" names no fixture; the branch below turns it into a compound copy without
        // write permission.
        QTest::newRow("cannot open") << u"ooxml/document.docx"_s;
        QTest::newRow("cannot save") << u"read-only"_s;
    }

    void noQuestionAfterAFailedFile() {
        QFETCH(QString, failing);
        const QString first = place(u"ooxml/deck.pptx"_s, u"first.pptx"_s);
        QString bad;
        if (failing == u"read-only"_s) {
            bad = place(u"cfb/deck.ppt"_s, u"locked.ppt"_s);
            // Removing every write bit lets the file open but makes saving it fail.
            QVERIFY(QFile::setPermissions(bad, QFile::ReadOwner | QFile::ReadGroup));
        } else {
            bad = place(failing, u"letter.pptx"_s);
        }
        Form2& form2 = next({first, bad});
        form2.Text3->setText(u"Run one"_s);
        form2.PushButton1_Click();
        QCOMPARE(texts().size(), 2);  // the failure, "Done."
        QVERIFY(!PowerPoint1::IsPowerPointRunning());

        // Clears the first run's boxes so the second run's count starts at zero.
        scripted_->messageBoxes.shown.clear();
        form2.Text3->setText(u"Run two"_s);
        form2.PushButton1_Click();
        const QStringList shown = texts();
        QCOMPARE(shown.size(), 2);
        // The second run reports the same bad file again and shows no extra question, and it still
        // writes the first file.
        QVERIFY2(shown[0].contains(QFileInfo(bad).fileName()), qPrintable(shown[0]));
        QCOMPARE(shown[1], u"Done."_s);
        QCOMPARE(readBack(first).properties[u"Author"_s], u"Run two"_s);
        QVERIFY(!PowerPoint1::IsPowerPointRunning());
        QVERIFY(!form2.Busy);
    }

    // Samples that the user may not change (an installed program's, owned by root) are
    // copied into the user's data folder once; the run changes the copies and leaves the
    // program's own untouched.
    void samplesTheUserMayNotChangeAreRunAsTheirCopies() {
        const QString samples = fixture_->programFolder.filePath(u"Samples"_s);
        QVERIFY(QDir().mkpath(samples));
        const QStringList names{u"Tour.pptx"_s, u"Classic.ppt"_s};
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/ooxml/deck.pptx"),
                            samples + u"/Tour.pptx"_s));
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_TEST_DATA "/cfb/deck.ppt"),
                            samples + u"/Classic.ppt"_s));
        QList<QByteArray> originals;
        for (const QString& name : names) {
            // Samples are made readable by all but writable by no one, and their folder readable
            // and enterable but not writable, so nothing can change them in place.
            QVERIFY(QFile::setPermissions(samples + u'/' + name,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            originals << digest(samples + u'/' + name);
        }
        QVERIFY(QFile::setPermissions(
            samples, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));

        form1_->Form_Load();
        // Queues a single No as the answer to the next question box.
        scripted_->messageBoxes.answers = {platform::Answer::No};
        form1_->PushButton9_Click();
        const QString copies = scripted_->platform.userDataFolder + u"/Samples/"_s;
        QCOMPARE(ListedFileCount(*form1_->ListView1), 2);
        // The list is 1-based and sorted by name, so Classic.ppt comes before Tour.pptx, and both
        // point at the copies in the user's data folder.
        QCOMPARE(ListedFileAt(*form1_->ListView1, 1), copies + u"Classic.ppt"_s);
        QCOMPARE(ListedFileAt(*form1_->ListView1, 2), copies + u"Tour.pptx"_s);

        scripted_->messageBoxes.shown.clear();
        form1_->PushButton2_Click();
        // This time the window comes from Form1's own button, and Form1 keeps ownership of it.
        form2_ = form1_->PropertiesWindow.get();
        form2_->Text3->setText(u"Trying it out"_s);
        form2_->PushButton1_Click();
        QCOMPARE(texts(), QStringList{u"Done."_s});
        for (const QString& name : names) {
            QCOMPARE(readBack(copies + name).properties[u"Author"_s], u"Trying it out"_s);
            // indexOf pairs each name with the digest taken in the same order as names.
            QCOMPARE(digest(samples + u'/' + name), originals[names.indexOf(name)]);
        }
        // Gives the owner write access back so the samples folder and its files can be removed
        // afterwards.
        QFile::setPermissions(samples, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Closing the window between two files ends the program there: the files before are
    // complete, the files after untouched, and nothing half-written is left in the folder.
    void closingDuringTheRunEndsBetweenFiles() {
        const QStringList files = {place(u"ooxml/deck.pptx"_s, u"a.pptx"_s),
                                   place(u"cfb/deck.ppt"_s, u"b.ppt"_s),
                                   place(u"ooxml/deck.pptx"_s, u"c.pptx"_s)};
        const QByteArray bBefore = digest(files[1]);
        const QByteArray cBefore = digest(files[2]);
        Form2& form2 = next(files);
        form2.Text3->setText(u"Closed early"_s);
        // Closes the window from inside the event pump at the call numbered 2. The checks below
        // establish that this falls after a.pptx is saved and before b.ppt is touched.
        scripted_->events.onDoEvents = [&](int call) {
            if (call == 2)
                closeWindow(form2);
        };
        bool ended = false;
        // Closing ends the program by throwing ProgramEnded out of the click handler; catching it
        // here lets the checks run.
        try {
            form2.PushButton1_Click();
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        // Ending this way shows no box at all, not even "Done.".
        QVERIFY(texts().isEmpty());
        QCOMPARE(readBack(files[0]).properties[u"Author"_s], u"Closed early"_s);
        QCOMPARE(digest(files[1]), bBefore);
        QCOMPARE(digest(files[2]), cBefore);
        // Hidden and system entries are listed too, so a leftover temporary or backup file would
        // show up; entryList sorts by name.
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{u"a.pptx"_s, u"b.ppt"_s, u"c.pptx"_s}));
    }
};

// QTEST_MAIN builds the application and runs each test slot, with init before it and cleanup after
// it.
QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
