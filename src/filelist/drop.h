#pragma once

#include <QStringList>

class QMimeData;
namespace platform {
class ListView;
}

// The dropped paths in the order the data lists them: the local files of a uri-list.
QStringList DroppedPaths(const QMimeData& data);

// A dropped file is added as given; a dropped folder contributes every file beneath it.
void AddDroppedItems(platform::ListView& list, const QMimeData& data);
void AddDroppedPaths(platform::ListView& list, const QStringList& paths);
