// The properties window: "Next >" and "< Back", its layout, typing, hover feedback and the
// close box.

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/scripted/scripted_platform.h"
#include "properties/form2.h"
#include "shell/form1.h"
#include "window_fixture.h"

using platform::scripted::closeWindow;
using platform::scripted::ProgramEnded;
using platform::scripted::ScriptedPlatform;

// Each test gets a fresh fixture and a freshly shown main window from init, and cleanup destroys
// the window before the fixture, so nothing from one test's windows or scripted platform carries
// into the next.
class PropertiesWindowTest : public QObject {
    Q_OBJECT

  private:
    // Owns the scripted platform and the temporary program folder; scripted_ and programFolder_
    // point into it and are valid only between init and cleanup.
    std::unique_ptr<WindowFixture> fixture_;
    ScriptedPlatform* scripted_ = nullptr;
    QTemporaryDir* programFolder_ = nullptr;
    // Destroyed first in cleanup, ahead of the fixture its windows were built against.
    std::unique_ptr<Form1> form_;

    // "Next >" over a list with one file; the properties window it shows.
    Form2& next() {
        // A file is added only when the list is empty, so a second call to next() in one test
        // presses the button again over the same single file instead of growing the list.
        if (ListedFileCount(*form_->ListView1) == 0)
            AddFileToList(*form_->ListView1, QStringLiteral("/talks/q3.pptx"));
        form_->PushButton2_Click();
        // Throwing instead of dereferencing a null window turns a refused "Next >" into a reported
        // test failure rather than a crash.
        if (!form_->PropertiesWindow)
            throw std::logic_error("no properties window");
        return *form_->PropertiesWindow;
    }

  private Q_SLOTS:
    void init() {
        // The fixture gets no parent, and the main window is shown so that hiding it on "Next >"
        // and showing it again on "< Back" can be observed.
        fixture_ = std::make_unique<WindowFixture>(nullptr);
        scripted_ = &fixture_->scripted;
        programFolder_ = &fixture_->programFolder;
        form_ = std::make_unique<Form1>();
        form_->show();
    }

    void cleanup() {
        // Order matters: the main window, which holds the properties window, goes before the
        // fixture whose scripted platform those windows report to.
        form_.reset();
        fixture_.reset();
    }

    void nextRefusesAnEmptyList() {
        // With no file listed, the press must leave the main window up, build no properties window
        // and show exactly one plain OK box.
        form_->PushButton2_Click();
        QVERIFY(!form_->PropertiesWindow);
        QVERIFY(form_->isVisible());
        QCOMPARE(scripted_->messageBoxes.shown.size(), 1);
        const platform::Message& shown = scripted_->messageBoxes.shown.front();
        QCOMPARE(shown.text, QStringLiteral("No files added."));
        QCOMPARE(shown.title, QStringLiteral("Quorvane"));
        QCOMPARE(shown.buttons, platform::Buttons::Ok);
        QCOMPARE(shown.icon, platform::Icon::None);
    }

    void firstShowStartsAtDoNotChangeWithTheTitleBoxFocused() {
        Form2& form2 = next();
        QVERIFY(form2.isVisible());
        QVERIFY(!form_->isVisible());
        QCOMPARE(form2.windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(form2.focusWidget(), form2.Text1);
        // These are the "Do not change" choices of all eight frames, the same set that
        // typingSelectsChangeToAndClearingKeepsIt keeps as doNotChange.
        for (QRadioButton* option :
             {form2.Option2, form2.Option5, form2.Option6, form2.Option8, form2.Option10,
              form2.Option12, form2.Option14, form2.Option16})
            QVERIFY2(option->isChecked(), qPrintable(option->parentWidget()->objectName()));
        for (QLineEdit* text : {form2.Text1, form2.Text2, form2.Text3, form2.Text4, form2.Text5,
                                form2.Text6, form2.Text7, form2.Text8})
            QVERIFY(text->text().isEmpty());
        // A fresh window is idle, and its progress bar sits at 0 in a 0 to 100 range with its
        // placeholder text.
        QVERIFY(!form2.Busy);
        QCOMPARE(form2.ProgressBar1->value(), 0);
        QCOMPARE(form2.ProgressBar1->barText(), QStringLiteral("Progress Bar"));
        QCOMPARE(form2.ProgressBar1->minimum(), 0);
        QCOMPARE(form2.ProgressBar1->maximum(), 100);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // "< Back" hides the properties window without destroying it: the second "Next >" returns the
    // same object, which still holds what was typed and chosen.
    void backAndNextKeepTheOneWindowWithItsChoices() {
        Form2* first = &next();
        // Typing into Text3 switches its frame to "Change to:" (Option7), which the check further
        // down relies on.
        QTest::keyClicks(first->Text3, QStringLiteral("Ada"));
        first->Option1->setChecked(true);
        first->PushButton2_Click();
        QVERIFY(form_->isVisible());
        QVERIFY(!first->isVisible());

        Form2& again = next();
        QCOMPARE(&again, first);
        QVERIFY(again.isVisible());
        QVERIFY(!form_->isVisible());
        QCOMPARE(again.Text3->text(), QStringLiteral("Ada"));
        // Option7 and Option1 belong to different frames, so both stay checked.
        QVERIFY(again.Option7->isChecked());
        QVERIFY(again.Option1->isChecked());
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    // Each row gives a control's expected rectangle in twips and its font size; the row name is
    // also the key looked up in the test's control map.
    void layoutCaptionsAndFonts_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<double>("points");

        // Points default to 9, so only the two push buttons pass 11.25.
        const auto row = [](const char* control, const char* caption, QRect twips,
                            double points = 9) {
            QTest::newRow(control)
                << QString::fromLatin1(control) << QString::fromUtf8(caption) << twips << points;
        };
        row("PushButton2", "< Back", {120, 120, 9000, 405}, 11.25);
        row("Frame1", "Title", {120, 600, 4440, 1095});
        row("Frame2", "Subject", {120, 1710, 4440, 855});
        row("Frame3", "Author", {120, 2595, 4440, 855});
        row("Frame4", "Manager", {120, 3465, 4440, 855});
        row("Frame5", "Company", {120, 4320, 4440, 855});
        row("Frame6", "Category", {4670, 600, 4455, 855});
        row("Frame7", "Keywords", {4670, 1440, 4455, 855});
        row("Frame8", "Comments", {4670, 2280, 4440, 2895});
        row("PushButton1", "Start Changing", {120, 5290, 9000, 405}, 11.25);
        row("ProgressBar1", "", {120, 5800, 9000, 405});
        // Option3 and Option4 share one rectangle because each position is relative to the
        // option's own frame, Frame1 and Frame2.
        row("Option3", "Change to:", {240, 240, 1575, 255});
        row("Option2", "Do not change", {240, 480, 1575, 255});
        row("Option1", "Use filename", {240, 720, 1575, 255});
        row("Option4", "Change to:", {240, 240, 1575, 255});
        row("Option5", "Do not change", {240, 480, 1575, 255});
        row("Option13", "Change to:", {240, 240, 1575, 255});
        row("Option12", "Do not change", {240, 480, 1575, 255});
        row("Option17", "Change to:", {240, 240, 1575, 255});
        // Option16 sits lower than the other "Do not change" options, at 2520, inside the taller
        // Comments frame.
        row("Option16", "Do not change", {240, 2520, 1575, 255});
        row("Text1", "", {1920, 240, 2295, 345});
        row("Text5", "", {1920, 240, 2295, 345});
        row("Text8", "", {1920, 240, 2295, 2205});
    }

    void layoutCaptionsAndFonts() {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        QFETCH(double, points);
        Form2& form2 = next();
        QCOMPARE(form2.size(), QSize(platform::twips(9240), platform::twips(6315)));
        // Equal minimum and maximum sizes keep the window from being resized away from its
        // designed size.
        QCOMPARE(form2.minimumSize(), form2.maximumSize());

        const QMap<QString, QWidget*> controls = {
            {QStringLiteral("PushButton1"), form2.PushButton1},
            {QStringLiteral("PushButton2"), form2.PushButton2},
            {QStringLiteral("ProgressBar1"), form2.ProgressBar1},
            {QStringLiteral("Frame1"), form2.Frame1},
            {QStringLiteral("Frame2"), form2.Frame2},
            {QStringLiteral("Frame3"), form2.Frame3},
            {QStringLiteral("Frame4"), form2.Frame4},
            {QStringLiteral("Frame5"), form2.Frame5},
            {QStringLiteral("Frame6"), form2.Frame6},
            {QStringLiteral("Frame7"), form2.Frame7},
            {QStringLiteral("Frame8"), form2.Frame8},
            {QStringLiteral("Option1"), form2.Option1},
            {QStringLiteral("Option2"), form2.Option2},
            {QStringLiteral("Option3"), form2.Option3},
            {QStringLiteral("Option4"), form2.Option4},
            {QStringLiteral("Option5"), form2.Option5},
            {QStringLiteral("Option12"), form2.Option12},
            {QStringLiteral("Option13"), form2.Option13},
            {QStringLiteral("Option16"), form2.Option16},
            {QStringLiteral("Option17"), form2.Option17},
            {QStringLiteral("Text1"), form2.Text1},
            {QStringLiteral("Text5"), form2.Text5},
            {QStringLiteral("Text8"), form2.Text8},
        };
        // A row name missing from the map gives a null widget, which the next check catches.
        QWidget* widget = controls.value(control);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(),
                 platform::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
        // Captions are compared only for buttons and frames; the empty captions in the rows for
        // text boxes and the progress bar are never checked.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), caption);
        if (auto* frame = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(frame->title(), caption);
        // Every listed control, text boxes and progress bar included, must be bold Arial.
        QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
        QVERIFY(widget->font().bold());
        QCOMPARE(widget->font().pointSizeF(), points);
    }

    // Frames in their design order; each frame's options stay independent of the others'.
    void optionsAreGroupedByFrame() {
        Form2& form2 = next();
        const QList<QList<QRadioButton*>> frames = {{form2.Option1, form2.Option2, form2.Option3},
                                                    {form2.Option4, form2.Option5},
                                                    {form2.Option6, form2.Option7},
                                                    {form2.Option8, form2.Option9},
                                                    {form2.Option10, form2.Option11},
                                                    {form2.Option12, form2.Option13},
                                                    {form2.Option14, form2.Option15},
                                                    {form2.Option16, form2.Option17}};
        const QList<platform::Frame*> parents = {form2.Frame1, form2.Frame2, form2.Frame3,
                                                 form2.Frame4, form2.Frame5, form2.Frame6,
                                                 form2.Frame7, form2.Frame8};
        // Each option must be a direct child of its frame, taken in the order of frames, and that
        // parentage is what keeps the radio groups apart.
        for (qsizetype f = 0; f < frames.size(); ++f)
            for (QRadioButton* option : frames[f])
                QCOMPARE(option->parentWidget(), parents[f]);
        // Checking Option1 after Option3 in Frame1 must uncheck Option3, while Frame2's default
        // Option5 stays checked.
        form2.Option3->setChecked(true);
        form2.Option1->setChecked(true);
        QVERIFY(!form2.Option3->isChecked());
        QVERIFY(form2.Option5->isChecked());  // another frame is untouched
    }

    // Frames, the progress bar and anything else in the focus chain are skipped, so only the
    // relative order of the listed inputs and buttons is compared.
    void tabOrderFollowsTheDesign() {
        Form2& form2 = next();
        const QList<QWidget*> expected = {
            form2.Text1,       form2.Text2,      form2.Text3,    form2.Text4,    form2.Option1,
            form2.Option2,     form2.Option3,    form2.Option4,  form2.Option5,  form2.Option6,
            form2.Option7,     form2.Option8,    form2.Option9,  form2.Text5,    form2.Option10,
            form2.Option11,    form2.Text6,      form2.Option12, form2.Option13, form2.Text7,
            form2.Option14,    form2.Option15,   form2.Text8,    form2.Option16, form2.Option17,
            form2.PushButton2, form2.PushButton1};
        QList<QWidget*> chain;
        // The walk starts at Text1 and stops once it has collected as many widgets as expected.
        // The chain is circular, so if a listed widget is absent the walk reaches Text1 again and
        // collects it twice, and the comparison fails.
        for (QWidget* w = form2.Text1; chain.size() < expected.size(); w = w->nextInFocusChain())
            if (expected.contains(w))
                chain.append(w);
        QCOMPARE(chain, expected);
    }

    // One row per text box, named Text1 to Text8, carrying its zero-based index into the three
    // parallel arrays of the test.
    void typingSelectsChangeToAndClearingKeepsIt_data() {
        QTest::addColumn<int>("row");
        for (int row = 0; row < 8; ++row)
            QTest::addRow("Text%d", row + 1) << row;
    }

    void typingSelectsChangeToAndClearingKeepsIt() {
        QFETCH(int, row);
        Form2& form2 = next();
        // The three arrays line up by frame: for row 2 the box is Text3, its "Change to:" is
        // Option7 and its "Do not change" is Option6.
        QLineEdit* texts[] = {form2.Text1, form2.Text2, form2.Text3, form2.Text4,
                              form2.Text5, form2.Text6, form2.Text7, form2.Text8};
        QRadioButton* changeTo[] = {form2.Option3,  form2.Option4,  form2.Option7,  form2.Option9,
                                    form2.Option11, form2.Option13, form2.Option15, form2.Option17};
        QRadioButton* doNotChange[] = {form2.Option2,  form2.Option5,  form2.Option6,
                                       form2.Option8,  form2.Option10, form2.Option12,
                                       form2.Option14, form2.Option16};

        // A single keystroke must select that frame's "Change to:" while every other frame keeps
        // its default.
        QTest::keyClicks(texts[row], QStringLiteral("x"));
        QVERIFY(changeTo[row]->isChecked());
        for (int other = 0; other < 8; ++other)
            if (other != row)
                QVERIFY(doNotChange[other]->isChecked());

        // Emptying the box does not fall back to "Do not change".
        texts[row]->clear();
        QVERIFY(changeTo[row]->isChecked());

        // Going back to "Do not change" keeps the text.
        QTest::keyClicks(texts[row], QStringLiteral("kept"));
        doNotChange[row]->setChecked(true);
        QCOMPARE(texts[row]->text(), QStringLiteral("kept"));
        QVERIFY(!changeTo[row]->isChecked());
    }

    // setText sends no key events, yet the title frame still moves from "Use filename" to "Change
    // to:", so the switch follows a change of text and not only typing.
    void pastingIntoTheTitleLeavesUseFilename() {
        Form2& form2 = next();
        form2.Option1->setChecked(true);
        form2.Text1->setText(QStringLiteral("Pasted"));
        QVERIFY(form2.Option3->isChecked());
        QVERIFY(!form2.Option1->isChecked());
    }

    // Pointer movement as the window system delivers it, over each hover target.
    void hoverShowsTheHandOverButtonsAndNeverReplacesTheHourglass() {
        Form2& form2 = next();
        // The move carries both the local point and its global position, as a real pointer event
        // does, and sendEvent delivers it synchronously.
        const auto moveOver = [](QWidget* widget) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        };
        const QList<QWidget*> defaultTargets = {&form2,       form2.Frame1, form2.Frame2,
                                                form2.Frame3, form2.Frame4, form2.Frame5,
                                                form2.Frame6, form2.Frame7, form2.Frame8};
        // Every default target is visited after each of the two buttons, so each target is shown
        // to restore the default pointer whichever button set the hand.
        for (QWidget* target : defaultTargets) {
            for (platform::PushButton* button : {form2.PushButton1, form2.PushButton2}) {
                moveOver(button);
                QCOMPARE(form2.mousePointer(), int(platform::vbCustom));
                moveOver(target);
                QCOMPARE(form2.mousePointer(), int(platform::vbDefault));
            }
        }

        // Once the busy pointer is set, no hover target, buttons included, may change it.
        form2.setMousePointer(platform::vbHourglass);
        for (QWidget* target :
             defaultTargets + QList<QWidget*>{form2.PushButton1, form2.PushButton2}) {
            moveOver(target);
            QCOMPARE(form2.mousePointer(), int(platform::vbHourglass));
        }
    }

    void loadTakesTheHandPointerFromBesideTheProgram() {
        // The cursor file is copied into the temporary program folder before the window loads, and
        // loading it must raise no message.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_RESOURCES "/HAND-M.CUR"),
                            programFolder_->filePath(QStringLiteral("HAND-M.CUR"))));
        Form2& form2 = next();
        QVERIFY(form2.mouseIcon().has_value());
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void loadWithoutTheHandPointerIsNoError() {
        // Without the file the window has no custom pointer and reports nothing.
        Form2& form2 = next();
        QVERIFY(!form2.mouseIcon().has_value());
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }

    void loadGivesTheFramesAndOptionsTheButtonFace() {
        Form2& form2 = next();
        // Only the first and last frame and option are sampled; each must fill its background with
        // the button colour, which is also the window's own background.
        const QColor face = form2.palette().color(QPalette::Button);
        QCOMPARE(form2.palette().color(QPalette::Window), face);
        for (QWidget* w :
             {static_cast<QWidget*>(form2.Frame1), static_cast<QWidget*>(form2.Frame8),
              static_cast<QWidget*>(form2.Option1), static_cast<QWidget*>(form2.Option17)}) {
            QVERIFY(w->autoFillBackground());
            QCOMPARE(w->palette().color(QPalette::Window), face);
        }
    }

    void closingTheWindowEndsTheProgram() {
        Form2& form2 = next();
        bool ended = false;
        try {
            // closeWindow signals the end of the program by throwing ProgramEnded, which is caught
            // here so the scripted platform's ended flag can be checked afterwards.
            closeWindow(form2);
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        QVERIFY(scripted_->program.ended);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
    }
};

QTEST_MAIN(PropertiesWindowTest)
#include "properties_window_test.moc"
