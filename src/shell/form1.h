#pragma once

#include <QPersistentModelIndex>
#include <QWidget>
#include <memory>

#include "platform/controls.h"

class Form2;
class CurrentProperties;

// Lets the main window own the properties window without seeing its definition.
struct Form2Deleter {
    void operator()(Form2* form) const;
};

// The main window: the file list and the commands that fill and empty it.
class Form1 : public platform::Window {
    Q_OBJECT
  public:
    Form1();
    ~Form1() override;

    // Start-up, run once before the window is first shown.
    void Form_Load();
    // The files the user opened the program with, added as a drop onto the shown window.
    void AddOpenedFiles();
    // From now on a later start of the program hands its files to this window (LaterStart).
    void ServeLaterStarts();
    // A later start's files, added as a drop; the window the user works in comes to the front.
    void LaterStart(const QStringList& files);

    void PushButton1_Click();  // "Add PowerPoint File(s)"
    void PushButton2_Click();  // "Next >"
    void PushButton3_Click();  // "Help"
    void PushButton4_Click();  // "Add All PowerPoint File(s) In Folder"
    void PushButton8_Click();  // "Clear List"
    void PushButton9_Click();  // "Load Sample/Example Files"

    void ListView1_KeyDown(int key);
    void ListView1_DblClick();
    void ListView1_MouseDown();
    void ListView1_ItemClick();
    void ListView1_MouseMove(Qt::MouseButtons buttons, QPoint position);
    void ListView1_MouseUp();
    void ListView1_OLEDragOver(QDragMoveEvent* event);
    void ListView1_OLEDragDrop(QDropEvent* event);
    void ListView1_ItemTip(const QString& path);

    // Hover feedback: a button shows the custom pointer, the window's surface the default.
    void PushButton_MouseMove();
    void Form_MouseMove();

    platform::PushButton* PushButton1;
    platform::PushButton* PushButton2;
    platform::PushButton* PushButton3;
    platform::PushButton* PushButton4;
    platform::PushButton* PushButton8;
    platform::PushButton* PushButton9;
    platform::ListView* ListView1;

    // List reordering state.
    bool ListMouseDown = false;
    QPersistentModelIndex DragItem;
    QPersistentModelIndex HoverItem;
    // The way the list last scrolled under the held pointer since the press (-1, 1, 0 none).
    int DragScrolling = 0;

    // The current properties of listed files, as their tooltips show them.
    std::shared_ptr<CurrentProperties> FileProperties;

    // The properties window, created at the first "Next >" that finds files.
    std::unique_ptr<Form2, Form2Deleter> PropertiesWindow;
};

// The application title derived from a display name (the last word cut off until the rest
// has at most 40 characters); a name without a blank is kept whole.
QString ApplicationTitleOf(const QString& displayName);
void SetApplicationTitle();
// True when the user's program already runs and took the files this start was opened with:
// this start then shows no window of its own.
bool HandedOverToRunningProgram();
void MaybeOpenHomePage();

namespace IsInstalled {
// Returns only when the presentation application can be created; otherwise tells the
// user and ends the program.
void CheckPowerPointInstalled();
}  // namespace IsInstalled
