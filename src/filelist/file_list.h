#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class ListView;
class Window;
}  // namespace platform

// The list of files to process. The list control is its only store: one item per entry
// whose text is the path exactly as it was added; positions count from 1.

void AddFileToList(platform::ListView& list, const QString& path);

// Appends found files, each through NormalizeListPath, with one notification of the view
// instead of one per file.
void AddFoundFilesToList(platform::ListView& list, const QStringList& paths);

int ListedFileCount(const platform::ListView& list);
QString ListedFileAt(const platform::ListView& list, int position);

// True while the window shows the hourglass: a folder scan is under way.
bool IsWindowBusy(const platform::Window& window);

// Removes the selected entry, unless the window is busy or the list is empty.
void RemoveSelectedFile(platform::ListView& list, const platform::Window& window);

// Empties the list, unless the window is busy.
void ClearFileList(platform::ListView& list, const platform::Window& window);

enum class PathStyle { Posix, Windows };

// Collapses the doubled separators that joining a folder and a name leaves, in one
// left-to-right pass over pairs. A leading run of separators becomes one '/' (Posix) or the
// two backslashes of a network path (Windows).
QString NormalizeListPath(const QString& path, PathStyle style = PathStyle::Posix);

namespace Main {
// Ordinal, case-sensitive comparison of whole texts.
bool IsPathListed(const platform::ListView& list, const QString& path);
}  // namespace Main
