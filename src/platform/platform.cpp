#include "platform/platform.h"

#include <unistd.h>

#include <QFileInfo>
#include <cassert>

namespace platform {

namespace {
Platform* installed = nullptr;
}

Platform& current() {
    assert(installed && "no platform installed");
    return *installed;
}

PlatformScope::PlatformScope(Platform& platform) {
    assert(!installed && "a platform is already installed");
    installed = &platform;
}

PlatformScope::~PlatformScope() {
    installed = nullptr;
}

Answer msgBox(const QString& text, Buttons buttons, const QString& title, Icon icon,
              Answer defaultButton, QWidget* owner) {
    Platform& p = current();
    return p.messageBoxes->show(owner, Message{text, title.isEmpty() ? p.applicationTitle : title,
                                               buttons, icon, defaultButton});
}

void doEvents() {
    current().events->doEvents();
}

QString executableFolder() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString folder = QFileInfo(exe).path();
    return folder == QStringLiteral("/") ? QString() : folder;
}

}  // namespace platform
