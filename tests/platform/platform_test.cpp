/*
 * Tests the platform layer one piece at a time: the INI settings store, the worker thread's
 * newest-job rule, the error trap's reports, how open-file and folder results are shaped,
 * message-box sizing, tooltip wrapping, cursor loading, the automation registry and the
 * single-instance socket hand-over. Each test builds its own temporary folders and objects. The
 * error-trap test installs the scripted platform through a PlatformScope, so its reports are
 * recorded rather than shown. The socket tests run the sending side on a second thread while the
 * test thread pumps events, because the serving side answers on the test thread.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <semaphore>

#include "platform/background.h"
#include "platform/controls.h"
#include "platform/error_trap.h"
#include "platform/pointer.h"
#include "platform/running_program.h"
#include "platform/runtime_errors.h"
#include "platform/scripted/scripted_platform.h"
#include "platform/settings_store.h"

using platform::scripted::ScriptedPlatform;

namespace {

// Application and section names for the settings tests. The store keeps a file at
// <home>/<app>/<app>.ini, as settingsFileIsPrivateAndDefaultsApply checks.
const QString kApp = QStringLiteral("Kestrine");
const QString kSection = QStringLiteral("Quorvane");

// A server whose application can be started but is not running yet.
class IdleServer final : public engine::Server {
  public:
    // create hands back a real application from the presentation server, but running reports none.
    // The registry can therefore create an object yet has nothing to attach to.
    std::shared_ptr<engine::Application> create() override {
        return engine::makePresentationServer()->create();
    }
    std::shared_ptr<engine::Application> running() override { return nullptr; }
    std::shared_ptr<engine::Run> beginRun(const std::string&) override { return nullptr; }
};

// Hands `files` over from another thread, as a second start does from another process, while
// the calling thread's events let the running program answer.
bool handOverFromAnotherStart(const QString& socket, const QStringList& files) {
    // Stays -1 until the thread writes 1 or 0. It is atomic because the other thread writes it
    // while this one waits.
    std::atomic<int> result = -1;
    std::unique_ptr<QThread> start(QThread::create([&] {
        result = platform::makeLocalSocketRunningProgram(socket)->handOver(files) ? 1 : 0;
    }));
    start->start();
    // Pumping events instead of blocking on the thread lets the server, which lives on this
    // thread, accept and answer the hand-over. A plain wait would leave it unable to reply.
    while (!start->wait(10))
        QCoreApplication::processEvents();
    return result == 1;
}

// A socket file that no program listens on, as a program that ended abruptly leaves it.
void leaveStaleSocket(const QString& path) {
    // Binding a Unix socket creates its file. Closing the socket without listen or unlink leaves
    // that file behind with nothing listening on it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // address was zero-initialised, so copying the name without its terminating byte still leaves
    // sun_path terminated.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFileInfo(path).exists());
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void settingsRoundTripAnyText_data() {
        QTest::addColumn<QString>("value");
        QString everyCode;
        // One string holding every code from 1 to 255: controls, quotes, '=', ';', brackets and
        // backslashes. The store must escape each of them and read them back unchanged.
        for (ushort code = 1; code <= 255; ++code)
            everyCode += QChar(code);
        QTest::newRow("codes 1 to 255") << everyCode;
        QTest::newRow("empty") << QString();
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\rc\nd");
        // Text that looks like section headers, keys, comments and escapes must come back as
        // typed, not be parsed.
        QTest::newRow("INI syntax") << QStringLiteral("[x]\n@a=b;c \"q\" \\x41 \\\\");
        QTest::newRow("spaces kept") << QStringLiteral("  padded  ");
        QTest::newRow("non-Latin") << QStringLiteral("Präsentation – 報告 🎉");
    }
    void settingsRoundTripAnyText() {
        QFETCH(QString, value);
        QTemporaryDir home;
        platform::IniSettingsStore store(home.path());
        // A second key in the same section shows that saving Snapshot leaves other entries intact.
        store.saveSetting(kApp, kSection, QStringLiteral("Other"), QStringLiteral("kept"));
        store.saveSetting(kApp, kSection, QStringLiteral("Snapshot"), value);
        // A second store reads from the file, not from memory.
        platform::IniSettingsStore reader(home.path());
        // The default "x" differs from every row's value, so the empty row proves that an empty
        // value was stored rather than defaulted.
        QCOMPARE(reader.getSetting(kApp, kSection, QStringLiteral("Snapshot"), QStringLiteral("x")),
                 value);
        QCOMPARE(reader.getSetting(kApp, kSection, QStringLiteral("Other"), {}),
                 QStringLiteral("kept"));
    }

    void settingsFileIsPrivateAndDefaultsApply() {
        QTemporaryDir home;
        platform::IniSettingsStore store(home.path());
        // Before any save the file does not exist, and the caller's default comes back.
        QCOMPARE(
            store.getSetting(kApp, kSection, QStringLiteral("Extension"), QStringLiteral("ppt")),
            QStringLiteral("ppt"));
        store.saveSetting(kApp, kSection, QStringLiteral("Extension"), QStringLiteral("pptx"));
        // Two saves of the same key: the later value wins. The folder listing below also shows
        // that no second file is left beside the ini.
        store.saveSetting(kApp, kSection, QStringLiteral("Extension"), QStringLiteral("potx"));
        const QString file = home.filePath(QStringLiteral("Kestrine/Kestrine.ini"));
        QCOMPARE(store.filePath(kApp), file);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mode must be exactly owner read and write, 0600.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(QDir(home.filePath(QStringLiteral("Kestrine"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("Kestrine.ini")});
        QCOMPARE(store.getSetting(kApp, kSection, QStringLiteral("Extension"), {}),
                 QStringLiteral("potx"));
        // The same key under another section is independent and falls back to its default.
        QCOMPARE(store.getSetting(kApp, QStringLiteral("Other"), QStringLiteral("Extension"),
                                  QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void handWrittenSettings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("extension");  // as read, "ppt" by default
        QTest::addColumn<QByteArray>("saved");   // the file after LastFolder is written

        // The section holds a blank line, an empty value and a comment. The save appends
        // LastFolder after the section's last key, ahead of the comment that precedes the next
        // section, and leaves everything else as it was.
        const QByteArray lf =
            "[Other]\nExtension=keep\n\n[Quorvane]\nExtension=doc\nSnapshot=\n; note\n"
            "[Tail]\nx=1\n";
        const QByteArray lfSaved =
            "[Other]\nExtension=keep\n\n[Quorvane]\nExtension=doc\nSnapshot=\n"
            "LastFolder=/home/user/Talks\n; note\n[Tail]\nx=1\n";
        QTest::newRow("LF") << lf << QStringLiteral("doc") << lfSaved;
        // CR LF input reads the same and is written back with plain LF endings.
        QTest::newRow("CR LF") << QByteArray(lf).replace("\n", "\r\n") << QStringLiteral("doc")
                               << lfSaved;
        QTest::newRow("entries before any section")
            << QByteArray("top=1\r\n[Quorvane]\r\nExtension=doc\r\n") << QStringLiteral("doc")
            << QByteArray("top=1\n[Quorvane]\nExtension=doc\nLastFolder=/home/user/Talks\n");
        // If our section is absent, a new one is appended at the end of the file.
        QTest::newRow("no section of ours")
            << QByteArray("[Other]\r\nk=v\r\n") << QStringLiteral("ppt")
            << QByteArray("[Other]\nk=v\n[Quorvane]\nLastFolder=/home/user/Talks\n");
        QTest::newRow("value replaced in place")
            << QByteArray("[Quorvane]\r\nLastFolder=/old\r\nExtension=doc\r\n")
            << QStringLiteral("doc")
            << QByteArray("[Quorvane]\nLastFolder=/home/user/Talks\nExtension=doc\n");
        // The byte-order mark is dropped, and a final line end is added on save.
        QTest::newRow("byte-order mark, no last line end")
            << QByteArray("\xEF\xBB\xBF[Quorvane]\r\nExtension=doc") << QStringLiteral("doc")
            << QByteArray("[Quorvane]\nExtension=doc\nLastFolder=/home/user/Talks\n");
        QTest::newRow("other values keep their spelling")
            << QByteArray("[Other]\r\nv=a\\x41b\\q \"x\"\r\n[Quorvane]\r\nExtension= doc \r\n")
            << QStringLiteral("doc")
            << QByteArray(
                   "[Other]\nv=a\\x41b\\q \"x\"\n[Quorvane]\nExtension= doc \n"
                   "LastFolder=/home/user/Talks\n");
        // Profile files drop the blanks around keys and values.
        QTest::newRow("blanks around key and value, replaced in place")
            << QByteArray("[Quorvane]\r\n\tLastFolder =  /old \r\nExtension = pptx\r\n")
            << QStringLiteral("pptx")
            << QByteArray("[Quorvane]\nLastFolder=/home/user/Talks\nExtension = pptx\n");
        // Escaped blanks survive trimming: the bare blanks around the value are dropped but each
        // escaped one is kept, giving " pp t ".
        QTest::newRow("escaped blanks are the value's own")
            << QByteArray("[Quorvane]\nExtension = \\x20pp t\\x20 \n") << QStringLiteral(" pp t ")
            << QByteArray("[Quorvane]\nExtension = \\x20pp t\\x20 \nLastFolder=/home/user/Talks\n");
        // When the section appears twice, the new key goes into the first occurrence, while
        // Extension is still read from the second.
        QTest::newRow("the section twice")
            << QByteArray("[Quorvane]\nA=1\n[Other]\nB=2\n[Quorvane]\nExtension=doc\n")
            << QStringLiteral("doc")
            << QByteArray(
                   "[Quorvane]\nA=1\nLastFolder=/home/user/Talks\n[Other]\nB=2\n"
                   "[Quorvane]\nExtension=doc\n");
    }
    void handWrittenSettings() {
        QFETCH(QByteArray, text);
        QFETCH(QString, extension);
        QFETCH(QByteArray, saved);
        QTemporaryDir home;
        platform::IniSettingsStore store(home.path());
        // The store's folder must exist before a hand-written file can be put at filePath.
        QVERIFY(QDir(home.path()).mkpath(kApp));
        QFile file(store.filePath(kApp));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // Starting at 0644 lets the check after the save see the mode tightened to 0600.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));

        QCOMPARE(
            store.getSetting(kApp, kSection, QStringLiteral("Extension"), QStringLiteral("ppt")),
            extension);
        store.saveSetting(kApp, kSection, QStringLiteral("LastFolder"),
                          QStringLiteral("/home/user/Talks"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        // Reading again after the rewrite returns the same values, so the hand-written entries are
        // still readable.
        QCOMPARE(
            store.getSetting(kApp, kSection, QStringLiteral("Extension"), QStringLiteral("ppt")),
            extension);
        QCOMPARE(store.getSetting(kApp, kSection, QStringLiteral("LastFolder"), {}),
                 QStringLiteral("/home/user/Talks"));
    }

    void settingsWriteFailureIsARuntimeError() {
        // Root would write into the read-only folder, so the failure could not happen.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        QTemporaryDir home;
        // The owner may read and enter the folder but not write to it, so creating the app folder
        // or file fails and saveSetting must throw RuntimeError.
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner);
        platform::IniSettingsStore store(home.path());
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError,
                                 store.saveSetting(kApp, kSection, QStringLiteral("k"), {}));
    }

    // Two semaphores hold the worker inside the first job while second and third queue up. Only
    // the newest waiting job runs, so second is dropped.
    void workerThreadRunsOnlyTheNewestWaitingJob() {
        const auto worker = platform::makeWorkerThread();
        std::binary_semaphore started{0};
        std::binary_semaphore release{0};
        QStringList done;
        bool everyJobOffTheWindowThread = true;
        bool everyResultOnIt = true;
        const auto job = [&](const QString& name, bool wait) {
            // Each job runs on the worker and returns a continuation that must run back on this
            // test's thread. Flags record any breach instead of calling QVERIFY from the worker.
            return [&, name, wait]() -> std::function<void()> {
                everyJobOffTheWindowThread =
                    everyJobOffTheWindowThread && QThread::currentThread() != thread();
                if (wait) {
                    started.release();
                    release.acquire();
                }
                return [&, name] {
                    everyResultOnIt = everyResultOnIt && QThread::currentThread() == thread();
                    done << name;
                };
            };
        };
        worker->run(job(QStringLiteral("first"), true));
        started.acquire();  // the worker is busy with the first job
        worker->run(job(QStringLiteral("second"), false));
        worker->run(job(QStringLiteral("third"), false));
        release.release();
        // QTRY_COMPARE spins the event loop, which is how the continuations reach this thread.
        QTRY_COMPARE(done, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
        QVERIFY(everyJobOffTheWindowThread);
        QVERIFY(everyResultOnIt);
    }

    void errorTrapReportsAndGoesOn() {
        ScriptedPlatform scripted;
        // For the scope's lifetime, reports go to the scripted platform's recorded message boxes
        // rather than to real ones.
        platform::PlatformScope scope(scripted.platform);
        const platform::ErrorTrap trap(QStringLiteral("in Pellworth2021/08/31.Form1.X "));
        QStringList ran;
        // A throwing step is reported and the trap carries on with the next step.
        trap.step(100, [&] { platform::raise(platform::Error::FileNotFound); });
        trap.step(102, [&] { ran << QStringLiteral("102"); });
        // A check that throws is reported and then counts as true. A check that returns false
        // stays false.
        if (trap.test(104, []() -> bool { platform::raise(platform::Error::PermissionDenied); }))
            ran << QStringLiteral("guarded");
        if (trap.test(106, [] { return false; }))
            ran << QStringLiteral("not guarded");
        QCOMPARE(ran, (QStringList{QStringLiteral("102"), QStringLiteral("guarded")}));
        const auto& shown = scripted.messageBoxes.shown;
        QCOMPARE(shown.size(), 2);
        // The report is the description, then the location with the step number, then \r\r before
        // a fixed contact line.
        QCOMPARE(shown[0].text,
                 QStringLiteral("File not found\r\nin Pellworth2021/08/31.Form1.X at line 100\r\r"
                                "Please email screenshot of this message to "
                                "support@kestrine.example"));
        QCOMPARE(shown[0].title, QStringLiteral("Application Error"));
        QCOMPARE(shown[0].buttons, platform::Buttons::Ok);
        QCOMPARE(shown[0].icon, platform::Icon::Exclamation);
        QVERIFY(shown[1].text.startsWith(QStringLiteral("Permission denied\r\n")));
        QVERIFY(shown[1].text.contains(QStringLiteral("at line 104\r\r")));
    }

    void openFileResultKeepsTheClassicForm() {
        // No files give an empty string and one file gives its full path. Several files give the
        // shared folder followed by each name, all separated by NUL characters.
        QCOMPARE(platform::openFileResult({}, 30000), QString());
        QCOMPARE(platform::openFileResult({QStringLiteral("/d/a b.pptx")}, 30000),
                 QStringLiteral("/d/a b.pptx"));
        QCOMPARE(platform::openFileResult({QStringLiteral("/d/a.ppt"), QStringLiteral("/d/b.ppt")},
                                          30000),
                 QStringLiteral("/d") + QChar(0) + QStringLiteral("a.ppt") + QChar(0) +
                     QStringLiteral("b.ppt"));
        QStringList many;
        // The joined form is 2 + 3000 × 14 = 42002 characters, over the 30000 limit, so the call
        // must throw 20476.
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("/d/file%1.pptx").arg(i, 4, 10, QChar(u'0'));
        try {
            platform::openFileResult(many, 30000);
            QFAIL("expected run-time error 20476");
        } catch (const platform::RuntimeError& e) {
            QCOMPARE(e.number(), 20476);
        }
    }

    void openFileDialogShowsEachPatternOnce() {
        QFileDialog dialog;
        platform::OpenFileRequest request;
        request.dialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
        // Pipe-separated name/pattern pairs. The trailing '|' must not add an empty entry.
        request.filter = QStringLiteral("PowerPoint Files (*.p*)|*.p*|All Files (*.*)|*.*|");
        platform::prepareOpenFileDialog(dialog, request);
        QCOMPARE(dialog.windowTitle(), request.dialogTitle);
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
        // Qt matches the patterns in the last parentheses: "*.*" would skip names without a dot.
        QCOMPARE(dialog.nameFilters(),
                 (QStringList{QStringLiteral("PowerPoint Files (*.p*) (*.p*)"),
                              QStringLiteral("All Files (*.*) (*)")}));
        // The combo lists the filter names without the patterns appended to nameFilters.
        const auto* shown = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(shown);
        QStringList entries;
        for (int i = 0; i < shown->count(); ++i)
            entries << shown->itemText(i);
        QCOMPARE(entries, (QStringList{QStringLiteral("PowerPoint Files (*.p*)"),
                                       QStringLiteral("All Files (*.*)")}));
    }

    // A box is never narrower than its title bar needs, so the window manager shows the
    // whole title; and it carries the icon of the window it belongs to.
    void messageBoxesShowTheirWholeTitleAndTheProgramsIcon_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("yesNo");
        QTest::newRow("Done.") << QStringLiteral("Done.") << QStringLiteral("Quorvane") << false;
        QTest::newRow("No files added.")
            << QStringLiteral("No files added.") << QStringLiteral("Quorvane") << false;
        QTest::newRow("a long title") << QStringLiteral("Done.")
                                      << QStringLiteral(
                                             "Quorvane – a title of many words, as "
                                             "a longer display name would give")
                                      << true;
    }
    void messageBoxesShowTheirWholeTitleAndTheProgramsIcon() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(bool, yesNo);
        const platform::Buttons buttons = yesNo ? platform::Buttons::YesNo : platform::Buttons::Ok;
        QWidget owner;
        // A plain coloured icon on the owner. Comparing cacheKey proves the box took exactly this
        // icon from the window it belongs to.
        QPixmap image(32, 32);
        image.fill(Qt::darkCyan);
        owner.setWindowIcon(QIcon(image));
        QMessageBox box(&owner);
        platform::Message message;
        message.text = text;
        message.title = title;
        message.buttons = buttons;
        platform::prepareMessageBox(box, message);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));

        // Measures with the system title font made bold.
        QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        titleFont.setBold(true);
        // The title, and room for the window's icon and three buttons of at least a line each.
        const QFontMetrics metrics(titleFont);
        // For example, a 300-pixel title with 20-pixel lines needs a box at least 380 pixels wide.
        // The failure message prints the actual width.
        QVERIFY2(box.width() >= metrics.horizontalAdvance(title) + 4 * metrics.height(),
                 qPrintable(QString::number(box.width())));
        QCOMPARE(box.windowTitle(), title);
        QCOMPARE(box.text(), text);
        QCOMPARE(box.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
        // YesNo boxes have two buttons with Yes as the default. Ok boxes have one.
        QCOMPARE(box.buttons().size(), buttons == platform::Buttons::YesNo ? 2 : 1);
        if (buttons == platform::Buttons::YesNo)
            QCOMPARE(box.defaultButton(), box.button(QMessageBox::Yes));
        // The text still decides the height: one line.
        QVERIFY(box.height() < 6 * box.fontMetrics().height());
    }

    // Long lines of a tooltip break at a blank that fits, or inside a word without one.
    void wrapToWidthBreaksLongLines() {
        const QFontMetrics metrics(QApplication::font());
        // The wrap width is the width of ten letters.
        const int width = metrics.horizontalAdvance(QStringLiteral("abcdefghij"));
        // Lines that already fit come back unchanged.
        QCOMPARE(platform::wrapToWidth(QStringLiteral("short\nlines"), metrics, width),
                 QStringLiteral("short\nlines"));
        const QString words = QStringLiteral("Comments: one two three four five six seven");
        const QStringList lines = platform::wrapToWidth(words, metrics, width).split(u'\n');
        QVERIFY(lines.size() > 3);
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        // Dropping blanks from both sides checks that only breaks were added and no character was
        // lost, while still allowing the blank at a break to vanish.
        QCOMPARE(lines.join(u' ').remove(u' '), QString(words).remove(u' '));
        const QString word(1000, u'x');
        const QStringList pieces = platform::wrapToWidth(word, metrics, width).split(u'\n');
        // A 1000-character word with no blank must be cut inside the word, into at least 100
        // pieces that rejoin to the exact word.
        QVERIFY(pieces.size() >= 100);
        QCOMPARE(pieces.join(QString()), word);
        for (const QString& piece : pieces)
            QVERIFY(metrics.horizontalAdvance(piece) <= width);
    }

    void chosenFolderHasNoTrailingSeparator() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(QDir(root).mkpath(QStringLiteral("sub")));
        QFile file(root + QStringLiteral("/file.ppt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Repeated separators collapse, '..' resolves and the root stays "/". A file, a missing
        // path or an empty string give an empty result.
        const struct {
            QString selected, chosen;
        } cases[] = {
            {QStringLiteral("/"), QStringLiteral("/")},
            {QStringLiteral("//"), QStringLiteral("/")},
            {root + QStringLiteral("/"), root},
            {root + QStringLiteral("//sub/"), root + QStringLiteral("/sub")},
            {root + QStringLiteral("/sub/../sub"), root + QStringLiteral("/sub")},
            {root + QStringLiteral("/file.ppt"), QString()},
            {root + QStringLiteral("/missing"), QString()},
            {QString(), QString()},
        };
        for (const auto& c : cases)
            QCOMPARE(platform::chosenFolder(c.selected), c.chosen);
    }

    void openedFilesBecomeAbsolutePaths() {
        const QString working = QDir::currentPath();
        const struct {
            QString argument, path;
        } cases[] = {
            {QStringLiteral("/talks/deck.pptx"), QStringLiteral("/talks/deck.pptx")},
            {QStringLiteral("deck one.ppt"), working + QStringLiteral("/deck one.ppt")},
            {QStringLiteral("file:///talks/deck%20one%E2%82%AC.pptx"),
             QStringLiteral("/talks/deck one€.pptx")},
            {QStringLiteral("FILE:/talks/a%23b.ppt"), QStringLiteral("/talks/a#b.ppt")},
            // A name that only begins like a URL is a file in the working folder.
            {QStringLiteral("file:deck.ppt"), working + QStringLiteral("/file:deck.ppt")},
        };
        for (const auto& c : cases)
            QCOMPARE(platform::openedFilePaths({c.argument}), QStringList{c.path});
        // An empty argument yields no path at all.
        QVERIFY(platform::openedFilePaths({QString()}).isEmpty());
    }

    void cursorFilesGiveTheirHotSpot() {
        // The bundled cursor must give its own hot spot (5, 0) and a 32×32 image.
        const QCursor hand =
            platform::loadPicture(QStringLiteral(QUORVANE_RESOURCES "/HAND-M.CUR"));
        QCOMPARE(hand.hotSpot(), QPoint(5, 0));
        QCOMPARE(hand.pixmap().size(), QSize(32, 32));
        QTemporaryDir dir;
        QFile bad(dir.filePath(QStringLiteral("bad.cur")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // 64 bytes of 0x01 do not form a cursor, so loading must throw 481. A missing file must
        // throw 53.
        bad.write(QByteArray(64, '\x01'));
        bad.close();
        struct Case {
            QString path;
            int error;
        };
        for (const Case& c :
             {Case{bad.fileName(), 481}, Case{dir.filePath(QStringLiteral("no")), 53}}) {
            try {
                platform::loadPicture(c.path);
                QFAIL("expected a run-time error");
            } catch (const platform::RuntimeError& e) {
                QCOMPARE(e.number(), c.error);
            }
        }
    }

    void automationRegistryCreatesAndAttaches() {
        platform::AutomationRegistry registry;
        const QString cls = QStringLiteral("PowerPoint.Application");
        // Before any server is registered, both creating and attaching fail with 429.
        for (auto call : {&platform::AutomationRegistry::createObject,
                          &platform::AutomationRegistry::getObject}) {
            try {
                (registry.*call)(cls);
                QFAIL("expected run-time error 429");
            } catch (const platform::RuntimeError& e) {
                QCOMPARE(e.number(), 429);
            }
        }
        // With a server whose running() is empty, create succeeds but attaching still throws.
        registry.registerServer(cls, std::make_shared<IdleServer>());
        QVERIFY(registry.createObject(cls) != nullptr);
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, registry.getObject(cls));

        // Registering again replaces the server. After create, getObject returns the same object.
        registry.registerServer(cls, engine::makePresentationServer());
        auto created = registry.createObject(cls);
        QCOMPARE(registry.getObject(cls), created);
        QCOMPARE(QString::fromStdString(registry.getObject(cls)->name()),
                 QStringLiteral("Microsoft PowerPoint"));
    }

    // Through a real local socket: no program runs at first; once one serves, a later start's
    // files reach it whole, in order, and the start learns that they were taken. A socket left
    // behind by a program that ended is taken over.
    void runningProgramTakesLaterStartsFiles_data() {
        QTest::addColumn<bool>("stale");
        QTest::newRow("fresh socket") << false;
        QTest::newRow("stale socket left behind") << true;
    }
    void runningProgramTakesLaterStartsFiles() {
        QFETCH(bool, stale);
        QTemporaryDir folder;
        // The socket sits inside a fresh temporary folder, so each row starts with no other
        // listener on that path.
        const QString socket = folder.filePath(QStringLiteral("quorvane-test"));
        if (stale)
            leaveStaleSocket(socket);
        // Non-Latin text and a 5000-character name check that the transfer keeps both encoding and
        // full length.
        const QStringList files{QStringLiteral("/talks/Q1 review.pptx"),
                                QStringLiteral("/home/u/Präsentation – 報告.odp"),
                                QString(5000, u'x')};

        auto first = platform::makeLocalSocketRunningProgram(socket);
        // Before serve nothing listens, so handOver fails. In the stale row this also shows that a
        // leftover socket file is not mistaken for a program.
        QVERIFY(!first->handOver({QStringLiteral("/first.ppt")}));
        QList<QStringList> received;
        // Each accepted hand-over arrives as one call with the whole list, so received holds them
        // in order.
        first->serve([&](const QStringList& handed) { received.append(handed); });

        // A message that says it is longer than any start's is dropped; the program serves on.
        std::unique_ptr<QThread> garbage(QThread::create([&] {
            QLocalSocket raw;
            raw.connectToServer(socket);
            if (raw.waitForConnected(3000)) {
                raw.write(QByteArray("\xff\xff\xff\xffjunk", 8));
                raw.waitForBytesWritten(3000);
                raw.waitForDisconnected(3000);
            }
        }));
        // The sender runs on a thread while this one pumps events, so the server can read the
        // message and drop it.
        garbage->start();
        while (!garbage->wait(10))
            QCoreApplication::processEvents();
        QVERIFY(handOverFromAnotherStart(socket, files));
        // An empty list still counts as a hand-over and arrives as an empty list.
        QVERIFY(handOverFromAnotherStart(socket, {}));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received[0], files);
        QCOMPARE(received[1], QStringList());

        // Once the running program has ended, a start finds none.
        first.reset();
        QVERIFY(!handOverFromAnotherStart(socket, files));
    }

    void runningProgramSocketIsTheUsers() {
        // The name carries the user id, so each user has a name of their own.
        const QString name = QStringLiteral("quorvane-%1").arg(getuid());
        // Only an absolute XDG_RUNTIME_DIR is used as the folder. A relative or missing one leaves
        // the bare name.
        qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
        QCOMPARE(platform::runningProgramSocketName(), QStringLiteral("/run/user/4242/") + name);
        qputenv("XDG_RUNTIME_DIR", "relative");
        QCOMPARE(platform::runningProgramSocketName(), name);
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(platform::runningProgramSocketName(), name);
    }
};

QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
