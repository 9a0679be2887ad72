/*
 * Adds dropped items to the file list: files as given, folders as the files a scan of them finds.
 * URLs that are not local files are ignored.
 */
#include "filelist/drop.h"

#include <QMimeData>
#include <QUrl>

#include "filelist/file_list.h"
#include "folderscan/add_folder.h"
#include "platform/filesystem.h"
#include "platform/runtime_errors.h"

QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

void AddDroppedItems(platform::ListView& list, const QMimeData& data) {
    AddDroppedPaths(list, DroppedPaths(data));
}

void AddDroppedPaths(platform::ListView& list, const QStringList& paths) {
    for (const QString& path : paths) {
        // Both tests are made: a path that cannot be examined is skipped.
        bool folder = false;
        try {
            // Both queries sit inside the try, so a failure in either skips this path.
            const bool found = platform::fs::exists(path);
            const int attributes = platform::fs::attributes(path);
            // A path that does not exist counts as a file and is still added.
            folder = found && (attributes & platform::fs::Directory);
        } catch (const platform::RuntimeError&) {
            continue;
        }
        if (!folder) {
            AddFileToList(list, path);
            continue;
        }
        // The trailing '/' can leave doubled separators in the found paths. AddFoundFilesToList
        // passes each one through NormalizeListPath.
        QStringList folders{path + u'/'};
        AddFolder::GetSubDirectories2016(folders, true);
        AddFoundFilesToList(list, AddFolder::FilesInFolders(folders, QStringLiteral("*.*")));
    }
}
