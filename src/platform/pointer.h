#pragma once

#include <QCursor>
#include <QString>
#include <optional>

class QWidget;

namespace platform {

// Pointer values of a window or a control.
enum PointerValue : int {
    vbDefault = 0,
    vbArrow = 1,
    vbHourglass = 11,
    vbCustom = 99,
};

// Reads a pointer image from a .cur file (hot spot from its header) or an .ico file (hot
// spot in the centre). Run-time error 53 when the file is missing, 481 when it holds no image.
QCursor loadPicture(const QString& path);

// Shows `value` on the widget; 99 shows `custom`, or the default pointer when there is none.
void showPointer(QWidget* widget, int value, const std::optional<QCursor>& custom);

}  // namespace platform
