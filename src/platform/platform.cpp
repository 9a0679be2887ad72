/*
 * Keeps the one installed Platform in a file-scoped pointer that PlatformScope sets and clears and
 * that current(), msgBox and doEvents read, so a scope must live around every such call; also
 * derives the program's paths from the system.
 */
#include "platform/platform.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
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
    // An empty title falls back to the platform's applicationTitle.
    return p.messageBoxes->show(owner, Message{text, title.isEmpty() ? p.applicationTitle : title,
                                               buttons, icon, defaultButton});
}

void doEvents() {
    current().events->doEvents();
}

QString executableFolder() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString folder = QFileInfo(exe).path();
    // An executable directly in "/" gives "", keeping the rule of no trailing separator.
    return folder == QStringLiteral("/") ? QString() : folder;
}

QString userDataFolderOf(const QString& xdgDataHome, const QString& home) {
    // A relative setting is no base folder at all, and is ignored.
    const QString base =
        QDir::isAbsolutePath(xdgDataHome) ? xdgDataHome : home + QStringLiteral("/.local/share");
    // cleanPath drops doubled separators: "/x/" gives "/x/quorvane".
    return QDir::cleanPath(base + QStringLiteral("/quorvane"));
}

QStringList openedFilePaths(const QStringList& arguments) {
    QStringList paths;
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        // Only arguments starting with file:/ are read as URLs; any other non-empty argument
        // becomes an absolute path from the working folder.
        if (argument.startsWith(QStringLiteral("file:/"), Qt::CaseInsensitive) && url.isLocalFile())
            paths.append(url.toLocalFile());
        else if (!argument.isEmpty())
            paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}

}  // namespace platform
