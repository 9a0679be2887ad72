/*
 * Keeps the file list as top-level items of the list control, with the path in column 0. Positions
 * count from 1 and map onto 0-based items. Removing and clearing do nothing while the window shows
 * the hourglass. Also collapses doubled separators in paths joined from a folder and a name.
 */
#include "filelist/file_list.h"

#include "platform/controls.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"

namespace {

QTreeWidgetItem* newListItem(const QString& path) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, path);
    return item;
}

}  // namespace

void AddFileToList(platform::ListView& list, const QString& path) {
    list.addTopLevelItem(newListItem(path));
}

void AddFoundFilesToList(platform::ListView& list, const QStringList& paths) {
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(newListItem(NormalizeListPath(path)));
    list.addTopLevelItems(items);
}

int ListedFileCount(const platform::ListView& list) {
    return list.topLevelItemCount();
}

QString ListedFileAt(const platform::ListView& list, int position) {
    // Position 1 is item 0. Position 0, or one past the count, finds no item and raises
    // SubscriptOutOfRange.
    const QTreeWidgetItem* item = list.topLevelItem(position - 1);
    if (!item)
        platform::raise(platform::Error::SubscriptOutOfRange);
    return item->text(0);
}

bool IsWindowBusy(const platform::Window& window) {
    return window.mousePointer() == platform::vbHourglass;
}

void RemoveSelectedFile(platform::ListView& list, const platform::Window& window) {
    if (IsWindowBusy(window) || ListedFileCount(list) == 0)
        return;
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    // Only the first selected item is removed. takeTopLevelItem detaches it, and the delete frees
    // it.
    if (!selected.isEmpty())
        delete list.takeTopLevelItem(list.indexOfTopLevelItem(selected.front()));
}

void ClearFileList(platform::ListView& list, const platform::Window& window) {
    if (!IsWindowBusy(window))
        list.clear();
}

namespace {

bool hasDoubledSeparator(QStringView path, QChar separator) {
    for (qsizetype k = 1; k < path.size(); ++k)
        if (path[k] == separator && path[k - 1] == separator)
            return true;
    return false;
}

}  // namespace

QString NormalizeListPath(const QString& path, PathStyle style) {
    const QChar separator = style == PathStyle::Windows ? u'\\' : u'/';
    if (path.isEmpty())
        return path;
    // The common case: nothing to collapse and a leading separator that stays as it is.
    if (!hasDoubledSeparator(path, separator) &&
        (path.front() != separator || style == PathStyle::Posix))
        return path;
    const QString doubled(2, separator);
    if (path.front() != separator)
        return QString(path).replace(doubled, QString(separator));
    // The whole leading run is skipped and rebuilt: "///x" gives "/x" for Posix, and three leading
    // backslashes give two for Windows.
    qsizetype k = 0;
    while (k < path.size() && path[k] == separator)
        ++k;
    const QString lead = style == PathStyle::Windows ? doubled : QString(separator);
    return lead + path.mid(k).replace(doubled, QString(separator));
}

namespace Main {

bool IsPathListed(const platform::ListView& list, const QString& path) {
    const int count = ListedFileCount(list);
    // Walks positions 1..count with exact QString equality; an empty list returns false.
    for (int i = 1; i <= count; ++i)
        if (ListedFileAt(list, i) == path)
            return true;
    return false;
}

}  // namespace Main
