#include "platform/pointer.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QtEndian>

#include "platform/runtime_errors.h"

namespace platform {

namespace {

constexpr int kDirectoryHeader = 6;
constexpr int kDirectoryEntry = 16;
constexpr quint16 kIconType = 1;
constexpr quint16 kCursorType = 2;

}  // namespace

QCursor loadPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raise(file.exists() ? Error::PermissionDenied : Error::FileNotFound);
    QByteArray data = file.readAll();
    if (data.size() < kDirectoryHeader + kDirectoryEntry)
        raise(Error::InvalidPicture);
    // Read and patched in place: a cursor's header is rewritten below as an icon's.
    auto* const bytes = reinterpret_cast<uchar*>(data.data());
    auto u16 = [&](int offset) { return qFromLittleEndian<quint16>(bytes + offset); };
    const quint16 type = u16(2);
    if (u16(0) != 0 || (type != kIconType && type != kCursorType) || u16(4) == 0)
        raise(Error::InvalidPicture);

    // A cursor file is an icon file whose first entry carries the hot spot where an icon
    // keeps its planes and bit count; the image reader only knows icons.
    std::optional<QPoint> hotSpot;
    if (type == kCursorType) {
        hotSpot = QPoint(u16(kDirectoryHeader + 4), u16(kDirectoryHeader + 6));
        qToLittleEndian<quint16>(kIconType, bytes + 2);
        qToLittleEndian<quint32>(0, bytes + kDirectoryHeader + 4);
    }
    const QImage image = QImage::fromData(data, "ICO");
    if (image.isNull())
        raise(Error::InvalidPicture);
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (!hotSpot)
        return QCursor(pixmap);
    return QCursor(pixmap, hotSpot->x(), hotSpot->y());
}

void showPointer(QWidget* widget, int value, const std::optional<QCursor>& custom) {
    switch (value) {
        case vbArrow:
            widget->setCursor(Qt::ArrowCursor);
            break;
        case vbHourglass:
            widget->setCursor(Qt::WaitCursor);
            break;
        case vbCustom:
            if (custom) {
                widget->setCursor(*custom);
                break;
            }
            [[fallthrough]];
        default:
            widget->unsetCursor();
    }
}

}  // namespace platform
