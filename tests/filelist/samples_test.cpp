// The sample files: recording them at start-up and "Load Sample/Example Files".

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "filelist/file_list.h"
#include "filelist/sample_cipher.h"
#include "filelist/samples.h"
#include "platform/error_trap.h"
#include "platform/runtime_errors.h"
#include "platform/scripted/scripted_platform.h"
#include "shell/form1.h"
#include "window_fixture.h"

using platform::Answer;
using platform::scripted::ScriptedPlatform;
using namespace Qt::StringLiterals;

namespace {

// The full settings key of the sample record. settings.writes logs only its last part, so write
// counts below use "Snapshot", while stored values are looked up by this key.
const QString kSnapshotKey = QStringLiteral("Kestrine/Quorvane/Snapshot");
// The exact question that each press of the load button must show, as expectOnlyTheQuestion
// checks. Answering Yes makes the shell open the samples folder.
const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

}  // namespace

// Each test slot runs between init and cleanup, so the scripted settings, message boxes and shell
// calls start empty and no record survives from an earlier test.
class SamplesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void startUpRecordsOnce();
    void emptyFolderRecordsEmptyAndStartUpRecordsAgain();
    void loadAddsEachSampleOnceAndAsks();
    void deletedSampleIsSkippedSilently();
    void unusableRecordAddsNothingAndStillAsks_data();
    void unusableRecordAddsNothingAndStillAsks();
    void settingsFailureIsReported();
    void samplesTheUserMayNotChangeAreCopiedOnce_data();
    void samplesTheUserMayNotChangeAreCopiedOnce();

  private:
    QString samplePath(const QString& name) const;
    void makeSample(const QString& name);
    QString recordedPlainForm() const;
    QStringList listed() const;
    void expectOnlyTheQuestion(int times);

    std::unique_ptr<WindowFixture> fixture;
    // Points into fixture, so it is valid only between init and cleanup.
    ScriptedPlatform* scripted = nullptr;
    QTemporaryDir* folder = nullptr;  // the program folder
    std::unique_ptr<Form1> form;
};

// The form is made after the fixture it runs on. The Samples folder starts empty, and each test
// fills it with makeSample.
void SamplesTest::init() {
    fixture = std::make_unique<WindowFixture>();
    scripted = &fixture->scripted;
    folder = &fixture->programFolder;
    QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("Samples")));
    form = std::make_unique<Form1>();
}

// The form goes before the fixture, which reverses the order used in init.
void SamplesTest::cleanup() {
    form.reset();
    fixture.reset();
}

// Joined with plain '/' separators, the same form that the record and the list are compared
// against.
QString SamplesTest::samplePath(const QString& name) const {
    return folder->path() + QStringLiteral("/Samples/") + name;
}

// Every sample holds the six bytes "sample", which the copy test reads back from each copy.
void SamplesTest::makeSample(const QString& name) {
    QFile file(samplePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("sample");
}

// A missing key reads as an empty string, so this returns empty text both when there is no record
// and when the record is empty.
QString SamplesTest::recordedPlainForm() const {
    return Main::UnscrambleText(scripted->settings.values.value(kSnapshotKey), Main::SampleKey);
}

// List positions run from 1 to the count, so the loop bound is inclusive.
QStringList SamplesTest::listed() const {
    QStringList paths;
    for (int i = 1; i <= ListedFileCount(*form->ListView1); ++i)
        paths << ListedFileAt(*form->ListView1, i);
    return paths;
}

// Counting every box shown means any extra box, such as an error report, fails the check, not only
// a wrong question.
void SamplesTest::expectOnlyTheQuestion(int times) {
    QCOMPARE(scripted->messageBoxes.shown.size(), times);
    for (const platform::Message& message : scripted->messageBoxes.shown) {
        QCOMPARE(message.text, kQuestion);
        QCOMPARE(message.buttons, platform::Buttons::YesNo);
        QCOMPARE(message.icon, platform::Icon::None);
        QCOMPARE(message.title, QStringLiteral("Quorvane"));
    }
}

void SamplesTest::startUpRecordsOnce() {
    makeSample(QStringLiteral("Tour.pptx"));
    makeSample(QStringLiteral("Classic.ppt"));
    form->Form_Load();
    QCOMPARE(scripted->settings.writes.count(QStringLiteral("Snapshot")), 1);

    // Two files give one '|' between them and none at the end. The folder's order is not assumed,
    // so the paths are sorted before they are compared.
    const QString plain = recordedPlainForm();
    QCOMPARE(plain.count(u'|'), 1);
    QVERIFY(!plain.endsWith(u'|'));
    QStringList paths = plain.split(u'|');
    paths.sort();
    QCOMPARE(paths, (QStringList{samplePath(QStringLiteral("Classic.ppt")),
                                 samplePath(QStringLiteral("Tour.pptx"))}));
    // The scrambled text stored in settings has the same length as its plain form.
    QCOMPARE(scripted->settings.values.value(kSnapshotKey).size(), plain.size());

    // A later start-up keeps the record, even though the folder changed.
    makeSample(QStringLiteral("Later.ppsx"));
    const QString stored = scripted->settings.values.value(kSnapshotKey);
    Form1 second;
    second.Form_Load();
    QCOMPARE(scripted->settings.values.value(kSnapshotKey), stored);
    // The write count stays at one and no box is shown, so the second start-up neither records
    // again nor asks.
    QCOMPARE(scripted->settings.writes.count(QStringLiteral("Snapshot")), 1);
    QVERIFY(scripted->messageBoxes.shown.isEmpty());
}

void SamplesTest::emptyFolderRecordsEmptyAndStartUpRecordsAgain() {
    form->Form_Load();
    // An empty folder still stores the key, with an empty value; contains tells that apart from
    // having no record at all.
    QVERIFY(scripted->settings.values.contains(kSnapshotKey));
    QCOMPARE(scripted->settings.values.value(kSnapshotKey), QString());

    makeSample(QStringLiteral("Tour.pptx"));
    Form1 second;
    second.Form_Load();
    // Unlike the two-file case, an empty record does not stop a later start-up from recording: the
    // new file replaces it.
    QCOMPARE(recordedPlainForm(), samplePath(QStringLiteral("Tour.pptx")));
}

void SamplesTest::loadAddsEachSampleOnceAndAsks() {
    makeSample(QStringLiteral("Tour.pptx"));
    makeSample(QStringLiteral("Classic.ppt"));
    // Recording directly, without a start-up, produces the record that the list is checked
    // against.
    Main::RecordSampleFiles();
    const QStringList recorded = recordedPlainForm().split(u'|');
    // A file the user already listed must stay first, with the samples appended after it in
    // recorded order.
    AddFileToList(*form->ListView1, QStringLiteral("/elsewhere/mine.pptx"));

    // One answer is used per press: No for the first press, Yes for the second.
    scripted->messageBoxes.answers = {Answer::No, Answer::Yes};
    form->PushButton9_Click();
    QCOMPARE(listed(), QStringList{QStringLiteral("/elsewhere/mine.pptx")} + recorded);
    QVERIFY(scripted->shell.folders.isEmpty());

    // A second press adds no duplicates, and the Yes answer opens the samples folder, given with a
    // trailing '/'.
    form->PushButton9_Click();
    QCOMPARE(listed(), QStringList{QStringLiteral("/elsewhere/mine.pptx")} + recorded);
    QCOMPARE(scripted->shell.folders, QStringList{folder->path() + QStringLiteral("/Samples/")});
    expectOnlyTheQuestion(2);
}

void SamplesTest::deletedSampleIsSkippedSilently() {
    makeSample(QStringLiteral("a.pptx"));
    makeSample(QStringLiteral("b.ppt"));
    makeSample(QStringLiteral("c.ppsx"));
    Main::RecordSampleFiles();
    // Deleting the file after recording leaves a record that names a file which is gone.
    QVERIFY(QFile::remove(samplePath(QStringLiteral("b.ppt"))));

    scripted->messageBoxes.answers = {Answer::No};
    form->PushButton9_Click();
    // The remaining files keep their recorded order. The missing one is left out, with no box
    // beyond the usual question.
    QStringList expected = recordedPlainForm().split(u'|');
    expected.removeOne(samplePath(QStringLiteral("b.ppt")));
    QCOMPARE(listed(), expected);
    QCOMPARE(listed().size(), 2);
    expectOnlyTheQuestion(1);
}

// Rows cover no stored key, an empty value, a value stored as is instead of scrambled, and a
// properly scrambled record whose paths do not exist. Each must list nothing.
void SamplesTest::unusableRecordAddsNothingAndStillAsks_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<bool>("scramble");  // store the snapshot scrambled, as recorded

    QTest::newRow("missing") << false << QString() << false;
    QTest::newRow("empty") << true << QString() << false;
    QTest::newRow("damaged") << true << QStringLiteral("\u0001xyz||\u00ff\u20ac|") << false;
    QTest::newRow("names only missing files")
        << true << QStringLiteral("/no/such/a.pptx|/no/such/b.ppt") << true;
}

void SamplesTest::unusableRecordAddsNothingAndStillAsks() {
    QFETCH(bool, stored);
    QFETCH(QString, snapshot);
    QFETCH(bool, scramble);
    makeSample(QStringLiteral("Tour.pptx"));  // present, but not recorded
    if (stored)
        scripted->settings.values.insert(
            kSnapshotKey, scramble ? Main::ScrambleText(snapshot, Main::SampleKey) : snapshot);

    scripted->messageBoxes.answers = {Answer::Yes};
    form->PushButton9_Click();
    // Tour.pptx is not added even though it is in the folder, so the load reads the record and
    // does not scan the folder.
    QCOMPARE(ListedFileCount(*form->ListView1), 0);
    expectOnlyTheQuestion(1);
    // The question is asked even with nothing to add, and Yes still opens the samples folder.
    QCOMPARE(scripted->shell.folders, QStringList{folder->path() + QStringLiteral("/Samples/")});
}

void SamplesTest::settingsFailureIsReported() {
    // Failing the "Snapshot" read makes the press report an error instead of asking the question.
    scripted->settings.failingKeys.insert(QStringLiteral("Snapshot"));
    form->PushButton9_Click();
    QCOMPARE(scripted->messageBoxes.shown.size(), 1);
    // The expected text is built by ErrorTrap::reportText with the standard description for error
    // 75, so wording there is not repeated here. No question follows and no file is listed.
    QCOMPARE(scripted->messageBoxes.shown.front().text,
             platform::ErrorTrap::reportText(
                 platform::standardDescription(75),
                 QStringLiteral("in Pellworth2021/08/31.Form1.PushButton9_Click "), 100));
    QCOMPARE(ListedFileCount(*form->ListView1), 0);
}

// Rows lock one file, both files, or only the folder. The last row records before locking and
// skips the start-up.
void SamplesTest::samplesTheUserMayNotChangeAreCopiedOnce_data() {
    QTest::addColumn<QString>("locked");
    QTest::addColumn<bool>("oldRecord");  // recorded before the copies, naming the program's

    QTest::newRow("read-only files and folder") << u"both"_s << false;
    QTest::newRow("one read-only file") << u"one file"_s << false;
    QTest::newRow("read-only folder") << u"folder"_s << false;
    QTest::newRow("read-only, recorded before the copies") << u"both"_s << true;
}

void SamplesTest::samplesTheUserMayNotChangeAreCopiedOnce() {
    QFETCH(QString, locked);
    QFETCH(bool, oldRecord);
    makeSample(QStringLiteral("Tour.pptx"));
    makeSample(QStringLiteral("Classic.ppt"));
    if (oldRecord)
        Main::RecordSampleFiles();
    // No write bit for anyone. The folder also keeps owner execute, so it can still be entered and
    // listed.
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // "both" and "one file" lock Tour.pptx, only "both" also locks Classic.ppt, and every row
    // except "one file" locks the folder. Both samples are copied in every row, so one locked file
    // is enough to copy them all.
    if (locked != u"folder"_s)
        QVERIFY(QFile::setPermissions(samplePath(QStringLiteral("Tour.pptx")), readOnly));
    if (locked == u"both"_s)
        QVERIFY(QFile::setPermissions(samplePath(QStringLiteral("Classic.ppt")), readOnly));
    const QString samples = folder->filePath(QStringLiteral("Samples"));
    if (locked != u"one file"_s)
        QVERIFY(QFile::setPermissions(samples, readOnly | QFile::ExeOwner));

    const QString copies = scripted->platform.userDataFolder + QStringLiteral("/Samples/");
    // Without an old record, the start-up records now, after locking. With one, the record made
    // before locking names files in the program folder, yet the copies are still what gets listed.
    if (!oldRecord)
        form->Form_Load();
    scripted->messageBoxes.answers = {Answer::Yes};
    form->PushButton9_Click();
    // Write access is restored before any comparison, so a failing check, which leaves the
    // function, cannot leave the folder locked when the temporary directory is removed.
    QFile::setPermissions(samples, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(listed(), (QStringList{copies + QStringLiteral("Classic.ppt"),
                                    copies + QStringLiteral("Tour.pptx")}));
    // Each copy holds the sample's bytes and, unlike its source, is writable by the owner.
    for (const QString& path : listed()) {
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("sample"));
        QVERIFY(copy.permissions() & QFile::WriteOwner);
    }
    QCOMPARE(scripted->messageBoxes.shown.size(), 1);
    // The question gains a sentence naming the copies' folder without a trailing '/', while the
    // shell is asked to open that same folder with one.
    QCOMPARE(scripted->messageBoxes.shown.front().text,
             kQuestion + QStringLiteral("\r\rThey are your own copies of the samples, in ") +
                 scripted->platform.userDataFolder + QStringLiteral("/Samples"));
    QCOMPARE(scripted->shell.folders, QStringList{copies});

    // Copied once: a copy the user changed stays as it is, and a new start-up records nothing.
    QFile changed(copies + QStringLiteral("Tour.pptx"));
    QVERIFY(changed.open(QIODevice::WriteOnly));
    changed.write("changed by the user");
    changed.close();
    Form1 second;
    // A new form's start-up and a load answered No leave the changed copy alone and still list two
    // files.
    second.Form_Load();
    scripted->messageBoxes.answers = {Answer::No};
    second.PushButton9_Click();
    QCOMPARE(changed.size(), qint64(19));
    QCOMPARE(ListedFileCount(*second.ListView1), 2);
    // No folder named Samples.partial is left beside the copies.
    QVERIFY(!QDir(scripted->platform.userDataFolder + QStringLiteral("/Samples.partial")).exists());
}

QTEST_MAIN(SamplesTest)
#include "samples_test.moc"
