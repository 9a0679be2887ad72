/*
 * Tests the main file-list window and its start-up against a scripted platform that records
 * message boxes, opened links, random draws, failing settings keys and handovers to an instance
 * that is already running. Each test starts from a fresh fixture with a temporary program folder,
 * and tests drop cursor or skin files into it before calling Form_Load. Load failures are checked
 * through the exact report text, which report builds from a description, the load's location
 * string and the step number. Other tests cover the home-page draw, title shortening, the help
 * box, keyboard activation, translated captions fitting their controls, pointer feedback, and
 * later starts feeding the one running window.
 */
#include <sys/fsuid.h>
#include <unistd.h>

#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

#include "common/appearance.h"
#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/runtime_errors.h"
#include "platform/scripted/scripted_platform.h"
#include "platform/translations.h"
#include "properties/form2.h"
#include "shell/form1.h"
#include "window_fixture.h"

using platform::scripted::closeWindow;
using platform::scripted::ProgramEnded;
using platform::scripted::ScriptedPlatform;

namespace {

// Location text that every report from the load's steps carries just before its step number.
const QString kLoad = QStringLiteral("in Pellworth2021/08/31.Form1.Form_Load ");

// Builds the full text of a report: the description, a CRLF, the location, the step number, then
// two bare carriage returns and the closing request, matching what the load shows for a failing
// step.
QString report(const QString& description, const QString& location, int line) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) +
           QStringLiteral(
               "\r\rPlease email screenshot of this message to "
               "support@kestrine.example");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are created first, so a path such as x/o.cjs inside the program
    // folder can be written directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<WindowFixture> fixture_;
    ScriptedPlatform* scripted_ = nullptr;
    // Points into the fixture and is valid only between init and cleanup.
    QTemporaryDir* folder_ = nullptr;  // the program folder

  private Q_SLOTS:
    void init() {
        fixture_ = std::make_unique<WindowFixture>();
        scripted_ = &fixture_->scripted;
        folder_ = &fixture_->programFolder;
        // Cleared so that the start-up test can see Form_Load set the title itself.
        scripted_->platform.applicationTitle.clear();
    }
    void cleanup() { fixture_.reset(); }

    // A load with nothing placed beside the program shows no message, sets both titles, a
    // four-size icon and a single-column list, and seeds the random source once without opening
    // any page.
    void startUpPreparesTheWindowQuietly() {
        Form1 form;
        form.Form_Load();
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(scripted_->platform.applicationTitle, QStringLiteral("Quorvane"));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.windowIcon().availableSizes().size(), 4);
        QCOMPARE(form.ListView1->columnCount(), 1);
        QCOMPARE(form.ListView1->headerItem()->text(0), QStringLiteral("PowerPoint File(s)"));
        // The column width is 7000 divided by 15 in integer arithmetic, which is 466.
        QCOMPARE(form.ListView1->header()->sectionSize(0), 7000 / 15);
        QCOMPARE(form.size(), QSize(536, 320));
        QCOMPARE(form.ListView1->geometry(), QRect(8, 42, 520, 169));
        QCOMPARE(form.PushButton2->text(), QStringLiteral("Next >"));
        QVERIFY(!form.mouseIcon().has_value());  // no HAND-M.CUR beside the program
        QCOMPARE(scripted_->random.seeded, 1);
        QVERIFY(scripted_->shell.urls.isEmpty());
    }

    // Row names give the number each draw stands for on a 1 to 100 scale. A draw from 0.06 up to
    // just below 0.07 is seven and opens the page, 0.0599 is still six, and 0.07 is already eight.
    void homePageOpensOnlyOnADrawOfSeven_data() {
        QTest::addColumn<double>("draw");
        QTest::addColumn<bool>("opens");
        QTest::newRow("1") << 0.0 << false;
        QTest::newRow("6") << 0.0599 << false;
        QTest::newRow("7 low") << 0.06 << true;
        QTest::newRow("7 high") << 0.0699 << true;
        QTest::newRow("8") << 0.07 << false;
        QTest::newRow("100") << 0.9999 << false;
    }
    void homePageOpensOnlyOnADrawOfSeven() {
        QFETCH(double, draw);
        QFETCH(bool, opens);
        // Exactly one draw is queued, so MaybeOpenHomePage uses a single value.
        scripted_->random.draws = {draw};
        MaybeOpenHomePage();
        QCOMPARE(scripted_->shell.urls,
                 opens ? QStringList{QStringLiteral("https://www.kestrine.example/quorvane/")}
                       : QStringList{});
    }

    void handPointerIsLoadedWhenPresent() {
        // The cursor file is copied before the form is built, and the expected hot spot is the one
        // stored in that file.
        QFile::copy(QStringLiteral(QUORVANE_RESOURCES "/HAND-M.CUR"),
                    folder_->filePath(QStringLiteral("HAND-M.CUR")));
        Form1 form;
        form.Form_Load();
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
        QVERIFY(form.mouseIcon().has_value());
        QCOMPARE(form.mouseIcon()->hotSpot(), QPoint(5, 0));
    }

    // Each failing step is reported with its own line, and the sequence goes on.
    void failingStepsAreReportedAndTheSequenceGoesOn() {
        // A file that is not a cursor makes loading the hand pointer fail with "Invalid picture"
        // at step 106.
        writeFile(folder_->filePath(QStringLiteral("HAND-M.CUR")), "not a cursor");
        // Failing this settings key makes both the check and the recording at step 108 fail with a
        // file access error, which gives the second and third boxes.
        scripted_->settings.failingKeys.insert(QStringLiteral("Snapshot"));
        Form1 form;
        form.Form_Load();
        const auto& shown = scripted_->messageBoxes.shown;
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].text, report(QStringLiteral("Invalid picture"), kLoad, 106));
        QCOMPARE(shown[0].title, QStringLiteral("Application Error"));
        QCOMPARE(shown[0].icon, platform::Icon::Exclamation);
        QCOMPARE(shown[1].text, report(QStringLiteral("Path/File access error"), kLoad, 108));
        // The failed test lets the recording run, and its write fails the same way.
        QCOMPARE(shown[2].text, report(QStringLiteral("Path/File access error"), kLoad, 108));
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane"));  // later steps still ran
        QCOMPARE(form.ListView1->columnCount(), 1);
    }

    void missingPresentationApplicationShowsOnlyTheMessageAndEnds() {
        // With the presentation application's automation server unregistered, the load shows one
        // plain message and ends the program by throwing ProgramEnded, so the form is never shown.
        scripted_->platform.automation.unregisterServer(QStringLiteral("PowerPoint.Application"));
        Form1 form;
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, form.Form_Load());
        QCOMPARE(scripted_->messageBoxes.shown.size(), 1);
        const auto& message = scripted_->messageBoxes.shown.front();
        QCOMPARE(message.text, QStringLiteral("PowerPoint is not installed on this computer. You "
                                              "need to have it installed to use this software "
                                              "without error."));
        QCOMPARE(message.title, QStringLiteral("Quorvane"));
        QCOMPARE(message.icon, platform::Icon::None);
        QVERIFY(!form.isVisible());
    }

    // The rows expect the last blank-separated word to be dropped whenever there is a blank, and
    // dropping to go on while the result is longer than 40 characters and a blank remains. For the
    // nine-word name, cutting India, Hotel and Golf leaves 38 characters ending at Foxtrot, where
    // keeping Golf would give 43. A trailing blank drops only the empty last word, and a single
    // 43-character word stays whole because no blank is left.
    void applicationTitle_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("title");
        QTest::newRow("no blank: whole name")
            << QStringLiteral("Quorvane") << QStringLiteral("Quorvane");
        QTest::newRow("three words, 16 characters")
            << QStringLiteral("Quorvane Pro Max") << QStringLiteral("Quorvane Pro");
        QTest::newRow("two words, 40 characters")
            << QStringLiteral("Abcdefghijklmnopqrstuvwxyz Abcdefghijklm")
            << QStringLiteral("Abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("cut until at most 40")
            << QStringLiteral("Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel India")
            << QStringLiteral("Alpha Bravo Charlie Delta Echo Foxtrot");
        QTest::newRow("trailing blank")
            << QStringLiteral("Quorvane ") << QStringLiteral("Quorvane");
        QTest::newRow("long word left after cuts")
            << QStringLiteral("Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq rest")
            << QStringLiteral("Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq");
    }
    void applicationTitle() {
        QFETCH(QString, displayName);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleOf(displayName), title);
    }

    // The help is one message whose four paragraphs are separated by two carriage returns, with no
    // line feed anywhere in it.
    void helpShowsFourParagraphs() {
        Form1 form;
        form.PushButton3_Click();
        QCOMPARE(scripted_->messageBoxes.shown.size(), 1);
        const auto& message = scripted_->messageBoxes.shown.front();
        const QStringList paragraphs = message.text.split(QStringLiteral("\r\r"));
        QCOMPARE(paragraphs.size(), 4);
        QVERIFY(!message.text.contains(u'\n'));
        QVERIFY(paragraphs[0].startsWith(QStringLiteral("This software will change")));
        QCOMPARE(paragraphs[3], QStringLiteral("Questions? Please contact Team Kestrine at "
                                               "https://www.kestrine.example/contact/"));
        QCOMPARE(message.buttons, platform::Buttons::Ok);
        QCOMPARE(message.icon, platform::Icon::None);
    }

    void skinFileStylesTheWindowWhenPresentAndVisible() {
        {
            Form1 form;
            form.Form_Load();
            // With no skin the window background is white and no style sheet is set.
            QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
            QVERIFY(form.styleSheet().isEmpty());
        }
        // A folder of that name is no skin file.
        QDir().mkpath(folder_->filePath(QStringLiteral("x/o.cjs")));
        {
            Form1 form;
            form.Form_Load();
            QVERIFY(form.styleSheet().isEmpty());
        }
        // The folder is removed so that a real file of the same name can be written in its place.
        QDir(folder_->filePath(QStringLiteral("x/o.cjs"))).removeRecursively();
        writeFile(folder_->filePath(QStringLiteral("x/o.cjs")), "QPushButton { color: navy; }");
        Form1 form;
        form.Form_Load();
        QCOMPARE(form.styleSheet(), QStringLiteral("QPushButton { color: navy; }"));
        // Once skinned, the window's background takes the button colour.
        QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    }

    // Each row gives the skin's bytes, whether the file may be read, and text that the report must
    // contain.
    void skinThatCannotBeAppliedIsReportedAndLeftOff_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("description");
        // Fills 4096 bytes from an xorshift generator with a fixed seed, so every run writes the
        // same noise.
        QByteArray noise(4096, '\0');
        quint32 state = 2463534242u;
        for (char& byte : noise) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            byte = static_cast<char>(state);
        }
        QTest::newRow("random bytes")
            << noise << true << QStringLiteral("is not a style sheet that can be applied");
        QTest::newRow("unbalanced braces") << QByteArray("QPushButton { color: navy; ") << true
                                           << QStringLiteral(
                                                  "is not a style sheet that can be "
                                                  "applied");
        QTest::newRow("unreadable") << QByteArray("QPushButton { color: navy; }") << false
                                    << QStringLiteral("cannot be read: ");
    }
    void skinThatCannotBeAppliedIsReportedAndLeftOff() {
        QFETCH(QByteArray, sheet);
        QFETCH(bool, readable);
        QFETCH(QString, description);
        const QString skin = folder_->filePath(QStringLiteral("x/o.cjs"));
        writeFile(skin, sheet);
        // Group and other users gain read and search rights on the program folder so that a second
        // user id can reach the skin file; for the unreadable row the file itself then loses every
        // permission.
        QFile::setPermissions(folder_->path(), QFile::permissions(folder_->path()) |
                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                   QFile::ReadOther | QFile::ExeOther);
        if (!readable)
            QFile::setPermissions(skin, {});
        Form1 form;
        if (!readable) {
            // Root reads every file; for the file system as another user, it cannot. The
            // skin alone is applied that way, as the load's first step would.
            ::setfsuid(65534);
            // The trap reports under the load's location with step 100, which matches the ending
            // checked below.
            const platform::ErrorTrap trap(kLoad);
            trap.step(100, [&] { ApplySkin(form); });
            ::setfsuid(::getuid());
        } else {
            form.Form_Load();
        }
        // Exactly one report must appear, naming the problem and step 100, under the "Application
        // Error" title.
        const QStringList shown = scripted_->messageBoxes.texts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(description), qPrintable(shown[0]));
        QVERIFY(
            shown[0].endsWith(QStringLiteral("Form1.Form_Load at line 100\r\rPlease email "
                                             "screenshot of this message to "
                                             "support@kestrine.example")));
        QCOMPARE(scripted_->messageBoxes.shown[0].title, QStringLiteral("Application Error"));
        // The window works without a skin, in its own look, and the load went on.
        QVERIFY(form.styleSheet().isEmpty());
        // A form that never loaded a skin supplies the reference fonts that the failed skin must
        // leave unchanged.
        Form1 unskinned;
        QCOMPARE(form.ListView1->header()->font(), unskinned.ListView1->header()->font());
        QCOMPARE(form.PushButton2->font(), unskinned.PushButton2->font());
        // Only a full load sets the title and the heading; the unreadable row ran ApplySkin alone.
        if (readable) {
            QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane"));
            QCOMPARE(form.ListView1->headerItem()->text(0), QStringLiteral("PowerPoint File(s)"));
        }
    }

    // Return and keypad Enter press the focused button in both windows, as Space does.
    void returnPressesTheFocusedButton_data() {
        // The key is stored as an int and cast back to Qt::Key when pressed; keypad Enter also
        // carries KeypadModifier.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
    }
    void returnPressesTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Form1 form;
        form.Form_Load();
        form.show();
        // Waiting until the window is active makes the key events reach the focused button.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.PushButton2->setFocus();
        QTest::keyClick(form.PushButton2, Qt::Key(key), modifiers);
        // The first press over an empty list shows the one refusal message.
        QCOMPARE(scripted_->messageBoxes.texts(), QStringList{QStringLiteral("No files added.")});

        AddFileToList(*form.ListView1, QStringLiteral("/home/user/Talks/deck.pptx"));
        QTest::keyClick(form.PushButton2, Qt::Key(key), modifiers);
        QVERIFY(form.PropertiesWindow && form.PropertiesWindow->isVisible());
        QVERIFY(form.isHidden());
        Form2& properties = *form.PropertiesWindow;
        properties.PushButton2->setFocus();
        QTest::keyClick(properties.PushButton2, Qt::Key(key), modifiers);  // "< Back"
        QVERIFY(properties.isHidden());
        QVERIFY(form.isVisible());
        // "< Back" adds no message, so the count is still the single refusal.
        QCOMPARE(scripted_->messageBoxes.shown.size(), 1);
    }

    void windowTitlesAreExactAfterStartUp() {
        Form1 form;
        form.Form_Load();
        AddFileToList(*form.ListView1, QStringLiteral("/home/user/Talks/deck.pptx"));
        form.PushButton2_Click();
        QVERIFY(form.PropertiesWindow);
        QCOMPARE(form.windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(form.PropertiesWindow->windowTitle(), QStringLiteral("Quorvane"));
        // A separate trap raising file-not-found checks that the report's title is fixed and that
        // the stored application title stays untouched.
        const platform::ErrorTrap trap(kLoad);
        trap.step(100, [] { platform::raise(platform::Error::FileNotFound); });
        QCOMPARE(scripted_->messageBoxes.shown.last().title, QStringLiteral("Application Error"));
        QCOMPARE(scripted_->platform.applicationTitle, QStringLiteral("Quorvane"));
        // No display name is set, so Qt adds nothing to any window's title: the display name
        // is then the program's name, whatever that is.
        const QString name = QCoreApplication::applicationName();
        // The original name is put back afterwards so later tests see it unchanged.
        QCoreApplication::setApplicationName(QStringLiteral("probe"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
        QCoreApplication::setApplicationName(name);
    }

    // In every language the windows show each text whole at their designed size; English,
    // the source, needs no translation and is what a C locale shows.
    void captionsKeepClearOfTheirButtonsEdges_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("next");  // the caption of "Next >"
        QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("Next >");
        QTest::newRow("English") << QStringLiteral("en_GB") << QStringLiteral("Next >");
        QTest::newRow("German") << QStringLiteral("de_DE") << QStringLiteral("Weiter >");
        QTest::newRow("French") << QStringLiteral("fr_FR") << QStringLiteral("Suivant >");
        QTest::newRow("Spanish") << QStringLiteral("es_ES") << QStringLiteral("Siguiente >");
    }

    void captionsKeepClearOfTheirButtonsEdges() {
        QFETCH(QString, language);
        QFETCH(QString, next);
        // Loads translations for the row's locale from the build's translation folder for as long
        // as this object lives. translated() must be true exactly for the rows whose expected
        // caption differs from the English one.
        const platform::Translations translations(QLocale(language),
                                                  QStringLiteral(QUORVANE_TRANSLATIONS));
        QCOMPARE(translations.translated(), next != QStringLiteral("Next >"));
        Form1 form;
        form.Form_Load();
        // The properties window is built directly on the main window and its list, so no file and
        // no "Next >" press are needed.
        Form2 properties(form, *form.ListView1);
        properties.Form_Load();
        QCOMPARE(form.PushButton2->text(), next);
        // Each option and frame caption fits its control, and the list's heading its column.
        for (const QRadioButton* option : properties.findChildren<QRadioButton*>()) {
            const QStyle& style = *option->style();
            // The room for the label is the option's width minus the indicator and the gap after
            // it.
            const int room =
                option->width() -
                style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, option) -
                style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, option);
            QVERIFY2(QFontMetrics(option->font()).horizontalAdvance(option->text()) <= room,
                     qPrintable(option->text()));
        }
        for (const platform::Frame* frame : properties.findChildren<platform::Frame*>()) {
            const int caption = QFontMetrics(frame->font()).horizontalAdvance(frame->title());
            // A frame caption must leave 8 pixels on each side.
            QVERIFY2(caption + 2 * 8 <= frame->width(), qPrintable(frame->title()));
        }
        const QString heading = form.ListView1->headerItem()->text(0);
        QVERIFY2(
            QFontMetrics(form.ListView1->header()->font()).horizontalAdvance(heading) + 2 * 8 <=
                form.ListView1->header()->sectionSize(0),
            qPrintable(heading));
        // The twips rectangles checked here assume 96 logical dots per inch.
        QCOMPARE(form.logicalDpiX(), 96);
        QList<platform::PushButton*> buttons = form.findChildren<platform::PushButton*>();
        buttons += properties.findChildren<platform::PushButton*>();
        // Between them the two windows have eight push buttons, and each needs at least 4 pixels
        // spare on each side of its caption and bold 11.25-point Arial.
        QCOMPARE(buttons.size(), 8);
        for (const platform::PushButton* button : buttons) {
            const int caption = QFontMetrics(button->font()).horizontalAdvance(button->text());
            QVERIFY2(button->width() - caption >= 2 * 4, qPrintable(button->text()));
            QCOMPARE(button->font().family(), QStringLiteral("Arial"));
            QCOMPARE(button->font().pointSizeF(), 11.25);
            QVERIFY(button->font().bold());
        }
        QCOMPARE(form.PushButton4->geometry(), platform::twipsRect(4080, 3250, 3840, 405));
    }

    void hoverNeverReplacesTheHourglass() {
        Form1 form;
        // After a button hover the pointer is 99 and after a form hover it is 0; once it is set to
        // 11, which shows the wait cursor, neither hover changes it.
        form.PushButton_MouseMove();
        QCOMPARE(form.mousePointer(), 99);
        form.Form_MouseMove();
        QCOMPARE(form.mousePointer(), 0);
        form.setMousePointer(11);
        form.PushButton_MouseMove();
        form.Form_MouseMove();
        QCOMPARE(form.mousePointer(), 11);
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    }

    // A start while the program runs hands its files over and shows no window; without a
    // running program it starts as ever.
    void startHandsItsFilesToTheRunningProgram_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("a program runs") << true;
        QTest::newRow("none runs") << false;
    }

    void startHandsItsFilesToTheRunningProgram() {
        QFETCH(bool, running);
        const QStringList opened{QStringLiteral("/talks/a.pptx"), QStringLiteral("/b c.odp")};
        scripted_->platform.openedFiles = opened;
        scripted_->runningProgram.running = running;
        // Whether or not a program runs, the opened files are offered exactly once. The return
        // value tells whether they were taken, and this start never begins serving later starts.
        QCOMPARE(HandedOverToRunningProgram(), running);
        QCOMPARE(scripted_->runningProgram.handedOver, QList<QStringList>{opened});
        QVERIFY(!scripted_->runningProgram.serving());
    }

    // The files of later starts join the one window's list as dropped files do (a folder
    // gives its files), and the window the user works in comes to the front.
    void laterStartsAddToTheOneWindowAndRaiseIt() {
        QTemporaryDir folder;
        // The files must really exist, because they go through the same adding as dropped files.
        const QString a = folder.filePath(QStringLiteral("a.pptx"));
        const QString b = folder.filePath(QStringLiteral("b c.odp"));
        const QString d = folder.filePath(QStringLiteral("d.pps"));
        for (const QString& file : {a, b, d})
            writeFile(file, "x");
        QTemporaryDir tree;
        // A separate tree whose nested file must be found through its top folder.
        writeFile(tree.filePath(QStringLiteral("inner/c.ppt")), "x");
        Form1 form;
        form.Form_Load();
        form.show();
        // The form starts listening for later starts, which the scripted running program then
        // reports as serving.
        form.ServeLaterStarts();
        QVERIFY(scripted_->runningProgram.serving());
        QWidget other;
        other.show();
        other.activateWindow();
        // Activation is asynchronous, so QTRY waits until the other window is really in front
        // before the later start is sent.
        QTRY_COMPARE(QApplication::activeWindow(), &other);

        scripted_->runningProgram.startAgain({a});
        scripted_->runningProgram.startAgain({b, tree.path()});
        // List positions count from 1, and the folder adds its one nested file after a and b.
        QCOMPARE(ListedFileCount(*form.ListView1), 3);
        QCOMPARE(ListedFileAt(*form.ListView1, 1), a);
        QCOMPARE(ListedFileAt(*form.ListView1, 2), b);
        QCOMPARE(ListedFileAt(*form.ListView1, 3), tree.filePath(QStringLiteral("inner/c.ppt")));
        QTRY_COMPARE(QApplication::activeWindow(), &form);

        // While the properties window is shown, the files still join the list, and that
        // window comes to the front.
        form.PushButton2_Click();
        QVERIFY(form.PropertiesWindow && form.PropertiesWindow->isVisible());
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        scripted_->runningProgram.startAgain({d});
        QCOMPARE(ListedFileAt(*form.ListView1, 4), d);
        // The main window stays hidden, and the properties window is the one brought forward.
        QVERIFY(!form.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), form.PropertiesWindow.get());
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void closingTheMainWindowEndsTheProgram() {
        // Closing the shown main window must end the program without any message.
        Form1 form;
        form.show();
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, closeWindow(form));
        QVERIFY(scripted_->program.ended);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
