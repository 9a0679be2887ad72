#pragma once

#include <QString>
#include <QStringList>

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

// One file gives its full path; several give the folder, NUL, and the names separated by NUL.
// A result longer than `maxFileSize` characters raises run-time error 20476.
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
