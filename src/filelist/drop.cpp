#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "filelist/file_list.h"
#include "folderscan/add_folder.h"
#include "platform/filesystem.h"
#include "platform/runtime_errors.h"
#include "shell/form1.h"

namespace {

// The dropped paths in the order the data lists them: the local files of a uri-list.
QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// A dropped file is added as given; a dropped folder contributes every file beneath it.
void AddDroppedItems(platform::ListView& list, const QMimeData& data) {
    for (const QString& path : DroppedPaths(data)) {
        // Both tests are made: a path that cannot be examined is skipped.
        bool folder = false;
        try {
            const bool found = platform::fs::exists(path);
            const int attributes = platform::fs::attributes(path);
            folder = found && (attributes & platform::fs::Directory);
        } catch (const platform::RuntimeError&) {
            continue;
        }
        if (!folder) {
            AddFileToList(list, path);
            continue;
        }
        QStringList folders{path + u'/'};
        AddFolder::GetSubDirectories2016(folders, true);
        AddFolder::AddFilesInFolders(list, folders, QStringLiteral("*.*"), nullptr);
    }
}

}  // namespace

void Form1::ListView1_OLEDragOver(QDragMoveEvent* event) {
    if (!event->mimeData() || DroppedPaths(*event->mimeData()).isEmpty())
        event->setDropAction(Qt::IgnoreAction);
}

void Form1::ListView1_OLEDragDrop(QDropEvent* event) {
    if (event->mimeData())
        AddDroppedItems(*ListView1, *event->mimeData());
}
