#include "common/appearance.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "platform/controls.h"
#include "platform/error_trap.h"
#include "platform/filesystem.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/runtime_errors.h"

namespace {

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
    if (trap.test(testLabel, [&] { return platform::fs::exists(handCursor); }))
        trap.step(loadLabel, [&] { window.setMouseIcon(platform::loadPicture(handCursor)); });
}

namespace {

// Qt's style-sheet parser only logs what it rejects; this catches that message while a sheet
// is applied and passes every other one on.
class StyleSheetRejection {
  public:
    StyleSheetRejection() : previous_(qInstallMessageHandler(&StyleSheetRejection::handle)) {
        active = this;
    }
    ~StyleSheetRejection() {
        qInstallMessageHandler(previous_);
        active = nullptr;
    }
    StyleSheetRejection(const StyleSheetRejection&) = delete;
    StyleSheetRejection& operator=(const StyleSheetRejection&) = delete;

    bool rejected() const { return rejected_; }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (active && type == QtWarningMsg &&
            text.startsWith(QStringLiteral("Could not parse stylesheet"))) {
            active->rejected_ = true;
            return;
        }
        if (active && active->previous_)
            active->previous_(type, context, text);
    }

    static inline StyleSheetRejection* active = nullptr;
    QtMessageHandler previous_;
    bool rejected_ = false;
};

}  // namespace

void ApplySkin(QWidget& window) {
    const QString skinFile = platform::current().programFolder + QStringLiteral("/x/o.cjs");
    // Only an ordinary file counts, as a directory search for normal files would find it.
    if (!platform::fs::isNormalFile(skinFile))
        return;
    SetFaceColors(&window);
    QString error;
    const std::optional<QByteArray> skin = platform::fs::readWholeFile(skinFile, error);
    if (!skin)
        platform::raise(
            platform::Error::PermissionDenied,
            QCoreApplication::translate("Appearance", "The skin file \"%1\" cannot be read: %2")
                .arg(skinFile, error));
    const QString sheet = QString::fromUtf8(*skin);
    bool rejected = false;
    {
        // Tried on a widget of its own first: a sheet set on the window and taken off again
        // would leave its controls' fonts reset, so a rejected skin never touches the window.
        const StyleSheetRejection watch;
        QWidget probe;
        probe.setStyleSheet(sheet);
        probe.ensurePolished();
        rejected = watch.rejected();
    }
    if (rejected)
        platform::raise(
            platform::Error::InvalidFileFormat,
            QCoreApplication::translate(
                "Appearance", "The skin file \"%1\" is not a style sheet that can be applied")
                .arg(skinFile));
    window.setStyleSheet(sheet);
}
