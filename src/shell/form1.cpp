#include "shell/form1.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <cmath>

#include "filelist/file_list.h"
#include "filelist/samples.h"
#include "platform/addresses.h"
#include "platform/error_trap.h"
#include "platform/filesystem.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"
#include "shell/appearance.h"
#include "shell/settings.h"

namespace {

const QString kLoadLocation = QStringLiteral("in Pellworth2021/08/31.Form1.Form_Load ");
const QString kHelpLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton3_Click ");

}  // namespace

Form1::Form1() : platform::Window(8040, 4800) {
    PushButton3 = new platform::PushButton(QStringLiteral("Help"),
                                           platform::twipsRect(120, 120, 7800, 405), this);
    ListView1 = new platform::ListView(this);
    ListView1->setGeometry(platform::twipsRect(120, 630, 7800, 2535));
    ListView1->setFont(platform::arialBold(9));
    ListView1->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                       "right and out of window to reveal full names."));
    PushButton1 = new platform::PushButton(QStringLiteral("Add PowerPoint File(s)"),
                                           platform::twipsRect(120, 3250, 3840, 405), this);
    PushButton4 = new platform::PushButton(QStringLiteral("Add All PowerPoint File(s) In Folder"),
                                           platform::twipsRect(4080, 3250, 3840, 405), this);
    PushButton8 = new platform::PushButton(QStringLiteral("Clear List"),
                                           platform::twipsRect(120, 3760, 3840, 405), this);
    PushButton9 = new platform::PushButton(QStringLiteral("Load Sample/Example Files"),
                                           platform::twipsRect(4080, 3760, 3840, 405), this);
    PushButton2 = new platform::PushButton(QStringLiteral("Next >"),
                                           platform::twipsRect(120, 4270, 7800, 405), this);

    // Tab order: the list first, then the buttons as numbered.
    QWidget* tabOrder[] = {ListView1,   PushButton1, PushButton4, PushButton2,
                           PushButton8, PushButton9, PushButton3};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    for (platform::PushButton* button :
         {PushButton1, PushButton2, PushButton3, PushButton4, PushButton8, PushButton9})
        connect(button, &platform::PushButton::mouseMoved, this, &Form1::PushButton_MouseMove);

    connect(ListView1, &platform::ListView::keyDown, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &platform::ListView::dblClick, this, &Form1::ListView1_DblClick);
    connect(ListView1, &platform::ListView::mouseDown, this, &Form1::ListView1_MouseDown);
    connect(ListView1, &platform::ListView::itemClick, this, &Form1::ListView1_ItemClick);
    connect(ListView1, &platform::ListView::mouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint position) {
                ListView1_MouseMove(buttons, position);
            });
    connect(ListView1, &platform::ListView::mouseUp, this, &Form1::ListView1_MouseUp);
    connect(ListView1, &platform::ListView::oleDragOver, this, &Form1::ListView1_OLEDragOver);
    connect(ListView1, &platform::ListView::oleDragDrop, this, &Form1::ListView1_OLEDragDrop);
}

Form1::~Form1() = default;

void Form1::Form_Load() {
    const platform::ErrorTrap trap(kLoadLocation);
    trap.step(100, [&] { ApplySkin(*this); });
    LoadHandPointer(*this, trap, 104, 106);
    trap.step(108, [&] { MaybeOpenHomePage(); });
    if (trap.test(108, [&] { return Settings::Read(QStringLiteral("Snapshot"), {}).isEmpty(); }))
        trap.step(108, [&] { Main::RecordSampleFiles(); });
    trap.step(126, [&] { setWindowTitle(DisplayName); });
    trap.step(126, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorvane.ico"))); });
    trap.step(126, [&] { SetApplicationTitle(); });
    trap.step(128, [&] {
        ListView1->setColumnCount(1);
        ListView1->setHeaderLabels({QStringLiteral("PowerPoint File(s)")});
    });
    trap.step(130, [&] { ListView1->header()->resizeSection(0, platform::twips(7000)); });
    trap.step(132, [&] { IsInstalled::CheckPowerPointInstalled(); });
}

void Form1::PushButton3_Click() {
    const platform::ErrorTrap trap(kHelpLocation);
    trap.step(100, [] {
        const QString joint = QStringLiteral("\r\r");
        platform::msgBox(
            QStringLiteral("This software will change the file properties such as Author, "
                           "Title, Subject, Keywords, etc. in PowerPoint files.") +
            joint +
            QStringLiteral("To see the properties in PowerPoint 2007 and greater, go to Office "
                           "Button > Prepare > Properties.") +
            joint +
            QStringLiteral("To see the properties in PowerPoint 2003 and lower, go to File > "
                           "Properties.") +
            joint + QStringLiteral("Questions? Please contact Team Kestrine at ") +
            Addresses::ContactPage);
    });
}

void Form1::PushButton_MouseMove() {
    showHoverPointer(platform::vbCustom);
}

void Form1::Form_MouseMove() {
    showHoverPointer(platform::vbDefault);
}

void Form1::mouseMoveEvent(QMouseEvent* event) {
    Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    platform::current().program->end();
}

QString ApplicationTitleOf(const QString& displayName) {
    QString title = displayName;
    do {
        const auto blank = title.lastIndexOf(u' ');
        if (blank < 0)
            break;  // nothing left to cut
        title = title.left(blank);
    } while (title.size() > 40);
    return title;
}

void SetApplicationTitle() {
    const QString title = ApplicationTitleOf(DisplayName);
    platform::current().applicationTitle = title;
    QGuiApplication::setApplicationDisplayName(title);
}

void MaybeOpenHomePage() {
    platform::Random& random = *platform::current().random;
    random.randomize();
    const int n = static_cast<int>(std::floor(random.rnd() * 100)) + 1;
    if (n == 7)
        platform::current().shell->openUrl(Addresses::HomePage);
}

bool FileExists(const QString& path) {
    return platform::fs::exists(path);
}

namespace IsInstalled {

void CheckPowerPointInstalled() {
    bool missing = true;
    try {
        missing = platform::current().automation.createObject(
                      QStringLiteral("PowerPoint.Application")) == nullptr;
    } catch (const platform::RuntimeError&) {
        // A failed creation counts as missing.
    }
    if (missing) {
        platform::msgBox(QStringLiteral(
            "PowerPoint is not installed on this computer. You need to have it installed to use "
            "this software without error."));
        platform::current().program->end();
    }
}

}  // namespace IsInstalled
