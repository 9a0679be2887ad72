// The batch run, the property writer and the guard, against an application that records
// every call and fails on demand.

#include <QtTest>
#include <set>

#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/runtime_errors.h"
#include "platform/scripted/scripted_platform.h"
#include "properties/file_name.h"
#include "properties/form2.h"
#include "shell/form1.h"
#include "show_properties_window.h"
#include "window_fixture.h"

using platform::scripted::ScriptedPlatform;
using namespace Qt::Literals::StringLiterals;

namespace {

// The automation class name. isPowerPointRunning unregisters it from the scripted platform to
// simulate having no server.
const QString kClass = QStringLiteral("PowerPoint.Application");
// Location text that the batch run's error trap puts into its reports, used to build the expected
// texts.
const QString kRunLocation = QStringLiteral("in Pellworth2021/08/31.Form2.PushButton1_Click ");
// The guard's question when the application is already running. Its breaks mix \r and \r\n, and
// the comparison is exact.
const QString kGuardQuestion = QStringLiteral(
    "PowerPoint may be open. It is recommended that you close PowerPoint first.\r"
    "Use Ctrl+Alt+Del > Task Manager > POWERPNT.EXE if necessary.\r\n\r\n"
    "Would you like to proceed anyway?");

// What the fake application was asked, and how it should answer.
struct Script {
    // Every fake call appends a short text here, so tests can compare the exact sequence or filter
    // it.
    QStringList calls;
    // The name the fake application reports. The running check must match it exactly.
    std::string name = "Microsoft PowerPoint";
    std::set<std::string> unopenable;  // paths whose Open fails
    bool failNameWith = false;         // the Name read throws a foreign exception
    bool throwForeign = false;         // Open throws something other than a run-time error
};

class FakeApplication;

// Holds at most one application. create makes it on the first call and then returns the same one,
// running returns it or null, and Quit clears it through quitted.
class FakeServer final : public engine::Server {
  public:
    explicit FakeServer(Script& script) : script_(script) {}
    std::shared_ptr<engine::Application> create() override;
    std::shared_ptr<engine::Application> running() override;
    std::shared_ptr<engine::Run> beginRun(const std::string&) override { return nullptr; }
    void quitted() { app_.reset(); }

  private:
    Script& script_;
    std::shared_ptr<FakeApplication> app_;
};

class FakeProperties final : public engine::DocumentProperties {
  public:
    explicit FakeProperties(Script& script) : script_(script) {}
    // The value is logged in brackets, so leading and trailing blanks stay visible.
    void setItem(const std::string& name, const std::string& value) override {
        script_.calls << QStringLiteral("Item(%1)=[%2]")
                             .arg(QString::fromStdString(name), QString::fromStdString(value));
    }

  private:
    Script& script_;
};

class FakePresentation final : public engine::Presentation {
  public:
    // open builds one with the full path and activePresentation with the bare file name. "Save
    // <name>" entries therefore show which route the save took.
    FakePresentation(Script& script, std::string name) : script_(script), name_(std::move(name)) {}
    std::string name() const override {
        script_.calls << QStringLiteral("Name");
        return name_;
    }
    std::shared_ptr<engine::DocumentProperties> builtInDocumentProperties() override {
        script_.calls << QStringLiteral("BuiltInDocumentProperties");
        return std::make_shared<FakeProperties>(script_);
    }
    void save() override {
        script_.calls << QStringLiteral("Save ") + QString::fromStdString(name_);
    }

  private:
    Script& script_;
    std::string name_;
};

// Shares the script with its server. opened remembers the last file opened, so ActivePresentation
// works after Open and throws 31030 before it.
class FakeApplication final : public engine::Application {
  public:
    FakeApplication(Script& script, FakeServer& server) : script_(script), server_(server) {}
    std::string name() const override {
        // Thrown as a standard exception rather than a run-time error, to show that the running
        // check treats any failure as not running.
        if (script_.failNameWith)
            throw std::runtime_error("the server went away");
        return script_.name;
    }
    void setVisible(int value) override {
        script_.calls << QStringLiteral("Visible=%1").arg(value);
    }
    void setDisplayAlerts(int value) override {
        script_.calls << QStringLiteral("DisplayAlerts=%1").arg(value);
    }
    std::shared_ptr<engine::Presentations> presentations() override;
    std::shared_ptr<engine::Presentation> activePresentation() override {
        script_.calls << QStringLiteral("ActivePresentation");
        if (active_.empty())
            throw engine::RuntimeError(31030, "no presentation is open");
        return std::make_shared<FakePresentation>(script_, active_);
    }
    void quit() override {
        script_.calls << QStringLiteral("Quit");
        // Quit clears the server's application, so running() then returns null.
        server_.quitted();
    }
    // For a path without '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // kept.
    void opened(const std::string& path) { active_ = path.substr(path.rfind('/') + 1); }

  private:
    Script& script_;
    FakeServer& server_;
    std::string active_;
};

class FakePresentations final : public engine::Presentations {
  public:
    FakePresentations(Script& script, FakeApplication& app) : script_(script), app_(app) {}
    int count() const override { return 0; }
    std::shared_ptr<engine::Presentation> open(const std::string& fileName, int readOnly,
                                               int untitled, int withWindow) override {
        script_.calls << QStringLiteral("Open(%1,%2,%3,%4)")
                             .arg(QString::fromStdString(fileName))
                             .arg(readOnly)
                             .arg(untitled)
                             .arg(withWindow);
        // throwForeign is checked before unopenable, so a foreign failure wins even for an
        // openable path.
        if (script_.throwForeign)
            throw std::length_error("basic_string::_M_create");
        if (script_.unopenable.count(fileName))
            throw engine::RuntimeError(53, "Presentations.Open : cannot open " + fileName);
        app_.opened(fileName);
        return std::make_shared<FakePresentation>(script_, fileName);
    }

  private:
    Script& script_;
    FakeApplication& app_;
};

// Defined here because it needs FakePresentations as a complete type.
std::shared_ptr<engine::Presentations> FakeApplication::presentations() {
    script_.calls << QStringLiteral("Presentations");
    return std::make_shared<FakePresentations>(script_, *this);
}

std::shared_ptr<engine::Application> FakeServer::create() {
    script_.calls << QStringLiteral("CreateObject");
    if (!app_)
        app_ = std::make_shared<FakeApplication>(script_, *this);
    return app_;
}

// Logs the attach attempt, so tests see whether the running check ran.
std::shared_ptr<engine::Application> FakeServer::running() {
    script_.calls << QStringLiteral("GetObject");
    return app_;
}

// What the bar showed while a file's events were let through.
struct BarState {
    int value;
    QString text;
    int pointer;
    // Defaulted equality lets QCOMPARE compare whole lists of snapshots.
    bool operator==(const BarState&) const = default;
};

// QTest uses this overload to print a BarState when a comparison fails.
char* toString(const BarState& s) {
    return QTest::toString(QStringLiteral("(%1, %2, %3)").arg(s.value).arg(s.text).arg(s.pointer));
}

}  // namespace

class BatchRunTest : public QObject {
    Q_OBJECT

  private:
    Script script_;
    std::shared_ptr<FakeServer> server_;
    std::unique_ptr<WindowFixture> fixture_;
    // Points into fixture_, so it is valid only between init and cleanup.
    ScriptedPlatform* scripted_ = nullptr;
    std::unique_ptr<Form1> form1_;
    // Set by next. The default DoEvents hook dereferences it, so next must run before any click.
    Form2* form2_ = nullptr;
    QList<BarState> bar_;

    // Lists the files and goes on to the properties window.
    Form2& next(const QStringList& paths) {
        form2_ = &ShowPropertiesWindow(*form1_, paths);
        return *form2_;
    }

    QStringList texts() const { return scripted_->messageBoxes.texts(); }

    // Builds an expected report exactly as the trap would, so tests need not repeat its format.
    static QString report(const QString& description, int line) {
        return platform::ErrorTrap::reportText(description, kRunLocation, line);
    }

    // Keeps only property writes and drops the create, open and save traffic around them.
    QStringList writes() const { return script_.calls.filter(QStringLiteral("Item(")); }

  private Q_SLOTS:
    void init() {
        // Every test starts with a fresh script, server, fixture and first form. The server is
        // made first because the fixture takes it.
        script_ = Script{};
        bar_.clear();
        server_ = std::make_shared<FakeServer>(script_);
        fixture_ = std::make_unique<WindowFixture>(server_);
        scripted_ = &fixture_->scripted;
        form1_ = std::make_unique<Form1>();
        // The default hook snapshots the bar on each event pump. Tests that replace the hook
        // record no snapshots.
        scripted_->events.onDoEvents = [this](int) {
            bar_ << BarState{form2_->ProgressBar1->value(), form2_->ProgressBar1->barText(),
                             form2_->mousePointer()};
        };
    }

    void cleanup() {
        // Tears down in the reverse order of init.
        form2_ = nullptr;
        form1_.reset();
        fixture_.reset();
        server_.reset();
    }

    void fileNameOfPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << u"/talks/2021/Q3 review.pptx"_s << u"Q3 review.pptx"_s;
        QTest::newRow("no separator") << u"deck.pptx"_s << u"deck.pptx"_s;
        QTest::newRow("backslash is a name character") << u"/a/b\\c.ppt"_s << u"b\\c.ppt"_s;
        // A trailing separator gives an empty name, not the folder's name.
        QTest::newRow("trailing separator") << u"/talks/"_s << u""_s;
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void fileNameOfPath() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileNameOfPath(path), name);
    }

    // The whole protocol for one file, as the application sees it.
    void writerDrivesTheApplicationStepByStep_data() {
        // setup picks how the properties window is filled. 0 leaves it as opened, 1 ticks Option1
        // and Option7, and 2 types a value into each of the eight boxes.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("middle");
        QTest::newRow("nothing to change") << 0 << QStringList{};
        QTest::newRow("use filename, author empty")
            << 1 << QStringList{u"ActivePresentation"_s,         u"Name"_s,
                                u"ActivePresentation"_s,         u"BuiltInDocumentProperties"_s,
                                u"Item(Title)=[q3 deck.pptx]"_s, u"ActivePresentation"_s,
                                u"BuiltInDocumentProperties"_s,  u"Item(Author)=[]"_s};
        // Every write goes through a fresh ActivePresentation and BuiltInDocumentProperties, and
        // the values keep their blanks.
        QTest::newRow("all eight, spaces kept")
            << 2 << QStringList{u"ActivePresentation"_s,        u"BuiltInDocumentProperties"_s,
                                u"Item(Title)=[ T ]"_s,         u"ActivePresentation"_s,
                                u"BuiltInDocumentProperties"_s, u"Item(Subject)=[S]"_s,
                                u"ActivePresentation"_s,        u"BuiltInDocumentProperties"_s,
                                u"Item(Author)=[A]"_s,          u"ActivePresentation"_s,
                                u"BuiltInDocumentProperties"_s, u"Item(Manager)=[M]"_s,
                                u"ActivePresentation"_s,        u"BuiltInDocumentProperties"_s,
                                u"Item(Company)=[Co]"_s,        u"ActivePresentation"_s,
                                u"BuiltInDocumentProperties"_s, u"Item(Category)=[Ca]"_s,
                                u"ActivePresentation"_s,        u"BuiltInDocumentProperties"_s,
                                u"Item(Keywords)=[K]"_s,        u"ActivePresentation"_s,
                                u"BuiltInDocumentProperties"_s, u"Item(Comments)=[Cö]"_s};
    }

    void writerDrivesTheApplicationStepByStep() {
        QFETCH(int, setup);
        QFETCH(QStringList, middle);
        const QString path = QStringLiteral("/talks/q3 deck.pptx");
        Form2& form2 = next({path});
        if (setup == 1) {
            form2.Option1->setChecked(true);
            form2.Option7->setChecked(true);
        } else if (setup == 2) {
            const QStringList values = {QStringLiteral(" T "), QStringLiteral("S"),
                                        QStringLiteral("A"),   QStringLiteral("M"),
                                        QStringLiteral("Co"),  QStringLiteral("Ca"),
                                        QStringLiteral("K"),   QStringLiteral("Cö")};
            QLineEdit* boxes[] = {form2.Text1, form2.Text2, form2.Text3, form2.Text4,
                                  form2.Text5, form2.Text6, form2.Text7, form2.Text8};
            for (int i = 0; i < 8; ++i)
                boxes[i]->setText(values[i]);
        }

        // Runs the writer for one file directly, without the button, so there is no progress bar,
        // no events and no messages.
        PowerPoint1::ChangeProperties(form2.CurrentChoices(), path);
        // The sequence around the middle: create, check for a running application, make it
        // visible, open with the flags 0, 0 and -1, then fetch the active presentation to save,
        // turn alerts off and quit.
        const QStringList expected =
            QStringList{u"CreateObject"_s, u"GetObject"_s, u"Visible=-1"_s, u"Presentations"_s,
                        u"Open(/talks/q3 deck.pptx,0,0,-1)"_s} +
            middle +
            QStringList{u"ActivePresentation"_s, u"Save q3 deck.pptx"_s, u"DisplayAlerts=0"_s,
                        u"Quit"_s};
        QCOMPARE(script_.calls, expected);
        // Quit cleared the fake server, so nothing is left running.
        QVERIFY(!server_->running());
    }

    void runShowsProgressThenDone() {
        // c.pptx has no folder, and the bar still shows just its name.
        next({QStringLiteral("/d/a.pptx"), QStringLiteral("/d/b.pptx"), QStringLiteral("c.pptx")});
        form2_->PushButton1_Click();
        // Three files give 1/3 × 100 = 33.3 rounded down to 33, then 66, then 100. The pointer
        // reads 11 during each file.
        const QList<BarState> expected = {{33, QStringLiteral("Processing: a.pptx"), 11},
                                          {66, QStringLiteral("Processing: b.pptx"), 11},
                                          {100, QStringLiteral("Processing: c.pptx"), 11}};
        QCOMPARE(bar_, expected);
        QCOMPARE(script_.calls.filter(QStringLiteral("Save")),
                 (QStringList{u"Save a.pptx"_s, u"Save b.pptx"_s, u"Save c.pptx"_s}));
        QCOMPARE(texts(), QStringList{QStringLiteral("Done.")});
        const platform::Message& done = scripted_->messageBoxes.shown.front();
        QCOMPARE(done.title, QStringLiteral("Quorvane"));
        QCOMPARE(done.icon, platform::Icon::None);
        QCOMPARE(done.buttons, platform::Buttons::Ok);
        // After the run, the bar value, its text and the pointer are reset and Busy is cleared.
        QCOMPARE(form2_->ProgressBar1->value(), 0);
        QCOMPARE(form2_->ProgressBar1->barText(), QStringLiteral("Progress Bar"));
        QCOMPARE(form2_->mousePointer(), 0);
        QVERIFY(!form2_->Busy);
    }

    // Whole numbers of a double-precision share: i/c*100 rounded down.
    void progressIsRoundedDownInDoublePrecision() {
        QStringList paths;
        for (int i = 1; i <= 100; ++i)
            paths << QStringLiteral("/d/%1.pptx").arg(i);
        next(paths);
        form2_->PushButton1_Click();
        QCOMPARE(bar_.size(), 100);
        // 29/100 × 100 in double precision is slightly below 29, so rounding down gives 28. The
        // 57th file likewise gives 56.
        QCOMPARE(bar_[28].value, 28);  // the 29th file
        QCOMPARE(bar_[56].value, 56);  // the 57th
        QCOMPARE(bar_[0].value, 1);
        QCOMPARE(bar_[99].value, 100);
        // The values never decrease from one file to the next.
        for (int i = 1; i < 100; ++i)
            QVERIFY(bar_[i].value >= bar_[i - 1].value);
    }

    void emptyListSaysNoFilesAddedAndFreesTheButton() {
        next({QStringLiteral("/d/a.pptx")});
        // Clearing the first form's list after the properties window opened leaves the run with
        // nothing to do.
        form1_->ListView1->clear();
        form2_->PushButton1_Click();
        QCOMPARE(texts(), QStringList{QStringLiteral("No files added.")});
        QVERIFY(bar_.isEmpty());
        QVERIFY(!form2_->Busy);
        QCOMPARE(form2_->mousePointer(), 0);
        // A second click works again, proving that Busy was released after the early return.
        form2_->PushButton1_Click();
        QCOMPARE(texts().size(), 2);
    }

    // A failing file is reported at line 120 with the application's description; the rest
    // go on, and the application stays up with nothing saved for that file.
    void failingFileIsReportedAndTheRunGoesOn_data() {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("description");
        QTest::newRow("run-time error")
            << false << QStringLiteral("Presentations.Open : cannot open /d/bad.pptx");
        QTest::newRow("foreign exception") << true << QStringLiteral("basic_string::_M_create");
    }

    void failingFileIsReportedAndTheRunGoesOn() {
        QFETCH(bool, foreign);
        QFETCH(QString, description);
        next({QStringLiteral("/d/a.pptx"), QStringLiteral("/d/bad.pptx"),
              QStringLiteral("/d/c.pptx")});
        form2_->Text3->setText(QStringLiteral("Ada"));
        script_.unopenable = {"/d/bad.pptx"};
        // Replaces the default hook. Only on the second file's events does it arm throwForeign, so
        // in the foreign row the bad file throws a standard exception and later files open
        // normally.
        scripted_->events.onDoEvents = [&](int call) {
            script_.throwForeign = foreign && call == 2;
        };
        form2_->PushButton1_Click();
        // A standard exception is reported with its own text in the same form as a run-time error.
        QCOMPARE(texts(), (QStringList{report(description, 120), QStringLiteral("Done.")}));
        QCOMPARE(scripted_->messageBoxes.shown.front().title, QStringLiteral("Application Error"));
        QCOMPARE(scripted_->messageBoxes.shown.front().icon, platform::Icon::Exclamation);
        QCOMPARE(script_.calls.filter(QStringLiteral("Save")),
                 (QStringList{u"Save a.pptx"_s, u"Save c.pptx"_s}));
        // Quit runs twice, after a.pptx and after c.pptx. The failed file left the application
        // open, and c.pptx reused it.
        QCOMPARE(script_.calls.count(QStringLiteral("Quit")), 2);
        QVERIFY(!form2_->Busy);
    }

    // The failed file left the application running: the next run asks first.
    void guardAfterAFailure_data() {
        QTest::addColumn<bool>("proceed");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void guardAfterAFailure() {
        QFETCH(bool, proceed);
        next({QStringLiteral("/d/bad.pptx")});
        script_.unopenable = {"/d/bad.pptx"};
        // The failed open leaves the application up, so the next click finds it running and asks
        // first.
        form2_->PushButton1_Click();
        QVERIFY(server_->running());
        QVERIFY(PowerPoint1::IsPowerPointRunning());

        script_.unopenable.clear();
        scripted_->messageBoxes.shown.clear();
        script_.calls.clear();
        bar_.clear();
        // The scripted reply to the guard's YesNo question.
        scripted_->messageBoxes.answers = {proceed ? platform::Answer::Yes : platform::Answer::No};
        form2_->PushButton1_Click();

        const platform::Message& question = scripted_->messageBoxes.shown.front();
        QCOMPARE(question.text, kGuardQuestion);
        QCOMPARE(question.buttons, platform::Buttons::YesNo);
        QCOMPARE(question.defaultButton, platform::Answer::Yes);
        QCOMPARE(question.icon, platform::Icon::None);
        QCOMPARE(question.title, QStringLiteral("Quorvane"));
        if (proceed) {
            QCOMPARE(texts(), (QStringList{kGuardQuestion, QStringLiteral("Done.")}));
            QCOMPARE(script_.calls.filter(QStringLiteral("Save")),
                     QStringList{QStringLiteral("Save bad.pptx")});
        } else {
            QCOMPARE(texts(), QStringList{kGuardQuestion});
            // On No, the run stops after the running check alone: no create or open, and the bar
            // is untouched.
            QCOMPARE(script_.calls, QStringList{QStringLiteral("GetObject")});
            QVERIFY(bar_.isEmpty());
            QCOMPARE(form2_->ProgressBar1->barText(), QStringLiteral("Progress Bar"));
            QCOMPARE(form2_->mousePointer(), 0);
        }
        QVERIFY(!form2_->Busy);
    }

    void isPowerPointRunning_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nameFails");
        QTest::addColumn<bool>("running");
        const QString office = QStringLiteral("Microsoft PowerPoint");
        QTest::newRow("no server") << false << false << office << false << false;
        QTest::newRow("not started") << true << false << office << false << false;
        QTest::newRow("running") << true << true << office << false << true;
        QTest::newRow("other case") << true << true << u"Microsoft Powerpoint"_s << false << false;
        QTest::newRow("longer name")
            << true << true << u"Microsoft PowerPoint "_s << false << false;
        QTest::newRow("name fails") << true << true << office << true << false;
    }

    void isPowerPointRunning() {
        QFETCH(bool, registered);
        QFETCH(bool, started);
        QFETCH(QString, name);
        QFETCH(bool, nameFails);
        QFETCH(bool, running);
        if (!registered)
            scripted_->platform.automation.unregisterServer(kClass);
        // Holding the created application keeps running() returning it.
        std::shared_ptr<engine::Application> keep = started ? server_->create() : nullptr;
        script_.name = name.toStdString();
        script_.failNameWith = nameFails;
        // Only an exact, case-sensitive name match counts. A failing name read counts as not
        // running and shows no message.
        QCOMPARE(PowerPoint1::IsPowerPointRunning(), running);
        QVERIFY(scripted_->messageBoxes.shown.isEmpty());
        // The check must not quit an application it finds.
        QVERIFY(!script_.calls.contains(QStringLiteral("Quit")));
    }

    // A guard that cannot ask is reported at line 104, and the run goes on as after a Yes.
    void guardFailureIsReportedAndTheRunGoesOn() {
        next({QStringLiteral("/d/a.pptx")});
        std::shared_ptr<engine::Application> keep = server_->create();
        // Raises only from the YesNo box, so the guard fails while the later Done box shows
        // normally.
        scripted_->messageBoxes.onShow = [](const platform::Message& m) {
            if (m.buttons == platform::Buttons::YesNo)
                platform::raise(platform::Error::InvalidProcedureCall);
        };
        form2_->PushButton1_Click();
        QCOMPARE(texts(),
                 (QStringList{kGuardQuestion,
                              report(QStringLiteral("Invalid procedure call or argument"), 104),
                              QStringLiteral("Done.")}));
        QVERIFY(script_.calls.contains(QStringLiteral("Save a.pptx")));
    }

    // Events run before each file: a second click is ignored, and a choice changed then
    // applies to every file not yet begun.
    void eventsDuringTheRun() {
        next({QStringLiteral("/d/a.pptx"), QStringLiteral("/d/b.pptx"),
              QStringLiteral("/d/c.pptx")});
        form2_->Text3->setText(QStringLiteral("First"));
        // Each pump clicks again while Busy, and the click must be ignored. On the second file's
        // pump, the author text and Option1 change for every file not yet begun.
        scripted_->events.onDoEvents = [this](int call) {
            QVERIFY(form2_->Busy);
            form2_->PushButton1_Click();
            if (call == 2) {
                form2_->Text3->setText(QStringLiteral("Second"));
                form2_->Option1->setChecked(true);
            }
        };
        form2_->PushButton1_Click();
        // The nested clicks started no runs: there is one pump per file of the single run.
        QCOMPARE(scripted_->events.calls, 3);
        QCOMPARE(texts(), QStringList{QStringLiteral("Done.")});
        // a gets First. b and c get Second and also a title from their file names.
        QCOMPARE(writes(), (QStringList{u"Item(Author)=[First]"_s, u"Item(Title)=[b.pptx]"_s,
                                        u"Item(Author)=[Second]"_s, u"Item(Title)=[c.pptx]"_s,
                                        u"Item(Author)=[Second]"_s}));
        QVERIFY(!form2_->Busy);
    }

    // "< Back" during a run, then "Clear List": the run ends at the first position that is
    // gone, with one report, and finishes as after its last file.
    void listClearedDuringTheRun_data() {
        QTest::addColumn<int>("clearedAt");  // the file whose events clear the list
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("during the first file") << 1 << QStringList{u"Open(/d/a.pptx,0,0,-1)"_s};
        QTest::newRow("during the third file")
            << 3
            << QStringList{u"Open(/d/a.pptx,0,0,-1)"_s, u"Open(/d/b.pptx,0,0,-1)"_s,
                           u"Open(/d/c.pptx,0,0,-1)"_s};
    }
    void listClearedDuringTheRun() {
        QFETCH(int, clearedAt);
        QFETCH(QStringList, opened);
        QStringList paths;
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            paths << u"/d/"_s + QLatin1String(name) + u".pptx"_s;
        next(paths);
        // PushButton2_Click goes back to the first form and PushButton8_Click clears its list,
        // both while the run is still inside that file's events.
        scripted_->events.onDoEvents = [&](int call) {
            if (call == clearedAt) {
                form2_->PushButton2_Click();
                form1_->PushButton8_Click();
            }
        };
        form2_->PushButton1_Click();
        // The file in progress still finishes. The next position is gone, which gives one report
        // at step 112, and then the run ends as after its last file.
        QCOMPARE(texts(), (QStringList{report(QStringLiteral("Subscript out of range"), 112),
                                       QStringLiteral("Done.")}));
        QCOMPARE(script_.calls.filter(QStringLiteral("Open(")), opened);
        // Each opened file was saved, including the one whose events cleared the list.
        QCOMPARE(script_.calls.filter(QStringLiteral("Save ")).size(), opened.size());
        QCOMPARE(form2_->ProgressBar1->value(), 0);
        QCOMPARE(form2_->ProgressBar1->barText(), QStringLiteral("Progress Bar"));
        QCOMPARE(form2_->mousePointer(), int(platform::vbDefault));
        QVERIFY(!form2_->Busy);
    }
};

QTEST_MAIN(BatchRunTest)
#include "batch_run_test.moc"
