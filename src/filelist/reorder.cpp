// Reordering the file list with the mouse: the clicked item's path is carried along by
// exchanging item texts with whatever item the pointer passes over.

#include "platform/controls.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"
#include "shell/form1.h"

namespace {

// Screen rows above and below which an exchange scrolls the neighbouring item into view.
constexpr int kScrollUpAbove = 305;
constexpr int kScrollDownBelow = 364;

QModelIndex firstColumn(const QModelIndex& index) {
    return index.isValid() ? index.siblingAtColumn(0) : index;
}

}  // namespace

void Form1::ListView1_MouseDown() {
    ListMouseDown = true;
}

void Form1::ListView1_ItemClick() {
    // A missing or unreadable drag image keeps the list's current pointer.
    try {
        ListView1->setMouseIcon(
            platform::loadPicture(platform::current().programFolder + QStringLiteral("/drag.ico")));
        ListView1->setMousePointer(platform::vbCustom);
    } catch (const platform::RuntimeError&) {
    }
    // The list itself never starts a drag of its items, so a move with the button held only
    // reorders.
    const QModelIndexList selected = ListView1->selectionModel()->selectedIndexes();
    DragItem = selected.isEmpty() ? QModelIndex() : firstColumn(selected.front());
}

void Form1::ListView1_MouseMove(Qt::MouseButtons, QPoint position) {
    showHoverPointer(platform::vbDefault);
    if (!ListMouseDown)
        return;

    // A removed item leaves DragItem invalid, so it carries nothing.
    HoverItem = firstColumn(ListView1->indexAt(position));
    QAbstractItemModel& model = *ListView1->model();
    if (HoverItem.isValid() && DragItem.isValid() &&
        HoverItem.data().toString() != DragItem.data().toString()) {
        const QVariant carried = DragItem.data();
        model.setData(DragItem, HoverItem.data());
        model.setData(HoverItem, carried);
        // Selecting without moving the current item, which would scroll on its own.
        ListView1->selectionModel()->select(
            HoverItem, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        DragItem = HoverItem;

        const int row = HoverItem.row();
        const int screenY = platform::current().screen->cursorPos().y();
        if (screenY < kScrollUpAbove) {
            if (row > 0)
                ListView1->scrollTo(model.index(row - 1, 0));
        } else if (screenY > kScrollDownBelow) {
            if (row + 1 < model.rowCount())
                ListView1->scrollTo(model.index(row + 1, 0));
        }
    }
    HoverItem = QPersistentModelIndex();
}

void Form1::ListView1_MouseUp() {
    ListMouseDown = false;
    ListView1->setMousePointer(platform::vbArrow);
}
