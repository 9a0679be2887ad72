#include "filelist/reorder.h"

#include "platform/controls.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"

namespace {

// Screen rows above and below which an exchange scrolls the neighbouring item into view.
constexpr int kScrollUpAbove = 305;
constexpr int kScrollDownBelow = 364;

QModelIndex firstColumn(const QModelIndex& index) {
    return index.isValid() ? index.siblingAtColumn(0) : index;
}

// Gives each of two items the other's text, and makes the second the selected one, so that
// the keys go on from the carried path.
void exchange(platform::ListView& list, const QModelIndex& carried, const QModelIndex& to) {
    QAbstractItemModel& model = *list.model();
    const QVariant text = carried.data();
    model.setData(carried, to.data());
    model.setData(to, text);
    list.selectInPlace(to);
}

// The rows that slid under the held pointer while the list scrolled: the carried path walks
// over them one neighbour at a time, so that it stays under the pointer and every other file
// keeps its order.
QModelIndex walk(platform::ListView& list, QModelIndex carried, int rows) {
    const int step = rows < 0 ? -1 : 1;
    const int last = list.model()->rowCount() - 1;
    for (int i = 0; i != rows && carried.row() + step >= 0 && carried.row() + step <= last;
         i += step) {
        const QModelIndex next = carried.siblingAtRow(carried.row() + step);
        exchange(list, carried, next);
        carried = next;
    }
    return carried;
}

}  // namespace

void ShowDragPointer(platform::ListView& list) {
    try {
        list.setMouseIcon(
            platform::loadPicture(platform::current().programFolder + QStringLiteral("/drag.ico")));
        list.setMousePointer(platform::vbCustom);
    } catch (const platform::RuntimeError&) {
    }
}

QPersistentModelIndex PickUpItem(const platform::ListView& list) {
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : firstColumn(selected.front());
}

QPersistentModelIndex ItemAt(const platform::ListView& list, QPoint position) {
    const QTreeWidgetItem* item = list.hitTest(position);
    return item ? list.indexFromItem(item) : QModelIndex();
}

QPersistentModelIndex CarryOver(platform::ListView& list, const QPersistentModelIndex& carried,
                                const QPersistentModelIndex& hovered) {
    if (!hovered.isValid() || !carried.isValid() ||
        hovered.data().toString() == carried.data().toString())
        return carried;
    exchange(list, carried, hovered);

    const QAbstractItemModel& model = *list.model();
    const int row = hovered.row();
    const int topRow = list.topRow();
    const int screenY = platform::current().screen->cursorPos().y();
    if (screenY < kScrollUpAbove) {
        if (row > 0)
            list.scrollTo(model.index(row - 1, 0));
    } else if (screenY > kScrollDownBelow) {
        if (row + 1 < model.rowCount())
            list.scrollTo(model.index(row + 1, 0));
    }
    return walk(list, hovered, list.topRow() - topRow);
}
