/*
 * Checks the folder walk and file listing used to add whole folders to the file list, both by
 * calling the walk functions directly and through the add-all button, drag-and-drop and files
 * opened at start-up. initTestCase builds one tree that every test shares, and records in
 * folders_, pptFiles_ and allFiles_ which folders and files each operation should find. The
 * helpers breadthFirst, inNameOrder and filesIn turn those sets into the exact expected order.
 * Each test gets a fresh WindowFixture whose scripted platform answers dialogs and records message
 * boxes, settings writes and event pumping. Failures are injected through fs::setFaultHook,
 * matched on an operation name and a path, and cleanup clears the hook so it cannot reach the next
 * test.
 */
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdlib>

#include "filelist/file_list.h"
#include "folderscan/add_folder.h"
#include "platform/addresses.h"
#include "platform/filesystem.h"
#include "platform/runtime_errors.h"
#include "platform/scripted/scripted_platform.h"
#include "platform/test_hooks.h"
#include "shell/form1.h"
#include "window_fixture.h"

using namespace Qt::StringLiterals;
namespace fs = platform::fs;

namespace {

// An empty permission set means the file keeps the permissions it was created with.
void touch(const QString& path, QFile::Permissions permissions = {}) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

// List positions run from 1 to the count inclusive.
QStringList listed(const Form1& form) {
    QStringList paths;
    for (int i = 1; i <= ListedFileCount(*form.ListView1); ++i)
        paths.append(ListedFileAt(*form.ListView1, i));
    return paths;
}

// Name order as Windows file systems keep a folder: each code unit upper-cased, then compared.
QStringList inNameOrder(const QString& folder, QDir::Filters filters) {
    // The listing is unsorted and includes hidden and system entries. The order therefore comes
    // only from the sort below, and callers filter names through their expected sets.
    QStringList names = QDir(folder).entryList(
        filters | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    // Each QChar is upper-cased alone, so no character grows into two, as can happen when a whole
    // string is upper-cased. Example: "ab" and "a_b" become "AB" and "A_B"; 'B' comes before '_',
    // so "ab" sorts first, and "Zeta" sorts before "_intro" for the same reason.
    const auto key = [](const QString& name) {
        QString upper;
        for (QChar c : name)
            upper += c.toUpper();
        return upper;
    };
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return key(a) < key(b); });
    return names;
}

// The breadth-first order of the folders in `included`, starting at `root`.
QStringList breadthFirst(const QString& root, const QSet<QString>& included) {
    // Each pass appends one whole level, then builds the next level from that level's children in
    // name order. Children missing from included, such as the loop links, are neither returned nor
    // descended into.
    QStringList result;
    QStringList level{root};
    while (!level.isEmpty()) {
        result += level;
        QStringList next;
        for (const QString& folder : level)
            for (const QString& name : inNameOrder(folder, QDir::Dirs))
                if (included.contains(folder + name + u'/'))
                    next.append(folder + name + u'/');
        level = next;
    }
    return result;
}

// The files expected from each folder, in folder order and then name order.
QStringList filesIn(const QStringList& folders, const QSet<QString>& included) {
    // Folders are visited in the given order, and each folder's files in name order, keeping only
    // names found in included.
    QStringList result;
    for (const QString& folder : folders)
        for (const QString& name : inNameOrder(folder, QDir::Files))
            if (included.contains(folder + name))
                result.append(folder + name);
    return result;
}

// Builds a full error report as the program shows it: the description, then the location and line,
// then a request line that ends in the support address.
QString report(const QString& description, const QString& location, int line) {
    return description + u"\r\n"_s + location + u"at line "_s + QString::number(line) +
           u"\r\rPlease email screenshot of this message to "_s + Addresses::SupportEmail;
}

// The location text carried by reports raised inside the folder walk.
const QString kWalk = u"in Halvick2021/08/31.AddFolder.GetSubDirectories2016 "_s;

}  // namespace

// The tree under tmp_ is built once in initTestCase and shared by every test. Tests that need
// faults or special names build their own temporary trees.
class FolderScanTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString r_;  // the generated tree, with a trailing '/'
    // Every folder the walk must return, each with a trailing '/', including the root.
    QSet<QString> folders_;
    // The files that an add-all with extension "ppt" must list.
    QSet<QString> pptFiles_;
    // The files that an add-all with "*" must list.
    QSet<QString> allFiles_;
    std::unique_ptr<WindowFixture> fixture_;
    platform::scripted::ScriptedPlatform* scripted_ = nullptr;

    // Always creates the folder. Passing expected false leaves it out of folders_, which means the
    // walk must skip it. The returned path ends in '/', and the length checks count that
    // character.
    QString dir(const QString& relative, bool expected = true) {
        QDir().mkpath(r_ + relative);
        if (expected)
            folders_.insert(r_ + relative + u'/');
        return r_ + relative + u'/';
    }
    // ppt and any are set separately: "notes.txt" is only in the "*" list, and names the program
    // must skip are in neither.
    void file(const QString& relative, bool ppt, bool any, QFile::Permissions permissions = {}) {
        touch(r_ + relative, permissions);
        if (ppt)
            pptFiles_.insert(r_ + relative);
        if (any)
            allFiles_.insert(r_ + relative);
    }

  private Q_SLOTS:
    void initTestCase() {
        ::setenv("LC_ALL", "C.UTF-8", 1);  // code page 1252
        QVERIFY(tmp_.isValid());
        r_ = tmp_.path() + u"/tree/"_s;
        QDir().mkpath(r_);
        folders_.insert(r_);
        file(u"a.ppt"_s, true, true);
        file(u"~$a.ppt"_s, false, false);  // an office lock file
        file(u"notes.txt"_s, false, true);
        file(u".hidden.ppt"_s, false, false);  // Hidden + Archive exactly
        // Unlike the writable dot-file above, this read-only one is expected in both lists.
        file(u".hiddenro.ppt"_s, true, true, QFile::ReadOwner);
        dir(u"B"_s);
        file(u"B/b.pptx"_s, true, true);
        dir(u"B/D"_s);
        file(u"B/D/d.pptm"_s, true, true);
        // Neither link is put in folders_, so following either one would show up as extra folders.
        QVERIFY(QFile::link(r_, r_ + u"B/D/up"_s));  // a loop back to the top
        dir(u"C"_s);
        file(u"C/c.PPT"_s, true, true);
        // A folder whose name matches "*.ppt" is walked as a folder but must never be listed as a
        // file.
        dir(u"C/sub.ppt"_s);
        dir(u".dot"_s);
        file(u".dot/x.ppt"_s, true, true);
        QVERIFY(QFile::link(r_, r_ + u"loop"_s));
        dir(u"E\u2013dash"_s, false);  // unsafe in 1252
        file(u"E\u2013dash/e.ppt"_s, false, false);
        // A '?' in the name also means the folder and its file are skipped.
        dir(u"why?"_s, false);
        file(u"why?/q.ppt"_s, false, false);
        file(u"\u0141\u00f3d\u017a.ppt"_s, false, false);  // not in 1252: cannot be opened
        file(u"Caf\u00e9.PPT"_s, true, true);  // in 1252, and matched without regard to case
        // A folder name whose characters the code page holds is walked normally.
        dir(u"R\u00e9sum\u00e9s"_s);
        file(u"R\u00e9sum\u00e9s/r.ppt"_s, true, true);
        // Two folders whose paths end at 259 and 260 characters: only the first is listed.
        const QString level1 = QString(200, u'L');
        dir(level1);
        // Sized so that x's returned path is 258 + 1 = 259 characters: r_, 200 L's, '/', k x's and
        // the trailing '/'. Example: a 30-character r_ gives k = 27. The check below fails if the
        // temporary path leaves no usable name length.
        const qsizetype k = 258 - (r_.size() + level1.size() + 1);
        QVERIFY(k > 0 && k < 255);
        const QString x = level1 + u'/' + QString(k, u'x');
        const QString y = level1 + u'/' + QString(k + 1, u'y');
        QCOMPARE(dir(x).size(), 259);
        QCOMPARE(dir(y).size(), 260);
        // Both long folders and their own .ppt files are expected, but only x's subfolder. y
        // reaches 260 characters with its '/' and must yield none of its subfolders, so t and
        // t.ppt are in no list.
        dir(x + u"/s"_s);
        dir(y + u"/t"_s, false);
        file(x + u"/x.ppt"_s, true, true);
        file(y + u"/y.ppt"_s, true, true);
        file(x + u"/s/s.ppt"_s, true, true);
        file(y + u"/t/t.ppt"_s, false, false);
    }

    // A fresh fixture per test keeps scripted answers and recordings from leaking between tests.
    void init() {
        fixture_ = std::make_unique<WindowFixture>();
        scripted_ = &fixture_->scripted;
    }
    void cleanup() {
        // The hook is cleared first so that no injected failure outlives the test that set it.
        fs::setFaultHook({});
        fixture_.reset();
    }

    void walkOrderAndExclusions() {
        QStringList folders{r_};
        // The walk extends the given list in place. The root stays first and the found folders
        // follow in breadth-first, name order.
        AddFolder::GetSubDirectories2016(folders, true);
        QCOMPARE(folders, breadthFirst(r_, folders_));
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
        // Steps 7, 10 and 19: once per listed folder, per subfolder seen, per found folder.
        QVERIFY(scripted_->events.calls >= 2 * (folders.size() - 1));
    }

    void walkWithoutRecursionTakesOneLevel() {
        // Without recursion, each input entry contributes only its direct subfolders, appended
        // after all inputs in input order, so the repeated root gives the first level twice.
        QStringList folders{r_, r_};
        AddFolder::GetSubDirectories2016(folders, false);
        QStringList firstLevel;
        for (const QString& name : inNameOrder(r_, QDir::Dirs))
            if (folders_.contains(r_ + name + u'/'))
                firstLevel.append(r_ + name + u'/');
        QCOMPARE(folders, QStringList({r_, r_}) + firstLevel + firstLevel);
        QStringList empty;
        // An empty input stays empty and shows nothing.
        AddFolder::GetSubDirectories2016(empty, true);
        QVERIFY(empty.isEmpty());
    }

    void addAllProducesTheExactList() {
        Form1 form;
        // The stored last folder is the folder the dialog must start in.
        scripted_->settings.values[u"Kestrine/Quorvane/LastFolder"_s] = u"/previous"_s;
        scripted_->inputBox.answers = {u"ppt"_s};
        scripted_->folderDialog.answers = {r_.chopped(1)};
        bool busyThroughout = true;
        // Checked at every event pump: the pointer must be 11, the value this test treats as busy,
        // throughout the walk.
        scripted_->events.onDoEvents = [&](int) {
            busyThroughout = busyThroughout && form.mousePointer() == 11;
        };
        form.PushButton4_Click();

        QCOMPARE(listed(form), filesIn(breadthFirst(r_, folders_), pptFiles_));
        QCOMPARE(scripted_->inputBox.asked.size(), 1);
        QCOMPARE(scripted_->inputBox.asked[0].prompt,
                 u"Enter file extension to load:\r\r(* for all files, txt for all txt files, doc "
                 "for all doc files, etc.)"_s);
        QCOMPARE(scripted_->inputBox.asked[0].title, u"Quorvane"_s);
        // With no extension stored, the box still offers "ppt".
        QCOMPARE(scripted_->inputBox.asked[0].defaultText, u"ppt"_s);
        QCOMPARE(scripted_->folderDialog.browsed.size(), 1);
        QCOMPARE(scripted_->folderDialog.browsed[0].instruction, u"Please select folder:"_s);
        QCOMPARE(scripted_->folderDialog.browsed[0].startFolder, u"/previous"_s);
        // Settings are written in this order: the extension once it is typed, then the folder once
        // it is chosen, stored without its trailing '/'.
        QCOMPARE(scripted_->settings.writes, (QStringList{u"Extension"_s, u"LastFolder"_s}));
        QCOMPARE(scripted_->settings.values[u"Kestrine/Quorvane/LastFolder"_s], r_.chopped(1));
        QVERIFY(scripted_->events.calls > 0);
        QVERIFY(busyThroughout);
        // The pointer is set back to 0 at the end.
        QCOMPARE(form.mousePointer(), 0);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // Within each folder files and subfolders come in name order, comparing upper-cased code
    // units ("_" after letters, unlike case folding); the walk stays breadth-first.
    void addAllListsEachFolderInNameOrder() {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/talks/"_s;
        for (const QString& folder : {u"b_sub"_s, u"bsub"_s, u"A/z"_s})
            QDir().mkpath(root + folder);
        for (const QString& name :
             {u"deck272.pptx"_s, u"Deck10.pptx"_s, u"_intro.pptx"_s, u"a_b.pptx"_s, u"ab.pptx"_s,
              u"Zeta.pptx"_s, u"\u00e4rger.pptx"_s, u"b_sub/2.pptx"_s, u"b_sub/1.pptx"_s,
              u"bsub/x.pptx"_s, u"A/y.pptx"_s, u"A/z/w.pptx"_s})
            touch(root + name);
        Form1 form;
        scripted_->inputBox.answers = {u"pptx"_s};
        scripted_->folderDialog.answers = {root.chopped(1)};
        form.PushButton4_Click();
        // Root files come first in name order, then the first level's files: A before bsub before
        // b_sub, since 'S' comes before '_'. The second level's A/z comes last.
        QStringList expected;
        for (const QString& name :
             {u"ab.pptx"_s, u"a_b.pptx"_s, u"Deck10.pptx"_s, u"deck272.pptx"_s, u"Zeta.pptx"_s,
              u"_intro.pptx"_s, u"\u00e4rger.pptx"_s, u"A/y.pptx"_s, u"bsub/x.pptx"_s,
              u"b_sub/1.pptx"_s, u"b_sub/2.pptx"_s, u"A/z/w.pptx"_s})
            expected << root + name;
        QCOMPARE(listed(form), expected);
    }

    void addAllTwiceAddsEverythingTwice() {
        Form1 form;
        // A stored extension becomes the default the box offers.
        scripted_->settings.values[u"Kestrine/Quorvane/Extension"_s] = u"txt"_s;
        scripted_->inputBox.answers = {u"txt"_s, u"txt"_s};
        scripted_->folderDialog.answers = {r_.chopped(1), r_.chopped(1)};
        form.PushButton4_Click();
        form.PushButton4_Click();
        // The second run appends the same file again instead of skipping it.
        QCOMPARE(listed(form), (QStringList{r_ + u"notes.txt"_s, r_ + u"notes.txt"_s}));
        QCOMPARE(scripted_->inputBox.asked[0].defaultText, u"txt"_s);
    }

    // Typed as it follows a name, the extension means the same without its dot, and is
    // remembered without it.
    void addAllTakesTheExtensionWithoutItsDot_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("remembered");
        QTest::newRow(".ppt") << u".ppt"_s << u"ppt"_s;
        QTest::newRow(".txt") << u".txt"_s << u"txt"_s;
        QTest::newRow(".*") << u".*"_s << u"*"_s;
    }

    void addAllTakesTheExtensionWithoutItsDot() {
        QFETCH(QString, typed);
        QFETCH(QString, remembered);
        Form1 form;
        // The empty second answer cancels the next press, which is made only to read the default
        // the box offers.
        scripted_->inputBox.answers = {typed, QString()};
        scripted_->folderDialog.answers = {r_.chopped(1)};
        form.PushButton4_Click();
        // "*" expects every file, "ppt" expects the ppt set, and "txt" expects only the one text
        // file at the top.
        const QStringList expected =
            remembered == u"*"_s     ? filesIn(breadthFirst(r_, folders_), allFiles_)
            : remembered == u"ppt"_s ? filesIn(breadthFirst(r_, folders_), pptFiles_)
                                     : QStringList{r_ + u"notes.txt"_s};
        QCOMPARE(listed(form), expected);
        QCOMPARE(scripted_->settings.values[u"Kestrine/Quorvane/Extension"_s], remembered);
        form.PushButton4_Click();
        QCOMPARE(scripted_->inputBox.asked[1].defaultText, remembered);
    }

    void dropOfTheFolderGivesTheSameListAsAddAllOfEveryFile() {
        Form1 form;
        scripted_->inputBox.answers = {u"*"_s};
        scripted_->folderDialog.answers = {r_.chopped(1)};
        form.PushButton4_Click();
        const QStringList expected = filesIn(breadthFirst(r_, folders_), allFiles_);
        QCOMPARE(listed(form), expected);

        Form1 target;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(r_.chopped(1))});
        // A drop of the same folder must give the same files, in the same order, as an add-all
        // with "*".
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        bool neverBusy = true;
        // Unlike add-all, a drop must never show the busy pointer value 11 during the walk.
        scripted_->events.onDoEvents = [&](int) {
            neverBusy = neverBusy && target.mousePointer() != 11;
        };
        target.ListView1_OLEDragDrop(&drop);
        QCOMPARE(listed(target), expected);
        QVERIFY(neverBusy);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void cancelledInputBoxChangesNothing() {
        Form1 form;
        scripted_->settings.values[u"Kestrine/Quorvane/Extension"_s] = u"doc"_s;
        // An empty answer counts as a cancel: no folder dialog, no settings written, the stored
        // extension kept and the pointer left at 0.
        scripted_->inputBox.answers = {QString()};
        form.PushButton4_Click();
        QCOMPARE(scripted_->inputBox.asked[0].defaultText, u"doc"_s);
        QVERIFY(scripted_->folderDialog.browsed.isEmpty());
        QVERIFY(scripted_->settings.writes.isEmpty());
        QCOMPARE(scripted_->settings.values[u"Kestrine/Quorvane/Extension"_s], u"doc"_s);
        QCOMPARE(ListedFileCount(*form.ListView1), 0);
        QCOMPARE(form.mousePointer(), 0);
    }

    void cancelledFolderDialogKeepsTheNewExtension() {
        Form1 form;
        scripted_->settings.values[u"Kestrine/Quorvane/LastFolder"_s] = r_;
        scripted_->inputBox.answers = {u"pptx"_s};
        scripted_->folderDialog.answers = {QString()};
        form.PushButton4_Click();
        // The typed extension is saved before the folder dialog opens, so it is kept when that
        // dialog is cancelled. The last folder is not touched.
        QCOMPARE(scripted_->settings.values[u"Kestrine/Quorvane/Extension"_s], u"pptx"_s);
        QCOMPARE(scripted_->settings.values[u"Kestrine/Quorvane/LastFolder"_s], r_);
        QCOMPARE(scripted_->settings.writes, QStringList{u"Extension"_s});
        QCOMPARE(ListedFileCount(*form.ListView1), 0);
        QCOMPARE(form.mousePointer(), 0);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void failedStepIsReportedAndAddAllGoesOn() {
        QTemporaryDir tree;
        const QString root = tree.path() + u"/"_s;
        QDir().mkpath(root + u"sub"_s);
        touch(root + u"a.ppt"_s);
        touch(root + u"b.ppt"_s);
        touch(root + u".h.ppt"_s);  // Hidden + Archive
        touch(root + u"sub/s.ppt"_s);
        // The attributes of the folder's last file cannot be read.
        const QString failing = root + inNameOrder(root, QDir::Files).last();
        // The hook fails the attribute read of that file and the "*.ppt" listing of sub. This
        // shows the listing is requested as the folder path plus the pattern.
        fs::setFaultHook([&](std::string_view op, const QString& path) {
            if ((op == "GetAttr" && path == failing) ||
                (op == "Dir" && path == root + u"sub/*.ppt"_s))
                platform::raise(platform::Error::PathFileAccess);
        });
        Form1 form;
        QList<QStringList> listedAtReports;
        // Takes a copy of the list each time a box is shown, to record what was added before each
        // report.
        scripted_->messageBoxes.onShow = [&](const platform::Message&) {
            listedAtReports.append(listed(form));
        };
        scripted_->inputBox.answers = {u"ppt"_s};
        scripted_->folderDialog.answers = {root.chopped(1)};
        form.PushButton4_Click();
        const QString location = u"in Pellworth2021/08/31.Form1.PushButton4_Click "_s;
        QCOMPARE(scripted_->messageBoxes.texts(),
                 (QStringList{report(u"Path/File access error"_s, location, 132),
                              report(u"Path/File access error"_s, location, 122)}));
        // The failed test counts as passed, so the failing file is added even when it is the
        // hidden one; the failed listing adds nothing from its folder.
        const QStringList expected =
            filesIn({root}, {root + u"a.ppt"_s, root + u"b.ppt"_s, failing});
        // The set names b.ppt twice but filesIn keeps one, so expected is a.ppt then b.ppt.
        // Nothing comes from sub, and the hidden .h.ppt is left out.
        QCOMPARE(listed(form), expected);
        // Each report shows the list with every file added before it.
        QCOMPARE(listedAtReports,
                 (QList<QStringList>{expected.first(expected.size() - 1), expected}));
        // The pointer is restored even after reports.
        QCOMPARE(form.mousePointer(), 0);
    }

    void errorAtAReportedStepOfTheWalk_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failing");  // relative to the walk's root
        // reports holds the exact texts in the order shown. result holds the folders expected
        // after the walk, relative to the root.
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("result");
        // Found folder A fails its listing test twice: as input of the deeper call (before
        // listing, so reported) and at the final test; both count as passed.
        QTest::newRow("listing test of a found folder")
            << u"Folder.Attributes"_s << u"A/"_s
            << QStringList{report(u"Path/File access error"_s, kWalk, 116),
                           report(u"Path/File access error"_s, kWalk, 158)}
            << QStringList{u""_s, u"A/"_s, u"A/A1/"_s};
        // When the root's folder object cannot be obtained, a second, different error follows, and
        // the walk returns only the root.
        QTest::newRow("folder object of the first entry")
            << u"GetFolder"_s << u""_s
            << QStringList{report(u"Path/File access error"_s, kWalk, 112),
                           report(u"Object variable or With block variable not set"_s, kWalk, 116)}
            << QStringList{u""_s};
    }
    void errorAtAReportedStepOfTheWalk() {
        QFETCH(QString, operation);
        QFETCH(QString, failing);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, result);
        QTemporaryDir tree;
        // The tree is the root, A and A/A1.
        const QString root = tree.path() + u'/';
        QDir().mkpath(root + u"A/A1"_s);
        // The operation name arrives as a std::string_view and is compared with the row's text
        // through a Latin-1 view.
        fs::setFaultHook([&](std::string_view op, const QString& path) {
            if (QLatin1StringView(op.data(), qsizetype(op.size())) == operation &&
                path == root + failing)
                platform::raise(platform::Error::PathFileAccess);
        });
        QStringList folders{root};
        AddFolder::GetSubDirectories2016(folders, true);
        QStringList texts;
        for (const platform::Message& m : scripted_->messageBoxes.shown) {
            texts.append(m.text);
            // Every report raised in the walk carries this title and icon.
            QCOMPARE(m.title, u"Application Error"_s);
            QCOMPARE(m.icon, platform::Icon::Exclamation);
        }
        QCOMPARE(texts, reports);
        for (QString& entry : result)
            entry.prepend(root);
        QCOMPARE(folders, result);
    }

    void listingFailuresPassSilently_data() {
        QTest::addColumn<QStringList>("input");  // relative to the walk's root
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("result");
        const QStringList one{u""_s};
        // The first two rows remove an entry whose listing fails with their error numbers, while
        // the third row keeps it. None of the rows shows a box.
        QTest::newRow("denied input entry leaves")
            << one << u"Folder.SubFolders"_s << u""_s << 70 << QStringList{};
        QTest::newRow("vanished input entry leaves")
            << one << u"Folder.SubFolders"_s << u""_s << 76 << QStringList{};
        QTest::newRow("other failures keep the entry")
            << one << u"Folder.SubFolders"_s << u""_s << 75 << one;
        // A found folder that fails is dropped along with everything below it, while its sibling C
        // stays.
        QTest::newRow("denied found folder is missing with all below")
            << one << u"Folder.SubFolders"_s << u"A/"_s << 70 << QStringList{u""_s, u"C/"_s};
        // The same rule applies to an entry after the first: A is dropped and C is kept.
        QTest::newRow("later entry under the listing rule")
            << QStringList{u"C/"_s, u"A/"_s} << u"GetFolder"_s << u"A/"_s << 76
            << QStringList{u"C/"_s};
        // The hook matches by path, so it fails on both copies of C, and the expected list is
        // empty.
        QTest::newRow("first of two equal entries leaves")
            << QStringList{u"C/"_s, u"C/"_s} << u"Folder.SubFolders"_s << u"C/"_s << 70
            << QStringList{};
    }
    void listingFailuresPassSilently() {
        QFETCH(QStringList, input);
        QFETCH(QString, operation);
        QFETCH(QString, failing);
        QFETCH(int, number);
        QFETCH(QStringList, result);
        QTemporaryDir tree;
        const QString root = tree.path() + u'/';
        QDir().mkpath(root + u"A/A1"_s);
        QDir().mkpath(root + u"C"_s);
        fs::setFaultHook([&](std::string_view op, const QString& path) {
            if (QLatin1StringView(op.data(), qsizetype(op.size())) == operation &&
                path == root + failing)
                platform::raise(static_cast<platform::Error>(number));
        });
        QStringList folders;
        for (const QString& entry : input)
            folders.append(root + entry);
        AddFolder::GetSubDirectories2016(folders, true);
        for (QString& entry : result)
            entry.prepend(root);
        QCOMPARE(folders, result);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void unreadableFolders() {
        // Permissions do not stop the root user, so the denied folder would be read.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        QTemporaryDir tree;
        const QString root = tree.path() + u'/';
        QDir().mkpath(root + u"open"_s);
        QDir().mkpath(root + u"denied/inner"_s);
        touch(root + u"open/a.ppt"_s);
        touch(root + u"denied/b.ppt"_s);
        // With no permissions at all, the folder can be neither listed nor entered.
        QVERIFY(QFile::setPermissions(root + u"denied"_s, {}));
        QStringList folders{root};
        AddFolder::GetSubDirectories2016(folders, true);
        // denied and inner are missing with no report. A chosen folder that cannot be read leaves
        // the list empty.
        QCOMPARE(folders, (QStringList{root, root + u"open/"_s}));
        QStringList chosen{root + u"denied/"_s};
        AddFolder::GetSubDirectories2016(chosen, true);
        QVERIFY(chosen.isEmpty());

        Form1 form;
        scripted_->inputBox.answers = {u"ppt"_s};
        scripted_->folderDialog.answers = {root.chopped(1)};
        form.PushButton4_Click();
        // Add-all then lists only the reachable file, with no report.
        QCOMPARE(listed(form), QStringList{root + u"open/a.ppt"_s});
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
        // Permissions are given back so that the temporary directory can be removed.
        QVERIFY(QFile::setPermissions(root + u"denied"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void listFolderFiles() {
        QTemporaryDir tree;
        const QString root = tree.path() + u'/';
        // The 101 decks plus the hidden one make 102 ppt files. folder.ppt is a folder, and
        // other.doc matches a different pattern.
        for (int i = 0; i < 101; ++i)
            touch(root + u"deck%1.ppt"_s.arg(i));
        touch(root + u".hidden.ppt"_s);
        touch(root + u"other.doc"_s);
        QDir().mkpath(root + u"folder.ppt"_s);

        const QStringList names = AddFolder::ListFolderFiles(root, u"*.ppt"_s);
        QCOMPARE(names.size(), 103);  // slot 0 and 102 names
        QCOMPARE(names[0], QString());
        // All 102 names are distinct, the dot-file is among them, and the folder is not.
        QCOMPARE(QSet<QString>(names.begin() + 1, names.end()).size(), 102);
        QVERIFY(names.contains(u".hidden.ppt"_s));
        QVERIFY(!names.contains(u"folder.ppt"_s));
        // A path without a trailing '/' gives the same result.
        QCOMPARE(AddFolder::ListFolderFiles(root.chopped(1), u"*.ppt"_s), names);
        QCOMPARE(AddFolder::ListFolderFiles(root, u"*.doc"_s),
                 (QStringList{QString(), u"other.doc"_s}));
        // No match and a missing folder both give only the empty slot 0.
        QCOMPARE(AddFolder::ListFolderFiles(root, u"*.xls"_s), QStringList{QString()});
        QCOMPARE(AddFolder::ListFolderFiles(root + u"missing"_s, u"*.*"_s), QStringList{QString()});
        // A name the code page cannot carry is not found.
        QCOMPARE(AddFolder::ListFolderFiles(r_, u"*.ppt"_s).contains(u"\u0141\u00f3d\u017a.ppt"_s),
                 false);

        // IsExistingFile holds only for files and IsFolder only for folders. A missing path fails
        // both.
        QVERIFY(AddFolder::IsExistingFile(root + u"other.doc"_s));
        QVERIFY(!AddFolder::IsExistingFile(root + u"folder.ppt"_s));
        QVERIFY(!AddFolder::IsExistingFile(root + u"missing.ppt"_s));
        QVERIFY(AddFolder::IsFolder(root + u"folder.ppt/"_s));
        QVERIFY(!AddFolder::IsFolder(root + u"other.doc"_s));
        QVERIFY(!AddFolder::IsFolder(root + u"missing"_s));
    }

    void unsafeCharacters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unsafe");
        // Tab and delete are unsafe, while the no-break space is not. Each row numbered 128 to 159
        // is unsafe, as are '?', letters missing from the code page and a character outside the
        // BMP. An empty name has nothing unsafe.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain") << u"Decks 2021"_s << false;
        QTest::newRow("accented") << u"Caf\u00e9 \u00e0 la cr\u00e8me"_s << false;
        QTest::newRow("no-break space (160)") << u"a\u00a0b"_s << false;
        QTest::newRow("tab") << u"a\tb"_s << true;
        QTest::newRow("delete (127)") << u"a\u007fb"_s << true;
        QTest::newRow("euro (128)") << u"\u20ac"_s << true;
        QTest::newRow("en dash (150)") << u"a\u2013b"_s << true;
        QTest::newRow("right quote (146)") << u"it\u2019s"_s << true;
        QTest::newRow("Y diaeresis (159)") << u"\u0178"_s << true;
        QTest::newRow("question mark") << u"why?"_s << true;
        QTest::newRow("not in the code page") << u"\u0141\u00f3d\u017a"_s << true;
        QTest::newRow("C1 control not in the code page") << u"\u009f"_s << true;
        QTest::newRow("outside the BMP") << u"x\U0001F600"_s << true;
    }
    void unsafeCharacters() {
        QFETCH(QString, name);
        QFETCH(bool, unsafe);
        QCOMPARE(AddFolder::HasUnsafeCharacter(name), unsafe);
    }

    void dragOverNeedsAFileList() {
        Form1 form;
        QMimeData text;
        text.setText(u"hello"_s);
        // Plain text data is refused, and the drop action becomes IgnoreAction.
        QDragMoveEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        refused.setDropAction(Qt::CopyAction);
        form.ListView1_OLEDragOver(&refused);
        QCOMPARE(refused.dropAction(), Qt::IgnoreAction);

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(r_ + u"a.ppt"_s)});
        QDragMoveEvent accepted(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files,
                                Qt::LeftButton, Qt::NoModifier);
        // With a file list, the chosen action is left as it was, here MoveAction, and is not
        // forced to copy.
        accepted.setDropAction(Qt::MoveAction);
        form.ListView1_OLEDragOver(&accepted);
        QCOMPARE(accepted.dropAction(), Qt::MoveAction);
    }

    void droppedFilesAreAddedAsGivenInOrder() {
        QTemporaryDir tree;
        const QString root = tree.path() + u'/';
        QDir().mkpath(root + u"folder"_s);
        for (const QString& name :
             {u"~$deck.pptx"_s, u"noext"_s, u"z.ppt"_s, u"folder/f.txt"_s, u".h"_s})
            touch(root + name);
        Form1 form;
        QMimeData data;
        // Dropped items are added in drop order. The lock file is kept, the missing file and the
        // web URL add nothing, and the folder gives its file whatever the extension. Names without
        // an extension or starting with a dot are kept.
        data.setUrls({QUrl::fromLocalFile(root + u"z.ppt"_s),
                      QUrl::fromLocalFile(root + u"~$deck.pptx"_s),
                      QUrl::fromLocalFile(root + u"vanished.ppt"_s),
                      QUrl::fromLocalFile(root + u"folder"_s), QUrl(u"https://example.org/x"_s),
                      QUrl::fromLocalFile(root + u"noext"_s), QUrl::fromLocalFile(root + u".h"_s)});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        form.ListView1_OLEDragDrop(&drop);
        QCOMPARE(listed(form),
                 (QStringList{root + u"z.ppt"_s, root + u"~$deck.pptx"_s, root + u"folder/f.txt"_s,
                              root + u"noext"_s, root + u".h"_s}));
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // Files opened with the program from a file manager come in as a drop after start-up.
    void openedFilesAreAddedAsADropAfterStartUp() {
        QTemporaryDir tree;
        const QString root = tree.path() + u'/';
        QDir().mkpath(root + u"talks/old"_s);
        for (const QString& name : {u"b deck.pptx"_s, u"talks/a.ppt"_s, u"talks/old/c.pps"_s})
            touch(root + name);
        // gone.pptx does not exist, and talks is a folder.
        scripted_->platform.openedFiles = {root + u"b deck.pptx"_s, root + u"gone.pptx"_s,
                                           root + u"talks"_s};
        Form1 form;
        form.Form_Load();
        // Start-up itself adds nothing; the opened files arrive only through AddOpenedFiles.
        QVERIFY(listed(form).isEmpty());
        form.AddOpenedFiles();
        // The missing file is skipped, and the folder gives its files breadth-first: talks/a.ppt,
        // then talks/old/c.pps.
        QCOMPARE(listed(form), (QStringList{root + u"b deck.pptx"_s, root + u"talks/a.ppt"_s,
                                            root + u"talks/old/c.pps"_s}));
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void droppedRootFolderHasSingleSeparators() {
        // The walk of "/" is too large for a test; its first entry shows the path form.
        fs::setFaultHook([](std::string_view op, const QString& path) {
            if (op == "Folder.SubFolders" || (op == "Dir" && path != u"//*.*"_s))
                platform::raise(platform::Error::PathFileAccess);
        });
        Form1 form;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(u"/"_s)});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        form.ListView1_OLEDragDrop(&drop);
        for (const QString& path : listed(form))
            QVERIFY2(path.startsWith(u'/') && !path.startsWith(u"//"_s), qPrintable(path));
    }
};

QTEST_MAIN(FolderScanTest)
#include "folderscan_test.moc"
