#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace platform {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Exclamation };
enum class Answer { Ok, Yes, No };

struct Message {
    QString text;  // CR and CR LF show as line breaks
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer defaultButton = Answer::Ok;
};

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual Answer show(QWidget* owner, const Message& message) = 0;
};

// Sets up Qt's message box for a message: title, text with its line breaks, icon, buttons and
// default button, the icon of the window it belongs to (the program's), and at least the
// width that its title bar needs to show the whole title.
void prepareMessageBox(QMessageBox& box, const Message& message);

// The width of a title bar that shows `title` whole, with the window's icon and buttons.
int titleBarWidth(const QString& title);

// Message texts are built with CR LF and lone CRs; each shows as one line break.
QString withLineBreaks(QString text);

class InputBox {
  public:
    virtual ~InputBox() = default;
    // The text entered, or "" when the user cancelled.
    virtual QString ask(QWidget* owner, const QString& prompt, const QString& title,
                        const QString& defaultText) = 0;
};

// What the open-file dialog is asked for, in the terms of the classic common dialog.
struct OpenFileRequest {
    QString fileName;
    quint32 flags = 0;
    QString dialogTitle;
    QString filter;  // "Description|pattern|Description|pattern|"
    int maxFileSize = 30000;
};

class FileDialog {
  public:
    virtual ~FileDialog() = default;
    // "" on cancel; else the result in its classic form (see openFileResult).
    virtual QString showOpen(QWidget* owner, const OpenFileRequest& request) = 0;
};

// Sets up Qt's dialog as the request asks: title, multiple existing files, and the filter
// entries, shown as their descriptions.
void prepareOpenFileDialog(QFileDialog& dialog, const OpenFileRequest& request);

// One file gives its full path; several give the folder they all lie in (the deepest one, "/"
// at the least), NUL, and each file's path from that folder, separated by NUL: the folder, a
// separator and such a path name exactly the file chosen. `paths` are absolute, as the
// dialog gives them. A result longer than `maxFileSize` characters raises run-time error 20476.
QString openFileResult(const QStringList& paths, int maxFileSize);

// The folder dialog's answer for the entry that the user accepted: the folder without a
// trailing separator ("/" for the root), or "" when the entry names no existing folder.
QString chosenFolder(const QString& selected);

class FolderDialog {
  public:
    virtual ~FolderDialog() = default;
    // The chosen folder ("/" for the root, no trailing separator otherwise), or "" on cancel.
    virtual QString browse(QWidget* owner, const QString& instruction,
                           const QString& startFolder) = 0;
};

}  // namespace platform
