#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
namespace platform {
class ErrorTrap;
}

// Choosing a folder, walking the tree beneath it, and listing the files of one folder.
namespace AddFolder {

// The modal folder chooser over `owner`: the chosen folder ("/" for the root, no trailing
// separator otherwise), or "" when the user cancelled.
QString BrowseForFolder(QWidget* owner, const QString& instruction, const QString& startFolder);

// True when the attributes of `path` can be read and include Directory. Never fails.
bool IsFolder(const QString& path);

// True when a character of `name`, taken as its code in the ANSI code page, is a control
// code, lies in 127-159, or is '?' (which is also what an unrepresentable character
// becomes). Two-byte characters give negative codes and so count as unsafe.
bool HasUnsafeCharacter(const QString& name);

// Appends to `folders` (absolute paths ending with '/') every folder beneath them, breadth
// first, one level per call. Leaves out protected system folders, names that do not
// survive the ANSI code page, and paths at the 260-character limit. An input entry whose
// listing is denied or gone is removed silently; other failures are reported. Lets pending
// events run once per folder and subfolder.
void GetSubDirectories2016(QStringList& folders, bool recurse);

// The names of the files in `folder` (with or without its trailing '/') that match the
// wildcard `pattern` and pass IsExistingFile, in name order, at indices 1 to
// size() - 1. Index 0 is always an empty slot, so with no names the result is { "" }.
QStringList ListFolderFiles(QString folder, QString pattern);

// True when `path` names a file (not a folder) that can be opened for an attribute query.
bool IsExistingFile(const QString& path);

// The files of each folder in `folders` (entries ending with '/') that match `pattern`, in
// order, leaving out names that begin with "~" and files whose attributes are exactly
// Hidden + Archive (34). A failed step is skipped and a failed test counts as failed.
QStringList FilesInFolders(const QStringList& folders, const QString& pattern);

// Receives found paths: those found since its last call, before each failure report (which
// shows the list, so it must show every file found before the failure) and at the end.
using FoundFiles = std::function<void(const QStringList& paths)>;

// FilesInFolders under the trap: failures are reported under its line labels and a failed
// test counts as passed.
void FindFilesInFolders(const QStringList& folders, const QString& pattern,
                        const platform::ErrorTrap& trap, const FoundFiles& found);

}  // namespace AddFolder
