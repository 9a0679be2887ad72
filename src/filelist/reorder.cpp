#include "filelist/reorder.h"

#include "platform/controls.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"

namespace {

// Screen rows above and below which an exchange scrolls the neighbouring item into view, for
// a window centred on a screen of kHomeScreenRows rows. Elsewhere they move with the window,
// so that they keep their place on the list: on a taller screen the whole list would
// otherwise lie below both, and a drag upwards would never scroll.
constexpr int kScrollUpAbove = 305;
constexpr int kScrollDownBelow = 364;
constexpr int kHomeScreenRows = 768;

// How far the list's window lies below the place where centring on the home screen puts it.
int shiftFromHome(const platform::ListView& list) {
    const QWidget& window = *list.window();
    return window.frameGeometry().top() - (kHomeScreenRows / 2 - window.rect().center().y());
}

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
                                const QPersistentModelIndex& hovered, int& scrolling) {
    const int screenY = platform::current().screen->cursorPos().y() - shiftFromHome(list);
    const int side = screenY < kScrollUpAbove ? -1 : screenY > kScrollDownBelow ? 1 : 0;
    if (!hovered.isValid() || !carried.isValid()) {
        scrolling = 0;
        return carried;
    }
    QModelIndex to = hovered;
    const int count = list.model()->rowCount();
    const bool carryingOn = hovered == carried;
    if (carryingOn) {
        // Once the list has scrolled under the held pointer, a move over the carried item on
        // that side carries it on to its neighbour there: the pointer rests at the list's edge.
        const int next = carried.row() + scrolling;
        if (scrolling == 0 || side != scrolling || next < 0 || next >= count) {
            scrolling = 0;
            return carried;
        }
        to = list.model()->index(next, 0);
    }
    if (to.data().toString() == carried.data().toString())
        return carried;
    exchange(list, carried, to);

    // The neighbour beyond the path comes into view; carried on to the list's end, the path
    // itself, which may lie partly hidden at the edge.
    const int row = to.row();
    int reveal = side == 0 ? -1 : row + side;
    if (carryingOn && (reveal < 0 || reveal >= count))
        reveal = row;
    const int topRow = list.topRow();
    if (reveal >= 0 && reveal < count)
        list.scrollTo(list.model()->index(reveal, 0));
    const int scrolled = list.topRow() - topRow;
    scrolling = scrolled < 0 ? -1 : scrolled > 0 ? 1 : 0;
    // The item now under the pointer is the hovered one's neighbour by as many rows as
    // scrolled; without a scroll the path stays where it was put.
    return walk(list, to, scrolled == 0 ? 0 : hovered.row() + scrolled - row);
}
