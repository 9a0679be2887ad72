#include "properties/form2.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/appearance.h"
#include "common/names.h"
#include "engine/run.h"
#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "properties/file_name.h"

namespace {

const QString kLoadLocation = QStringLiteral("in Pellworth2021/08/31.Form2.Form_Load ");
const QString kBackLocation = QStringLiteral("in Pellworth2021/08/31.Form2.PushButton2_Click ");
const QString kRunLocation = QStringLiteral("in Pellworth2021/08/31.Form2.PushButton1_Click ");

// The Title's "Use filename" and the two buttons, which follow the rows' controls in the
// tab order.
constexpr int kUseFileNameTab = 4;
constexpr int kBackTab = 25;
constexpr int kStartTab = 26;

platform::Frame* makeFrame(const QString& caption, QRect geometry, QWidget* parent) {
    auto* frame = new platform::Frame(caption, parent);
    frame->setGeometry(geometry);
    return frame;
}

// Options sit at the frame's left edge, one under the other.
QRadioButton* makeOption(const QString& caption, int top, QWidget* frame) {
    auto* option = new QRadioButton(caption, frame);
    option->setGeometry(platform::twipsRect(240, top, 1575, 255));
    return option;
}

QLineEdit* makeText(QWidget* frame, int height) {
    auto* text = new QLineEdit(frame);
    text->setGeometry(platform::twipsRect(1920, 240, 2295, height));
    return text;
}

}  // namespace

// The tall Comments frame keeps "Do not change" at its foot; its box stays a single line.
const std::array<Form2::PropertyRow, engine::kMainProperties.size()> Form2::kPropertyRows = {{
    {engine::Property::Title,
     {120, 600, 4440, 1095},
     480,
     345,
     &Form2::Frame1,
     &Form2::Text1,
     &Form2::Option3,
     &Form2::Option2,
     &Form2::Text1_Change,
     0,
     6,
     5},
    {engine::Property::Subject,
     {120, 1710, 4440, 855},
     480,
     345,
     &Form2::Frame2,
     &Form2::Text2,
     &Form2::Option4,
     &Form2::Option5,
     &Form2::Text2_Change,
     1,
     7,
     8},
    {engine::Property::Author,
     {120, 2595, 4440, 855},
     480,
     345,
     &Form2::Frame3,
     &Form2::Text3,
     &Form2::Option7,
     &Form2::Option6,
     &Form2::Text3_Change,
     2,
     10,
     9},
    {engine::Property::Manager,
     {120, 3465, 4440, 855},
     480,
     345,
     &Form2::Frame4,
     &Form2::Text4,
     &Form2::Option9,
     &Form2::Option8,
     &Form2::Text4_Change,
     3,
     12,
     11},
    {engine::Property::Company,
     {120, 4320, 4440, 855},
     480,
     345,
     &Form2::Frame5,
     &Form2::Text5,
     &Form2::Option11,
     &Form2::Option10,
     &Form2::Text5_Change,
     13,
     15,
     14},
    {engine::Property::Category,
     {4670, 600, 4455, 855},
     480,
     345,
     &Form2::Frame6,
     &Form2::Text6,
     &Form2::Option13,
     &Form2::Option12,
     &Form2::Text6_Change,
     16,
     18,
     17},
    {engine::Property::Keywords,
     {4670, 1440, 4455, 855},
     480,
     345,
     &Form2::Frame7,
     &Form2::Text7,
     &Form2::Option15,
     &Form2::Option14,
     &Form2::Text7_Change,
     19,
     21,
     20},
    {engine::Property::Comments,
     {4670, 2280, 4440, 2895},
     2520,
     2205,
     &Form2::Frame8,
     &Form2::Text8,
     &Form2::Option17,
     &Form2::Option16,
     &Form2::Text8_Change,
     22,
     24,
     23},
}};

Form2::Form2(QWidget& mainWindow, const platform::ListView& files)
    : platform::Window(9240, 6315), mainWindow_(mainWindow), files_(files) {
    PushButton2 =
        new platform::PushButton(tr("< Back"), platform::twipsRect(120, 120, 9000, 405), this);

    // The designed tab order of the controls that take focus; the frames and the bar, which
    // sit between them in the design, take none (and moving a frame would move its boxes).
    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const PropertyRow& row : kPropertyRows) {
        const QRect& r = row.frameTwips;
        platform::Frame* frame =
            makeFrame(PropertyCaption(row.property),
                      platform::twipsRect(r.x(), r.y(), r.width(), r.height()), this);
        this->*row.frame = frame;
        this->*row.changeTo = makeOption(tr("Change to:"), 240, frame);
        this->*row.doNotChange = makeOption(tr("Do not change"), row.doNotChangeTop, frame);
        (this->*row.doNotChange)->setChecked(true);
        if (row.property == engine::Property::Title) {
            Option1 = makeOption(tr("Use filename"), 720, frame);
            tabOrder.emplace_back(kUseFileNameTab, Option1);
        }
        this->*row.text = makeText(frame, row.textHeight);

        tabOrder.emplace_back(row.textTab, this->*row.text);
        tabOrder.emplace_back(row.changeToTab, this->*row.changeTo);
        tabOrder.emplace_back(row.doNotChangeTab, this->*row.doNotChange);
        connect(this->*row.text, &QLineEdit::textChanged, this, row.textChange);
        connect(frame, &platform::Frame::mouseMoved, this, &Form2::Frame_MouseMove);
    }

    PushButton1 = new platform::PushButton(tr("Start Changing"),
                                           platform::twipsRect(120, 5290, 9000, 405), this);

    ProgressBar1 = new platform::ProgressBar(this);
    ProgressBar1->setGeometry(platform::twipsRect(120, 5800, 9000, 405));
    ProgressBar1->setBarText(tr("Progress Bar"));

    tabOrder.emplace_back(kBackTab, PushButton2);
    tabOrder.emplace_back(kStartTab, PushButton1);
    std::ranges::sort(tabOrder, {}, &std::pair<int, QWidget*>::first);
    for (size_t i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i].second, tabOrder[i + 1].second);
    Text1->setFocus();

    connect(this, &platform::Window::mouseMoved, this, &Form2::Form_MouseMove);
    connect(PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    for (platform::PushButton* button : {PushButton1, PushButton2})
        connect(button, &platform::PushButton::mouseMoved, this, &Form2::PushButton_MouseMove);

    platform::centerOnScreen(this);
}

Form2::~Form2() = default;

void Form2::Form_Load() {
    const platform::ErrorTrap trap(kLoadLocation);
    trap.step(102, [&] { SetFaceColors(this); });
    trap.step(104, [&] { setWindowIcon(mainWindow_.windowIcon()); });
    LoadHandPointer(*this, trap, 106, 108);
    trap.step(110, [&] { setWindowTitle(DisplayName); });
    int label = 112;
    for (const PropertyRow& row : kPropertyRows) {
        trap.step(label, [&] { (this->*row.text)->clear(); });
        label += 2;
    }
}

// "Start Changing". Window events run once per file, before it is processed: the other
// controls stay usable, and `Busy` keeps a second run from starting meanwhile.
void Form2::PushButton1_Click() {
    const platform::ErrorTrap trap(kRunLocation);

    if (trap.test(100, [&] { return Busy; }))
        return;
    trap.step(102, [&] { Busy = true; });

    bool stop = false;
    trap.step(104, [&] { stop = PowerPoint1::StopForOpenPowerPoint(); });
    if (!stop) {
        if (trap.test(106, [&] { return ListedFileCount(files_) == 0; })) {
            trap.step(138, [] { platform::msgBox(tr("No files added.")); });
        } else {
            // Every file this run changes is recorded before it is replaced; a file that cannot
            // be recorded is left alone, reported at the writer's step, and ends the run.
            const std::shared_ptr<engine::Run> run = PowerPoint1::BeginRun();
            trap.step(108, [&] { setMousePointer(platform::vbHourglass); });
            int n = 0;
            trap.step(110, [&] { n = ListedFileCount(files_); });
            for (int i = 1; i <= n; ++i) {
                // The list may have shrunk meanwhile ("< Back", then "Clear List"): the first
                // position past its end is reported, and the run ends there as after its last
                // file, so one cause gives one report and no file is taken twice.
                bool listed = false;
                QString path;
                trap.step(112, [&] {
                    path = ListedFileAt(files_, i);
                    listed = true;
                });
                if (!listed)
                    break;
                trap.step(114, [&] {
                    const double share = static_cast<double>(i) / ListedFileCount(files_);
                    ProgressBar1->setValue(static_cast<int>(std::floor(share * 100)));
                });
                trap.step(116, [&] {
                    ProgressBar1->setBarText(tr("Processing: %1").arg(FileNameOfPath(path)));
                });
                trap.step(118, [] { platform::doEvents(); });
                // The choices are read for each file, so that edits during the run apply to
                // every file not yet begun.
                trap.step(120, [&] { PowerPoint1::ChangeProperties(CurrentChoices(), path); });
                if (run && run->stopped())
                    break;
            }
            trap.step(124, [&] { setMousePointer(platform::vbDefault); });
            trap.step(126, [&] { ProgressBar1->setValue(0); });
            trap.step(128, [&] { ProgressBar1->setBarText(tr("Progress Bar")); });
            trap.step(136, [] { platform::msgBox(tr("Done.")); });
        }
    }
    trap.step(140, [&] { Busy = false; });
}

void Form2::PushButton2_Click() {
    const platform::ErrorTrap trap(kBackLocation);
    trap.step(100, [&] { mainWindow_.show(); });
    trap.step(102, [&] { hide(); });
}

void Form2::selectChangeToWhenFilled(size_t row) {
    const PropertyRow& r = kPropertyRows[row];
    if (!(this->*r.text)->text().isEmpty())
        (this->*r.changeTo)->setChecked(true);
}

PowerPoint1::Choices Form2::CurrentChoices() const {
    PowerPoint1::Choices choices;
    for (const PropertyRow& row : kPropertyRows) {
        if ((this->*row.changeTo)->isChecked())
            choices.push_back({row.property, false, (this->*row.text)->text()});
        else if (row.property == engine::Property::Title && Option1->isChecked())
            choices.push_back({row.property, true, {}});
    }
    return choices;
}
