// Reordering the file list with the mouse, driven by mouse events on the offscreen list.

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "filelist/file_list.h"
#include "platform/pointer.h"
#include "platform/scripted/scripted_platform.h"
#include "shell/form1.h"
#include "window_fixture.h"

using platform::scripted::ScriptedPlatform;
using namespace Qt::StringLiterals;

namespace {
// Where centring puts the window's top on a screen of 768 rows, for which the scroll rows 305
// and 364 hold as they are; and on one of 1000 rows.
constexpr int kHomeFrameTop = 768 / 2 - 159;
constexpr int kLowFrameTop = 1000 / 2 - 159;
}  // namespace

class ReorderTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void carriesThePath_data();
    void carriesThePath();
    void noButtonHeldChangesNothing();
    void removedItemCarriesNothing();
    void laterPressCarriesTheSameItemAgain();
    void pointers();
    void missingDragImageKeepsThePointer();
    void scrollsByScreenRow_data();
    void scrollsByScreenRow();
    void scrollingUnderTheHeldPointerMovesOnlyTheCarriedItem_data();
    void scrollingUnderTheHeldPointerMovesOnlyTheCarriedItem();
    void heldPointerAtTheEdgeCarriesToTheEnd_data();
    void heldPointerAtTheEdgeCarriesToTheEnd();
    void scrolledListFindsOnlyVisibleItems_data();
    void scrolledListFindsOnlyVisibleItems();

  private:
    void fill(const QStringList& paths);
    QStringList texts() const;
    int selectedRow() const;
    QPoint centreOf(int row) const;
    QPoint belowLastItem() const;
    void press(QPoint at);
    void release(QPoint at);
    void move(QPoint to, Qt::MouseButtons buttons = Qt::LeftButton);
    bool fullyVisible(int row) const;
    void placeWindow(int frameTop);
    void holdAndMove(QPoint to);

    QWidget* viewport() const { return form->ListView1->viewport(); }

    std::unique_ptr<WindowFixture> fixture;
    ScriptedPlatform* scripted = nullptr;
    QTemporaryDir* folder = nullptr;  // the program folder
    std::unique_ptr<Form1> form;
};

void ReorderTest::init() {
    fixture = std::make_unique<WindowFixture>();
    scripted = &fixture->scripted;
    folder = &fixture->programFolder;
    QVERIFY(QFile::copy(QStringLiteral(QUORVANE_RESOURCES "/drag.ico"),
                        folder->filePath(QStringLiteral("drag.ico"))));
    scripted->screen.position = QPoint(100, 340);  // between the scroll rows
    form = std::make_unique<Form1>();
    placeWindow(kHomeFrameTop);
    form->ListView1->setColumnCount(1);
    form->ListView1->header()->resizeSection(0, platform::twips(7000));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void ReorderTest::cleanup() {
    form.reset();
    fixture.reset();
}

void ReorderTest::fill(const QStringList& paths) {
    for (const QString& path : paths)
        AddFileToList(*form->ListView1, path);
    QApplication::processEvents();  // lets the list lay out its items and scroll bar
}

QStringList ReorderTest::texts() const {
    QStringList result;
    for (int i = 1; i <= ListedFileCount(*form->ListView1); ++i)
        result << ListedFileAt(*form->ListView1, i);
    return result;
}

int ReorderTest::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = form->ListView1->selectedItems();
    return selected.size() == 1 ? form->ListView1->indexOfTopLevelItem(selected.front()) : -1;
}

QPoint ReorderTest::centreOf(int row) const {
    return form->ListView1->visualItemRect(form->ListView1->topLevelItem(row)).center();
}

QPoint ReorderTest::belowLastItem() const {
    const int last = form->ListView1->topLevelItemCount() - 1;
    const QRect rect = form->ListView1->visualItemRect(form->ListView1->topLevelItem(last));
    const QPoint point(rect.center().x(), rect.bottom() + rect.height());
    Q_ASSERT(viewport()->rect().contains(point));
    return point;
}

void ReorderTest::press(QPoint at) {
    QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
}

void ReorderTest::release(QPoint at) {
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
}

void ReorderTest::move(QPoint to, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton, buttons,
                      {});
    QApplication::sendEvent(viewport(), &event);
}

void ReorderTest::placeWindow(int frameTop) {
    QCOMPARE(form->rect().center().y(), 159);
    form->move(100, frameTop);
    QCOMPARE(form->frameGeometry().top(), frameTop);
}

// A move with the button held, the pointer on the screen where the list's point lies.
void ReorderTest::holdAndMove(QPoint to) {
    scripted->screen.position = viewport()->mapToGlobal(to);
    move(to);
}

bool ReorderTest::fullyVisible(int row) const {
    const QRect rect = form->ListView1->visualItemRect(form->ListView1->topLevelItem(row));
    return viewport()->rect().contains(rect);
}

void ReorderTest::carriesThePath_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QList<int>>("overRows");  // -1: empty space below the items
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selected");

    const QStringList five{u"/a.ppt"_s, u"/b.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s, u"/e.ppt"_s};
    QTest::newRow("slow walk from 2 to 4")
        << five << 1 << QList<int>{2, 3}
        << QStringList{u"/a.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s, u"/b.ppt"_s, u"/e.ppt"_s} << 3;
    QTest::newRow("slow walk up from 4 to 1")
        << five << 3 << QList<int>{2, 1, 0}
        << QStringList{u"/d.ppt"_s, u"/a.ppt"_s, u"/b.ppt"_s, u"/c.ppt"_s, u"/e.ppt"_s} << 0;
    QTest::newRow("fast jump exchanges only two")
        << five << 1 << QList<int>{4}
        << QStringList{u"/a.ppt"_s, u"/e.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s, u"/b.ppt"_s} << 4;
    QTest::newRow("over the carried item") << five << 1 << QList<int>{1} << five << 1;
    QTest::newRow("over empty space") << five << 1 << QList<int>{-1} << five << 1;
    const QStringList twins{u"/a.ppt"_s, u"/same.ppt"_s, u"/same.ppt"_s, u"/d.ppt"_s};
    QTest::newRow("over an item with the same text") << twins << 1 << QList<int>{2} << twins << 1;
}

void ReorderTest::carriesThePath() {
    QFETCH(QStringList, paths);
    QFETCH(int, pressed);
    QFETCH(QList<int>, overRows);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);
    fill(paths);

    press(centreOf(pressed));
    for (int row : overRows)
        move(row < 0 ? belowLastItem() : centreOf(row));
    release(overRows.last() < 0 ? belowLastItem() : centreOf(overRows.last()));

    QCOMPARE(texts(), expected);
    QCOMPARE(selectedRow(), selected);
    QCOMPARE(form->ListView1->currentIndex().row(), selected);
    QVERIFY(!form->ListMouseDown);
    QVERIFY(!form->HoverItem.isValid());
}

void ReorderTest::noButtonHeldChangesNothing() {
    const QStringList paths{u"/a.ppt"_s, u"/b.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s};
    fill(paths);
    press(centreOf(1));
    release(centreOf(1));
    move(centreOf(3), Qt::NoButton);
    QCOMPARE(texts(), paths);
}

void ReorderTest::removedItemCarriesNothing() {
    fill({u"/a.ppt"_s, u"/b.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s});
    press(centreOf(1));
    release(centreOf(1));
    QTest::keyClick(form->ListView1, Qt::Key_Delete);
    QCOMPARE(texts(), (QStringList{u"/a.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s}));

    // A press that hits no item keeps DragItem, which no longer names an item.
    press(belowLastItem());
    move(centreOf(0));
    move(centreOf(2));
    release(centreOf(2));
    QCOMPARE(texts(), (QStringList{u"/a.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s}));

    // Cleared and filled again: the new items are not the carried one either.
    press(centreOf(1));
    release(centreOf(1));
    form->PushButton8_Click();
    fill({u"/x.ppt"_s, u"/y.ppt"_s, u"/z.ppt"_s});
    press(belowLastItem());
    move(centreOf(0));
    release(centreOf(0));
    QCOMPARE(texts(), (QStringList{u"/x.ppt"_s, u"/y.ppt"_s, u"/z.ppt"_s}));
}

void ReorderTest::laterPressCarriesTheSameItemAgain() {
    fill({u"/a.ppt"_s, u"/b.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s});
    press(centreOf(1));
    move(centreOf(2));
    release(centreOf(2));
    QCOMPARE(texts(), (QStringList{u"/a.ppt"_s, u"/c.ppt"_s, u"/b.ppt"_s, u"/d.ppt"_s}));

    press(belowLastItem());
    move(centreOf(3));
    release(centreOf(3));
    QCOMPARE(texts(), (QStringList{u"/a.ppt"_s, u"/c.ppt"_s, u"/d.ppt"_s, u"/b.ppt"_s}));
}

void ReorderTest::pointers() {
    fill({u"/a.ppt"_s, u"/b.ppt"_s});
    form->setMousePointer(platform::vbCustom);
    move(centreOf(0), Qt::NoButton);
    QCOMPARE(form->mousePointer(), int(platform::vbDefault));

    press(centreOf(0));
    QCOMPARE(form->ListView1->mousePointer(), int(platform::vbCustom));
    QCOMPARE(viewport()->cursor().shape(), Qt::BitmapCursor);
    release(centreOf(0));
    QCOMPARE(form->ListView1->mousePointer(), int(platform::vbArrow));
    QCOMPARE(viewport()->cursor().shape(), Qt::ArrowCursor);

    // A folder scan's hourglass survives moves over the list, held button or not.
    form->setMousePointer(platform::vbHourglass);
    move(centreOf(1), Qt::NoButton);
    press(centreOf(1));
    move(centreOf(0));
    release(centreOf(0));
    QCOMPARE(form->mousePointer(), int(platform::vbHourglass));
}

void ReorderTest::missingDragImageKeepsThePointer() {
    QVERIFY(QFile::remove(folder->filePath(QStringLiteral("drag.ico"))));
    fill({u"/a.ppt"_s, u"/b.ppt"_s});
    press(centreOf(0));
    QCOMPARE(form->ListView1->mousePointer(), int(platform::vbDefault));
    move(centreOf(1));
    release(centreOf(1));
    QCOMPARE(texts(), (QStringList{u"/b.ppt"_s, u"/a.ppt"_s}));
    QVERIFY(scripted->messageBoxes.shown.isEmpty());
}

void ReorderTest::scrollsByScreenRow_data() {
    QTest::addColumn<int>("screenY");
    QTest::addColumn<QString>(
        "hovered");  // u"top"_s, u"second"_s, u"bottom"_s (fully shown), u"last"_s
    QTest::addColumn<int>("carriedOffset");   // where the carried item is; 0: the hovered one
    QTest::addColumn<int>("revealedOffset");  // the neighbour scrolled into view, or 0

    QTest::newRow("above 305 over the second item") << 300 << u"second"_s << 1 << -1;
    QTest::newRow("above 305 over the first item") << 300 << u"top"_s << 1 << 0;
    QTest::newRow("at 305 nothing scrolls") << 305 << u"second"_s << 1 << 0;
    QTest::newRow("below 364 over an inner item") << 370 << u"bottom"_s << -1 << 1;
    QTest::newRow("below 364 over the last item") << 370 << u"last"_s << -1 << 0;
    QTest::newRow("at 364 nothing scrolls") << 364 << u"bottom"_s << -1 << 0;
    QTest::newRow("no exchange above 305") << 0 << u"second"_s << 0 << 0;
    QTest::newRow("no exchange below 364") << 2000 << u"bottom"_s << 0 << 0;
}

void ReorderTest::scrollsByScreenRow() {
    QFETCH(int, screenY);
    QFETCH(QString, hovered);
    QFETCH(int, carriedOffset);
    QFETCH(int, revealedOffset);

    constexpr int kItems = 40;
    QStringList paths;
    for (int i = 1; i <= kItems; ++i)
        paths << QStringLiteral("/deck%1.ppt").arg(i);
    fill(paths);
    platform::ListView& list = *form->ListView1;
    QScrollBar& bar = *list.verticalScrollBar();
    QVERIFY(bar.maximum() > 2);

    // Place the hovered item so that its neighbour on the scrolling side is out of view.
    int row = 0;
    if (hovered == u"top"_s) {
        bar.setValue(0);
        row = 0;
    } else if (hovered == u"second"_s) {
        list.scrollToItem(list.topLevelItem(1), QAbstractItemView::PositionAtTop);
        row = 1;
    } else if (hovered == u"last"_s) {
        bar.setValue(bar.maximum());
        row = kItems - 1;
    } else {
        bar.setValue(0);
        row = 0;
        while (fullyVisible(row + 1))
            ++row;
    }
    QVERIFY(fullyVisible(row));
    if (revealedOffset != 0)
        QVERIFY(!fullyVisible(row + revealedOffset));
    if (carriedOffset == 0)  // its neighbours are hidden anyway
        QVERIFY(!fullyVisible(row + (hovered == u"second"_s ? -1 : 1)));
    const int carried = row + carriedOffset;
    QVERIFY(fullyVisible(carried));
    const int before = bar.value();

    scripted->screen.position = QPoint(50, screenY);
    press(centreOf(carried));
    QCOMPARE(bar.value(), before);
    move(centreOf(row));
    release(centreOf(row));

    // The rows that scrolled in under the pointer carried the path on with them.
    QCOMPARE(ListedFileAt(list, row + 1 + revealedOffset), paths[carried]);
    if (revealedOffset != 0)
        QVERIFY(fullyVisible(row + revealedOffset));
    else
        QCOMPARE(bar.value(), before);
}

// The pointer's paths, in the list's own pixels, with the window where centring puts it, so
// that the list's first row lies above screen row 305 and its lower rows below screen row
// 364. Each exchange there scrolls the list under the held pointer; the carried path must then
// walk along by as many rows as the list scrolled, and stay under the pointer.
void ReorderTest::scrollingUnderTheHeldPointerMovesOnlyTheCarriedItem_data() {
    QTest::addColumn<int>("topRow");   // the list's first shown row at the press
    QTest::addColumn<int>("pressed");  // the row pressed, counted from the first shown
    QTest::addColumn<QString>("to");   // where the pointer goes, as a row of the view
    QTest::addColumn<int>("stepPx");   // pixels per move; 0: one jump
    QTest::addColumn<int>("held");     // moves of one pixel further, where the pointer stays

    QTest::newRow("down into the partly shown last row") << 0 << 2 << u"partly shown"_s << 1 << 5;
    QTest::newRow("down into the last fully shown row")
        << 0 << 2 << u"last fully shown"_s << 1 << 5;
    QTest::newRow("one jump to the last fully shown row")
        << 0 << 2 << u"last fully shown"_s << 0 << 3;
    QTest::newRow("up into the first row of a scrolled list") << 12 << 4 << u"first"_s << 1 << 5;
    QTest::newRow("down from a scrolled list to the end") << 15 << 1 << u"partly shown"_s << 2 << 8;
}

void ReorderTest::scrollingUnderTheHeldPointerMovesOnlyTheCarriedItem() {
    QFETCH(int, topRow);
    QFETCH(int, pressed);
    QFETCH(QString, to);
    QFETCH(int, stepPx);
    QFETCH(int, held);

    QStringList paths;
    for (int i = 1; i <= 30; ++i)
        paths << QStringLiteral("/talks/item %1.pptx").arg(i, 2, 10, QChar(u'0'));
    fill(paths);
    platform::ListView& list = *form->ListView1;
    list.verticalScrollBar()->setValue(topRow);
    QCOMPARE(list.topRow(), topRow);

    const int rowHeight = list.visualItemRect(list.topLevelItem(topRow)).height();
    const int shownRows = viewport()->height() / rowHeight;
    QVERIFY(viewport()->height() % rowHeight != 0);  // a partly shown row at the bottom
    const int x = centreOf(topRow).x();
    const int startY = centreOf(topRow + pressed).y();
    const int endY = to == u"first"_s              ? rowHeight / 2
                     : to == u"last fully shown"_s ? (shownRows - 1) * rowHeight + rowHeight / 2
                                                   : viewport()->height() - 2;
    const int direction = endY < startY ? -1 : 1;
    const auto moveTo = [&](int y) { holdAndMove(QPoint(x, y)); };

    const int carried = topRow + pressed;
    press(QPoint(x, startY));
    QCOMPARE(list.topRow(), topRow);
    QStringList expected = paths;
    if (stepPx == 0) {
        // One jump exchanges the carried path with the item under the pointer only.
        moveTo(endY);
        expected.swapItemsAt(carried, topRow + endY / rowHeight);
    } else {
        for (int y = startY + direction * stepPx; direction * (endY - y) >= 0;
             y += direction * stepPx)
            moveTo(y);
    }
    for (int i = 1; i <= held; ++i)
        moveTo(endY + (direction > 0 ? -i % 2 : i % 2));
    release(QPoint(x, endY));

    // The list scrolled, and the carried path is the item under the pointer (the last one
    // when the list has scrolled to its end, below which is no item): it moved by the rows
    // the pointer crossed and the rows the list scrolled, and every other file kept its order.
    QVERIFY(list.topRow() != topRow);
    const QModelIndex pointed = list.indexAt(QPoint(x, endY));
    const int under = pointed.isValid() ? pointed.row() : list.topLevelItemCount() - 1;
    QCOMPARE(ListedFileAt(list, under + 1), paths[carried]);
    const int from = stepPx == 0 ? topRow + endY / rowHeight : carried;
    expected.move(from, under);
    QCOMPARE(texts(), expected);
    QCOMPARE(selectedRow(), under);
}

// A held pointer that keeps moving at the list's top or bottom edge carries the path to the
// end of the list, one exchange and one scroll per move, wherever the window lies on the
// screen: centred on a screen of 768 rows, of 1000 rows (the whole list below both scroll
// rows), or at the screen's top (the whole list above both).
void ReorderTest::heldPointerAtTheEdgeCarriesToTheEnd_data() {
    QTest::addColumn<int>("frameTop");
    QTest::addColumn<bool>("down");

    for (const auto& [name, top] :
         {std::pair{"centred on 768 rows", kHomeFrameTop},
          std::pair{"centred on 1000 rows", kLowFrameTop}, std::pair{"at the top", 0}}) {
        QTest::addRow("down, %s", name) << top << true;
        QTest::addRow("up, %s", name) << top << false;
    }
}

void ReorderTest::heldPointerAtTheEdgeCarriesToTheEnd() {
    QFETCH(int, frameTop);
    QFETCH(bool, down);
    placeWindow(frameTop);

    constexpr int kItems = 30;
    QStringList paths;
    for (int i = 1; i <= kItems; ++i)
        paths << QStringLiteral("/talks/item %1.pptx").arg(i, 2, 10, QChar(u'0'));
    fill(paths);
    platform::ListView& list = *form->ListView1;
    QScrollBar& bar = *list.verticalScrollBar();
    bar.setValue(down ? 0 : bar.maximum());
    const int carried = down ? 0 : kItems - 1;
    const int x = centreOf(list.topRow()).x();
    const int edgeY = down ? viewport()->height() - 2 : 1;
    const int direction = down ? 1 : -1;

    int y = centreOf(carried).y();
    press(QPoint(x, y));
    while (direction * (edgeY - y) > 0) {  // 2 px per move to the edge
        y += direction * std::min(2, direction * (edgeY - y));
        holdAndMove(QPoint(x, y));
    }
    for (int i = 0; i < 80; ++i)  // held at the edge, moving by one pixel
        holdAndMove(QPoint(x, edgeY - direction * (i % 2)));
    release(QPoint(x, edgeY));

    QStringList expected = paths;
    expected.move(carried, kItems - 1 - carried);
    QCOMPARE(texts(), expected);
    QCOMPARE(selectedRow(), kItems - 1 - carried);
    QCOMPARE(bar.value(), down ? bar.maximum() : 0);
}

void ReorderTest::scrolledListFindsOnlyVisibleItems_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exchanges");

    QTest::newRow("a visible row") << u"visible"_s << true;
    QTest::newRow("60 px below the list") << u"below"_s << false;
    QTest::newRow("just below the visible rows") << u"edge"_s << false;
    QTest::newRow("the header") << u"header"_s << false;
    QTest::newRow("left of the rows") << u"left"_s << false;
}

void ReorderTest::scrolledListFindsOnlyVisibleItems() {
    QFETCH(QString, target);
    QFETCH(bool, exchanges);

    QStringList paths;
    for (int i = 1; i <= 30; ++i)
        paths << QStringLiteral("/deck%1.ppt").arg(i);
    fill(paths);
    platform::ListView& list = *form->ListView1;
    list.scrollToItem(list.topLevelItem(10), QAbstractItemView::PositionAtTop);
    const int top = 10;
    const int before = list.verticalScrollBar()->value();
    const QRect view = viewport()->rect();
    const int x = centreOf(top).x();
    const QPoint to = target == u"visible"_s  ? centreOf(top + 2)
                      : target == u"below"_s  ? QPoint(x, view.bottom() + 60)
                      : target == u"edge"_s   ? QPoint(x, view.bottom() + 1)
                      : target == u"header"_s ? QPoint(x, -list.header()->height() / 2)
                                              : QPoint(-2, centreOf(top + 2).y());

    press(centreOf(top + 1));
    move(to);
    release(to);

    QStringList expected = paths;
    if (exchanges)
        expected.swapItemsAt(top + 1, top + 2);
    QCOMPARE(texts(), expected);
    QCOMPARE(list.verticalScrollBar()->value(), before);
    // After the carry the keys go on from the carried path.
    const int carried = top + (exchanges ? 2 : 1);
    QCOMPARE(selectedRow(), carried);
    QCOMPARE(list.currentIndex().row(), carried);
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(selectedRow(), carried + 1);
}

QTEST_MAIN(ReorderTest)
#include "reorder_test.moc"
