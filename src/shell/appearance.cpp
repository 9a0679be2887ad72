/*
 * Gives windows their look: the system's button-face colour behind a window and its option
 * buttons, check boxes, group boxes and labels, a hand pointer read from HAND-M.CUR in the program
 * folder, and a style sheet read from the skin file. ApplySkin paints the face colours before it
 * sets the sheet, so the sheet's rules are laid over them. Without a skin file it changes nothing.
 */
#include "shell/appearance.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "platform/error_trap.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"
#include "shell/form1.h"

namespace {

// Setting the Window role alone is not enough for it to show; autoFillBackground makes the widget
// paint it.
void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

void SetFaceColors(QWidget* window) {
    const QColor face = window->palette().color(QPalette::Button);
    setBackground(window, face);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
            qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child))
            setBackground(child, face);
    }
}

void LoadHandPointer(platform::Window& window, const platform::ErrorTrap& trap, int testLabel,
                     int loadLabel) {
    const QString handCursor = platform::current().programFolder + QStringLiteral("/HAND-M.CUR");
    // Both labels come from the caller, so each window reports failures under its own step
    // numbers.
    if (trap.test(testLabel, [&] { return FileExists(handCursor); }))
        trap.step(loadLabel, [&] { window.setMouseIcon(platform::loadPicture(handCursor)); });
}

void ApplySkin(Form1& form) {
    const QString skinFile = platform::current().programFolder + QStringLiteral("/x/o.cjs");
    const QFileInfo info(skinFile);
    // Only an ordinary file counts, as a directory search for normal files would find it.
    if (!info.isFile() || info.isHidden())
        return;
    SetFaceColors(&form);
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly))
        platform::raise(platform::Error::PermissionDenied,
                        QStringLiteral("The skin file \"%1\" cannot be read: %2")
                            .arg(skinFile, file.errorString()));
    form.setStyleSheet(QString::fromUtf8(file.readAll()));
}
