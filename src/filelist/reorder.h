#pragma once

#include <QPersistentModelIndex>
#include <QPoint>

namespace platform {
class ListView;
}

// Reordering the file list with the mouse: the clicked item's path is carried along by
// exchanging item texts with whatever item the pointer passes over.

// Gives the list the drag image beside the program as its pointer. A missing or unreadable
// image keeps the list's current pointer.
void ShowDragPointer(platform::ListView& list);

// The item a click picks up: the selected one, or none. The list itself never starts a drag
// of its items, so a move with the button held only reorders.
QPersistentModelIndex PickUpItem(const platform::ListView& list);

// The item under `position` in the list's viewport, or none.
QPersistentModelIndex ItemAt(const platform::ListView& list, QPoint position);

// Exchanges the texts of the carried item and the hovered one, selects the hovered one and,
// with the pointer high or low on the screen (rows that move with the window), scrolls its
// neighbour into view. The rows that scroll under the pointer carry the path on by as many
// neighbours, so that only the carried path changes its place among the others and it stays
// under the pointer. `scrolling` is the way the list last scrolled under the held pointer in
// this drag (-1 up, 1 down, 0 not), kept by the caller from the press on: while the pointer
// stays on that side, a move over the carried item carries it on to its neighbour there, so
// that a held, moving pointer at the list's edge keeps carrying the path, one exchange and
// one scroll per move. Returns the item that now carries the path; without an exchange the
// carried one. A removed item is invalid, so it carries nothing.
QPersistentModelIndex CarryOver(platform::ListView& list, const QPersistentModelIndex& carried,
                                const QPersistentModelIndex& hovered, int& scrolling);
