#pragma once

#include <QList>
#include <QString>

class Form1;
class QTreeWidgetItem;
namespace platform {
class ListView;
}

// The list of files to process. The list control is its only store: one item per entry
// whose text is the path exactly as it was added; positions count from 1.

void AddFileToList(platform::ListView& list, const QString& path);

// AddFileToList for a run of files during which no event runs, so nothing can look at the
// list: the files go into the list together when the batch is flushed or ends, with one
// notification of the view instead of one per file. Flush before anything can show the list.
class FileListBatch {
  public:
    explicit FileListBatch(platform::ListView& list) : list_(list) {}
    ~FileListBatch();
    FileListBatch(const FileListBatch&) = delete;
    FileListBatch& operator=(const FileListBatch&) = delete;

    void add(const QString& path);
    void flush();

  private:
    platform::ListView& list_;
    QList<QTreeWidgetItem*> pending_;
};

int ListedFileCount(const platform::ListView& list);
QString ListedFileAt(const platform::ListView& list, int position);
void RemoveSelectedFile(Form1& form);
void ClearFileList(Form1& form);

// True while the window shows the hourglass: a folder scan is under way.
bool IsWindowBusy(const Form1& form);

enum class PathStyle { Posix, Windows };

// Collapses the doubled separators that joining a folder and a name leaves, in one
// left-to-right pass over pairs. A leading run of separators becomes one '/' (Posix) or the
// two backslashes of a network path (Windows).
QString NormalizeListPath(const QString& path, PathStyle style = PathStyle::Posix);

namespace Main {
// Ordinal, case-sensitive comparison of whole texts.
bool IsPathListed(const platform::ListView& list, const QString& path);
}  // namespace Main
