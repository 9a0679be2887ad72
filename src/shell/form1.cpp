/*
 * Builds and runs the main window, where the list of files to change is gathered. The constructor
 * lays out the list and six buttons in twips and connects their signals to the handlers; Form_Load
 * then applies the skin, pointer and titles, and checks that the presentation application can be
 * created. Files reach the list through the open-file dialog, a folder scan, dropped items, the
 * sample files and later starts of the program. "Next >" hands the same list to the properties
 * window. Each handler runs its steps under an ErrorTrap named by its location string, with
 * numbered labels for its reports.
 */
#include "shell/form1.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <cmath>

#include "common/appearance.h"
#include "common/names.h"
#include "common/settings.h"
#include "filelist/current_properties.h"
#include "filelist/drop.h"
#include "filelist/file_list.h"
#include "filelist/file_tips.h"
#include "filelist/reorder.h"
#include "filelist/samples.h"
#include "folderscan/add_folder.h"
#include "platform/addresses.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"
#include "properties/form2.h"

namespace {

// Each string opens the ErrorTrap of one handler and names that handler in its reports.
const QString kLoadLocation = QStringLiteral("in Pellworth2021/08/31.Form1.Form_Load ");
const QString kHelpLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton3_Click ");
const QString kAddLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton1_Click ");
const QString kNextLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton2_Click ");
const QString kAddAllLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton4_Click ");
const QString kClearLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton8_Click ");
const QString kSamplesLocation = QStringLiteral("in Pellworth2021/08/31.Form1.PushButton9_Click ");

// An extension typed as it is written after a name (".pptx") means the same as without its
// dot; taken as typed, it would find nothing and be offered again next time.
QString withoutLeadingDot(const QString& extension) {
    // ".pptx" becomes "pptx"; a lone "." has size 1 and is kept as typed, so the result is never
    // emptied here.
    return extension.size() > 1 && extension.front() == u'.' ? extension.mid(1) : extension;
}

// What the first filter of the open-file dialog shows: every presentation.
const QString kPresentationPatterns = QStringLiteral("*.p*;*.odp;*.otp;*.fodp");

// OFN_READONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES
constexpr quint32 kOpenDialogFlags = 0x00280201;

}  // namespace

// Places and sizes are in twips through twipsRect, with 120-twip margins: 120 + 7800 + 120 = 8040,
// the window's width.
Form1::Form1()
    : platform::Window(8040, 4800), FileProperties(std::make_shared<CurrentProperties>()) {
    PushButton3 =
        new platform::PushButton(tr("Help"), platform::twipsRect(120, 120, 7800, 405), this);
    ListView1 = new platform::ListView(this);
    ListView1->setGeometry(platform::twipsRect(120, 630, 7800, 2535));
    ListView1->setFont(platform::arialBold(9));
    ListView1->setToolTip(
        tr("Drag and drop files here. Double-click item to remove it. Move | line to right and "
           "out of window to reveal full names."));
    PushButton1 = new platform::PushButton(tr("Add PowerPoint File(s)"),
                                           platform::twipsRect(120, 3250, 3840, 405), this);
    PushButton4 = new platform::PushButton(tr("Add All PowerPoint File(s) In Folder"),
                                           platform::twipsRect(4080, 3250, 3840, 405), this);
    PushButton8 =
        new platform::PushButton(tr("Clear List"), platform::twipsRect(120, 3760, 3840, 405), this);
    PushButton9 = new platform::PushButton(tr("Load Sample/Example Files"),
                                           platform::twipsRect(4080, 3760, 3840, 405), this);
    PushButton2 =
        new platform::PushButton(tr("Next >"), platform::twipsRect(120, 4270, 7800, 405), this);

    // Tab order: the list first, then the buttons as numbered.
    QWidget* tabOrder[] = {ListView1,   PushButton1, PushButton4, PushButton2,
                           PushButton8, PushButton9, PushButton3};
    // i stops one short of the end, so the seven controls give six pairs, from the list to
    // PushButton1 through to PushButton9 then PushButton3.
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    // All six buttons share one hover handler, which shows the custom pointer.
    for (platform::PushButton* button :
         {PushButton1, PushButton2, PushButton3, PushButton4, PushButton8, PushButton9})
        connect(button, &platform::PushButton::mouseMoved, this, &Form1::PushButton_MouseMove);

    connect(this, &platform::Window::mouseMoved, this, &Form1::Form_MouseMove);

    connect(ListView1, &platform::ListView::keyDown, this, &Form1::ListView1_KeyDown);
    connect(ListView1, &platform::ListView::dblClick, this, &Form1::ListView1_DblClick);
    connect(ListView1, &platform::ListView::mouseDown, this, &Form1::ListView1_MouseDown);
    connect(ListView1, &platform::ListView::itemClick, this, &Form1::ListView1_ItemClick);
    // The list's mouse-move also carries modifiers, which the handler does not take, so a lambda
    // drops them.
    connect(ListView1, &platform::ListView::mouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint position) {
                ListView1_MouseMove(buttons, position);
            });
    connect(ListView1, &platform::ListView::mouseUp, this, &Form1::ListView1_MouseUp);
    connect(ListView1, &platform::ListView::oleDragOver, this, &Form1::ListView1_OLEDragOver);
    connect(ListView1, &platform::ListView::oleDragDrop, this, &Form1::ListView1_OLEDragDrop);
    connect(ListView1, &platform::ListView::itemTip, this, &Form1::ListView1_ItemTip);
}

Form1::~Form1() = default;

void Form2Deleter::operator()(Form2* form) const {
    delete form;
}

void Form1::Form_Load() {
    const platform::ErrorTrap trap(kLoadLocation);
    trap.step(100, [&] { ApplySkin(*this); });
    LoadHandPointer(*this, trap, 104, 106);
    trap.step(108, [&] { MaybeOpenHomePage(); });
    // The sample files are recorded only while the Snapshot setting is empty.
    if (trap.test(108, [&] { return Settings::Read(Settings::Snapshot, {}).isEmpty(); }))
        trap.step(108, [&] { Main::RecordSampleFiles(); });
    trap.step(126, [&] { setWindowTitle(DisplayName); });
    trap.step(126, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorvane.ico"))); });
    trap.step(126, [&] { SetApplicationTitle(); });
    trap.step(128, [&] {
        ListView1->setColumnCount(1);
        ListView1->setHeaderLabels({tr("PowerPoint File(s)")});
    });
    // 7000 of the list's 7800 twips go to its one column.
    trap.step(130, [&] { ListView1->header()->resizeSection(0, platform::twips(7000)); });
    // Coming last, this runs after the window has its title and column; a missing application ends
    // the program.
    trap.step(132, [&] { IsInstalled::CheckPowerPointInstalled(); });
}

void Form1::PushButton3_Click() {
    const platform::ErrorTrap trap(kHelpLocation);
    trap.step(100, [] {
        const QString joint = QStringLiteral("\r\r");
        platform::msgBox(
            tr("This software will change the file properties such as Author, "
               "Title, Subject, Keywords, etc. in PowerPoint files.") +
            joint +
            tr("To see the properties in PowerPoint 2007 and greater, go to Office "
               "Button > Prepare > Properties.") +
            joint +
            tr("To see the properties in PowerPoint 2003 and lower, go to File > "
               "Properties.") +
            joint +
            tr("Questions? Please contact Team Kestrine at %1").arg(Addresses::ContactPage));
    });
}

// "Add PowerPoint File(s)": the files picked in the open-file dialog, in the order returned.
void Form1::PushButton1_Click() {
    const platform::ErrorTrap trap(kAddLocation);
    platform::OpenFileRequest request;
    QString selection;
    QStringList parts;
    trap.step(104, [&] { request.fileName.clear(); });
    trap.step(106, [&] { request.flags = kOpenDialogFlags; });
    trap.step(
        108, [&] { request.dialogTitle = tr("Add File(s) - Hold Ctrl to select multiple files"); });
    // The filter is label and pattern pairs joined by '|' and ending in '|': the presentations
    // first, then all files.
    trap.step(110, [&] {
        request.filter = tr("PowerPoint Files (%1)").arg(kPresentationPatterns) + u'|' +
                         kPresentationPatterns + u'|' + tr("All Files (%1)").arg(u"*.*") +
                         QStringLiteral("|*.*|");
    });
    // Only a BufferTooSmall failure gets its own message here; any other RuntimeError is reported,
    // and selection, never assigned, stays empty, so the call ends at the next test.
    try {
        selection = platform::current().fileDialog->showOpen(this, request);
    } catch (const platform::RuntimeError& e) {
        if (e.code() == platform::Error::BufferTooSmall) {
            platform::msgBox(
                tr("You've selected too many files to add.\r\r"
                   "Please try adding via the \"Add All\" button."));
            return;
        }
        trap.report(112, platform::descriptionOf(e));
    }
    if (selection.isEmpty())  // cancelled
        return;
    // One picked file comes back as a single full path; several come back as the folder followed
    // by each name, split on NUL.
    trap.step(116, [&] { parts = selection.split(QChar(0)); });
    // Example: "D:/talks", "a.pptx", "b.pptx" gives n = 2 and adds D:/talks/a.pptx and
    // D:/talks/b.pptx, each normalized first.
    const qsizetype n = parts.size() - 1;
    if (n == 0) {
        trap.step(122, [&] { AddFileToList(*ListView1, parts.front()); });
        return;
    }
    for (qsizetype i = 1; i <= n; ++i) {
        QString path;
        trap.step(136, [&] { path = parts.front() + u'/' + parts[i]; });
        trap.step(138, [&] { path = NormalizeListPath(path); });
        trap.step(140, [&] { AddFileToList(*ListView1, path); });
    }
}

// "Next >": on to the properties window, which is made once and afterwards only shown and
// hidden, so its choices last until the program ends.
void Form1::PushButton2_Click() {
    const platform::ErrorTrap trap(kNextLocation);
    if (trap.test(100, [&] { return ListedFileCount(*ListView1) > 0; })) {
        trap.step(102, [&] {
            if (!PropertiesWindow) {
                // PropertiesWindow owns it and deletes it through Form2Deleter; it keeps
                // references to this window and to ListView1.
                PropertiesWindow.reset(new Form2(*this, *ListView1));
                PropertiesWindow->Form_Load();
            }
            PropertiesWindow->show();
        });
        trap.step(104, [&] { hide(); });
    } else {
        trap.step(106, [] { platform::msgBox(tr("No files added.")); });
    }
}

// "Add All PowerPoint File(s) In Folder": every file of one extension in a chosen folder and
// the folders beneath it.
void Form1::PushButton4_Click() {
    const platform::ErrorTrap trap(kAddAllLocation);
    platform::Platform& p = platform::current();
    QString extension;
    QString folder;
    QStringList folders;

    trap.step(100, [&] {
        // The extension typed last time is offered again, "ppt" when none is stored.
        extension = p.inputBox->ask(
            this,
            tr("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc "
               "for all doc files, etc.)"),
            p.applicationTitle, Settings::Read(Settings::Extension, QStringLiteral("ppt")));
        extension = withoutLeadingDot(extension);
    });
    // Remembered at once, even if the folder dialog is then cancelled.
    if (!extension.isEmpty())
        trap.step(100, [&] { Settings::Write(Settings::Extension, extension); });
    if (extension.isEmpty())
        return;
    trap.step(104, [&] {
        folder = AddFolder::BrowseForFolder(this, tr("Please select folder:"),
                                            Settings::Read(Settings::LastFolder, {}));
    });
    if (folder.isEmpty())
        return;
    trap.step(334, [&] { Settings::Write(Settings::LastFolder, folder); });
    // The hourglass stays through the folder search and is put back at step 136.
    trap.step(112, [&] { setMousePointer(platform::vbHourglass); });
    // The chosen folder, with a trailing '/', starts the list that GetSubDirectories2016 extends.
    trap.step(114, [&] { folders = QStringList{folder + u'/'}; });
    // The search pattern below is "*." plus the extension: "ppt" gives "*.ppt", and "*" gives
    // "*.*".
    trap.step(116, [&] { AddFolder::GetSubDirectories2016(folders, true); });
    // A failure report shows the list, so the files found before it are in the list by then.
    AddFolder::FindFilesInFolders(
        folders, QStringLiteral("*.") + extension, trap,
        [&](const QStringList& paths) { AddFoundFilesToList(*ListView1, paths); });
    trap.step(136, [&] { setMousePointer(platform::vbDefault); });
}

void Form1::PushButton8_Click() {
    const platform::ErrorTrap trap(kClearLocation);
    trap.step(100, [&] { ClearFileList(*ListView1, *this); });
}

void Form1::PushButton9_Click() {
    const platform::ErrorTrap trap(kSamplesLocation);
    trap.step(100, [&] { Main::AddSampleFiles(*ListView1); });
}

// Delete removes the selected file, as a double-click does; other keys do nothing.
void Form1::ListView1_KeyDown(int key) {
    if (key == Qt::Key_Delete)
        RemoveSelectedFile(*ListView1, *this);
}

void Form1::ListView1_DblClick() {
    RemoveSelectedFile(*ListView1, *this);
}

// ListMouseDown gates the reordering in ListView1_MouseMove, and DragScrolling starts again from 0
// for each press.
void Form1::ListView1_MouseDown() {
    ListMouseDown = true;
    DragScrolling = 0;
}

// The clicked item becomes DragItem, the one carried while the button stays down.
void Form1::ListView1_ItemClick() {
    ShowDragPointer(*ListView1);
    DragItem = PickUpItem(*ListView1);
}

void Form1::ListView1_MouseMove(Qt::MouseButtons, QPoint position) {
    showHoverPointer(platform::vbDefault);
    if (!ListMouseDown)
        return;
    // CarryOver gets the dragged item, the row under the pointer and the scroll count, and its
    // result becomes the new DragItem; HoverItem holds a row only during this call.
    HoverItem = ItemAt(*ListView1, position);
    DragItem = CarryOver(*ListView1, DragItem, HoverItem, DragScrolling);
    HoverItem = QPersistentModelIndex();
}

// Clearing ListMouseDown stops later moves from reordering, and the list's pointer goes back to
// the arrow.
void Form1::ListView1_MouseUp() {
    ListMouseDown = false;
    ListView1->setMousePointer(platform::vbArrow);
}

// Data without a usable path is marked IgnoreAction, so no drop is offered for it.
void Form1::ListView1_OLEDragOver(QDragMoveEvent* event) {
    if (!event->mimeData() || DroppedPaths(*event->mimeData()).isEmpty())
        event->setDropAction(Qt::IgnoreAction);
}

void Form1::ListView1_OLEDragDrop(QDropEvent* event) {
    if (event->mimeData())
        AddDroppedItems(*ListView1, *event->mimeData());
}

// The paths in openedFiles go in through the same route as dropped items.
void Form1::AddOpenedFiles() {
    AddDroppedPaths(*ListView1, platform::current().openedFiles);
}

// Each later start that hands its files over is served by LaterStart.
void Form1::ServeLaterStarts() {
    platform::current().runningProgram->serve(
        [this](const QStringList& files) { LaterStart(files); });
}

void Form1::LaterStart(const QStringList& files) {
    AddDroppedPaths(*ListView1, files);
    // The properties window is brought forward when it is the one showing; otherwise this window
    // is, and show() brings it back if it was hidden.
    QWidget* shown = PropertiesWindow && PropertiesWindow->isVisible()
                         ? static_cast<QWidget*>(PropertiesWindow.get())
                         : this;
    // A minimized window is restored first, then show, raise and activate bring it to the front.
    if (shown->isMinimized())
        shown->showNormal();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

// Returns handOver's answer for the paths in openedFiles.
bool HandedOverToRunningProgram() {
    platform::Platform& p = platform::current();
    return p.runningProgram->handOver(p.openedFiles);
}

void Form1::ListView1_ItemTip(const QString& path) {
    // A listed file's tip shows its current properties, read through the shared FileProperties.
    ShowCurrentProperties(*ListView1, FileProperties, path);
}

void Form1::PushButton_MouseMove() {
    showHoverPointer(platform::vbCustom);
}

void Form1::Form_MouseMove() {
    showHoverPointer(platform::vbDefault);
}

// The do-while cuts the last word whenever a blank exists, then keeps cutting while the title is
// over 40 characters. Example: "Alpha Beta Gamma" gives "Alpha Beta" though it was already short;
// a name without a blank comes back whole.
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
    // The program's name only: a display name would make Qt append itself to every title.
    QCoreApplication::setApplicationName(title);
}

void MaybeOpenHomePage() {
    platform::Random& random = *platform::current().random;
    random.randomize();
    // rnd() is scaled by 100, floored and raised by 1; for rnd() = 0.065, floor(6.5) = 6 and n =
    // 7, which opens the home page.
    const int n = static_cast<int>(std::floor(random.rnd() * 100)) + 1;
    if (n == 7)
        platform::current().shell->openUrl(Addresses::HomePage);
}

namespace IsInstalled {

// Only an object returned by createObject lets the program go on; otherwise the message is shown
// and the program ends.
void CheckPowerPointInstalled() {
    bool missing = true;
    try {
        missing = platform::current().automation.createObject(
                      QStringLiteral("PowerPoint.Application")) == nullptr;
    } catch (const platform::RuntimeError&) {
        // A failed creation counts as missing.
    }
    if (missing) {
        platform::msgBox(QCoreApplication::translate(
            "Form1",
            "PowerPoint is not installed on this computer. You need to have it installed "
            "to use this software without error."));
        platform::current().program->end();
    }
}

}  // namespace IsInstalled
