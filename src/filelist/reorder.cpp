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
    QAbstractItemModel& model = *list.model();
    const QVariant text = carried.data();
    model.setData(carried, hovered.data());
    model.setData(hovered, text);
    // The current item moves along, so that the keys go on from the carried path.
    list.selectInPlace(hovered);

    const int row = hovered.row();
    const int screenY = platform::current().screen->cursorPos().y();
    if (screenY < kScrollUpAbove) {
        if (row > 0)
            list.scrollTo(model.index(row - 1, 0));
    } else if (screenY > kScrollDownBelow) {
        if (row + 1 < model.rowCount())
            list.scrollTo(model.index(row + 1, 0));
    }
    return hovered;
}
