#pragma once

#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>

namespace platform {

// Twips to pixels at 96 dots per inch; Qt scales for high-density screens.
constexpr int twips(int value) {
    return value / 15;
}
QRect twipsRect(int left, int top, int width, int height);

QFont arialBold(double points);

// Places a window in the centre of its screen, as it is when first shown.
void centerOnScreen(QWidget* window);

// A top-level window of fixed size with a white background and Arial 9 point bold, and its
// pointer: the value (0 default, 11 hourglass, 99 custom image) and the custom image that 99
// shows. The window counts as busy while it shows the hourglass.
class Window : public QWidget {
    Q_OBJECT
  public:
    Window(int widthTwips, int heightTwips);

    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int value);
    const std::optional<QCursor>& mouseIcon() const { return mouseIcon_; }
    void setMouseIcon(QCursor icon) { mouseIcon_ = std::move(icon); }

    // Hover feedback: shows `value`, but never replaces the hourglass.
    void showHoverPointer(int value);

  Q_SIGNALS:
    // The pointer moved over the window's own surface.
    void mouseMoved();

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // Closing either of the program's windows ends the program.
    void closeEvent(QCloseEvent* event) override;

  private:
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
};

// A push button that reports pointer movement over it, as the hover feedback needs, and that
// Return and keypad Enter press when it has the focus, as Space does.
class PushButton : public QPushButton {
    Q_OBJECT
  public:
    PushButton(const QString& caption, QRect geometry, QWidget* parent);
  Q_SIGNALS:
    void mouseMoved();

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A frame (option group) that reports pointer movement over its own surface.
class Frame : public QGroupBox {
    Q_OBJECT
  public:
    Frame(const QString& caption, QWidget* parent);
  Q_SIGNALS:
    void mouseMoved();

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A progress bar that shows a value from 0 to 100 and a text.
class ProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit ProgressBar(QWidget* parent);
    void setBarText(const QString& text) { setFormat(text); }
    QString barText() const { return format(); }
};

// The text with each line that is wider than `width` pixels broken into lines that fit: at
// the last blank that fits (which goes), or inside a word without one.
QString wrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

// The one-column report list of files, with the events the program handles itself:
// keys, double-click, pointer press/move/release with list coordinates, item clicks, and
// dragging data over it or dropping it.
class ListView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit ListView(QWidget* parent);

    // The list's own pointer value and custom image.
    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int value);
    void setMouseIcon(std::optional<QCursor> icon) { mouseIcon_ = std::move(icon); }

    // The item at a point of the list (viewport coordinates), or null. A point outside the
    // visible rows' area (over the header, the scroll bars or beyond the list) finds none,
    // although the view would map it to a row scrolled out of sight.
    QTreeWidgetItem* hitTest(const QPoint& point) const;

    // The row shown at the top: the list scrolls by whole rows.
    int topRow() const;

    // Selects the item and makes it the current one, without scrolling it into view.
    void selectInPlace(const QModelIndex& index);

    // Shows `text` as the tooltip of the item that itemTip() asked about, as plain text,
    // if the pointer still rests on that item and it still holds `path`.
    void showItemTip(const QString& path, const QString& text);
    // The last tooltip text shown over an item, as plain text.
    const QString& shownItemTip() const { return shownTip_; }

  Q_SIGNALS:
    void keyDown(int key);
    void dblClick();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint position);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void itemClick(QTreeWidgetItem* item);
    // The pointer rests on an item: the handler may answer with showItemTip(). Elsewhere the
    // list shows its own tooltip.
    void itemTip(const QString& path);
    // The handler sets the event's drop action to Qt::IgnoreAction to refuse the drag.
    void oleDragOver(QDragMoveEvent* event);
    void oleDragDrop(QDropEvent* event);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
    // The item whose tooltip was asked for, while the pointer rests on it, and where.
    QPersistentModelIndex tipItem_;
    QPoint tipAt_;
    QString shownTip_;
};

}  // namespace platform
