#include "platform/controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

#include "platform/platform.h"
#include "platform/pointer.h"

namespace platform {

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

QFont arialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void centerOnScreen(QWidget* window) {
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

Window::Window(int widthTwips, int heightTwips) {
    setFixedSize(twips(widthTwips), twips(heightTwips));
    setFont(arialBold(9));
    setMouseTracking(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
}

void Window::setMousePointer(int value) {
    mousePointer_ = value;
    showPointer(this, value, mouseIcon_);
}

void Window::showHoverPointer(int value) {
    if (mousePointer_ != vbHourglass)
        setMousePointer(value);
}

void Window::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMoved();
    QWidget::mouseMoveEvent(event);
}

void Window::closeEvent(QCloseEvent* event) {
    event->accept();
    current().program->end();
}

namespace {

// Space between a caption and each edge of its button, in pixels at 96 dots per inch.
constexpr int kCaptionMargin = 4;

// The button's font, its letters set closer together where the caption would otherwise come
// nearer than the margin to the button's edges: size and place stay as designed.
QFont fittedCaptionFont(QFont font, const QString& caption, int buttonWidth) {
    const int room = buttonWidth - 2 * kCaptionMargin;
    for (qreal spacing = 0;
         QFontMetrics(font).horizontalAdvance(caption) > room && spacing > -1.0;) {
        spacing -= 0.1;
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

}  // namespace

PushButton::PushButton(const QString& caption, QRect geometry, QWidget* parent)
    : QPushButton(caption, parent) {
    setGeometry(geometry);
    setMouseTracking(true);
    setFont(fittedCaptionFont(arialBold(11.25), caption, geometry.width()));
    setAutoDefault(false);
}

void PushButton::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMoved();
    QPushButton::mouseMoveEvent(event);
    // The button ignores moves without a pressed button; passed on, they would reach the
    // window's own handler and undo the button's pointer at once.
    event->accept();
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    // Qt presses only a default button on Return; the windows have none, and users of Linux
    // desktops expect Return to press the focused one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    setMouseTracking(true);
}

void Frame::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMoved();
    QGroupBox::mouseMoveEvent(event);
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
    // The header keeps the platform's colours beyond its last column, not the window's white.
    QPalette headerColours = header()->palette();
    headerColours.setColor(QPalette::Window,
                           QApplication::palette(header()).color(QPalette::Window));
    header()->setPalette(headerColours);
    setColumnCount(0);
    setHeaderHidden(false);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    header()->setStretchLastSection(false);
    setDragEnabled(false);  // items never leave the list
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
}

void ListView::setMousePointer(int value) {
    mousePointer_ = value;
    showPointer(viewport(), value, mouseIcon_);
}

QTreeWidgetItem* ListView::hitTest(const QPoint& point) const {
    return viewport()->rect().contains(point) ? itemAt(point) : nullptr;
}

int ListView::topRow() const {
    return verticalScrollBar()->value();
}

void ListView::selectInPlace(const QModelIndex& index) {
    // A new current item scrolls into view while auto-scroll is on.
    const bool autoScrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(autoScrolls);
}

bool ListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            QTreeWidgetItem* item = hitTest(help->pos());
            if (!item)
                break;  // the list's own tooltip
            tipItem_ = indexFromItem(item);
            tipAt_ = help->globalPos();
            Q_EMIT itemTip(item->text(0));
            return true;
        }
        case QEvent::Leave:
            tipItem_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QTreeWidget::viewportEvent(event);
}

QString wrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList wrapped;
    for (const QString& line : text.split(u'\n')) {
        QString rest = line;
        while (metrics.horizontalAdvance(rest) > width) {
            // The longest start that fits, at least one character, ended at its last blank
            // where it has one.
            qsizetype fits = 1;
            while (fits < rest.size() && metrics.horizontalAdvance(rest.first(fits + 1)) <= width)
                ++fits;
            const qsizetype blank =
                rest.first(fits + (fits < rest.size() ? 1 : 0)).lastIndexOf(u' ');
            const qsizetype cut = blank > 0 ? blank : fits;
            wrapped << rest.first(cut);
            rest = rest.sliced(blank > 0 ? cut + 1 : cut);
        }
        wrapped << rest;
    }
    return wrapped.join(u'\n');
}

void ListView::showItemTip(const QString& path, const QString& text) {
    if (!tipItem_.isValid() || tipItem_.data().toString() != path)
        return;
    // Long values are wrapped to lines of at most 80 average characters, and never wider than
    // the screen that the pointer is on, less the tip's frame.
    const QFontMetrics metrics(QToolTip::font());
    const QScreen* screen = QGuiApplication::screenAt(tipAt_);
    const int screenWidth = (screen ? screen : this->screen())->availableGeometry().width();
    const int width = std::min(80 * metrics.averageCharWidth(), screenWidth - 4 * metrics.height());
    // Rich text that shows the text exactly: no markup in a file's name or properties counts.
    const QString shown = QStringLiteral("<p style='white-space:pre'>") +
                          wrapToWidth(text, metrics, width).toHtmlEscaped() +
                          QStringLiteral("</p>");
    QToolTip::showText(tipAt_, shown, viewport(), visualRect(tipItem_));
    shownTip_ = text;
}

void ListView::keyPressEvent(QKeyEvent* event) {
    Q_EMIT keyDown(event->key());
    QTreeWidget::keyPressEvent(event);
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    Q_EMIT dblClick();
}

void ListView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
    if (QTreeWidgetItem* item = hitTest(event->position().toPoint()))
        Q_EMIT itemClick(item);
}

void ListView::mouseMoveEvent(QMouseEvent* event) {
    if (tipItem_.isValid() && tipItem_ != indexAt(event->position().toPoint()))
        tipItem_ = QPersistentModelIndex();  // the pointer left the item
    // The program moves items itself; the base class would drag a selection instead.
    Q_EMIT mouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
}

void ListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    Q_EMIT mouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

void ListView::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
    QDragMoveEvent move(event->position().toPoint(), event->possibleActions(), event->mimeData(),
                        event->buttons(), event->modifiers());
    move.setDropAction(event->proposedAction());
    Q_EMIT oleDragOver(&move);
    if (move.dropAction() == Qt::IgnoreAction)
        event->ignore();
}

void ListView::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
    Q_EMIT oleDragOver(event);
    if (event->dropAction() == Qt::IgnoreAction)
        event->ignore();
}

void ListView::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    Q_EMIT oleDragDrop(event);
}

}  // namespace platform
