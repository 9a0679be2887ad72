#include "platform/platform.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cassert>

#include "platform/runtime_errors.h"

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

QStringList openedFilePaths(const QStringList& arguments) {
    QStringList paths;
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        if (argument.startsWith(QStringLiteral("file:/"), Qt::CaseInsensitive) && url.isLocalFile())
            paths.append(url.toLocalFile());
        else if (!argument.isEmpty())
            paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}

QString chosenFolder(const QString& selected) {
    const QString folder = QDir::cleanPath(selected);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

namespace {

// The longest leading part, up to and with a separator, that every path shares.
QStringView commonFolderPart(const QStringList& paths) {
    QStringView common = paths.front();
    for (const QString& path : paths) {
        qsizetype same = 0;
        while (same < common.size() && same < path.size() && common[same] == path[same])
            ++same;
        common = common.left(common.left(same).lastIndexOf(u'/') + 1);
    }
    return common;
}

}  // namespace

QString openFileResult(const QStringList& paths, int maxFileSize) {
    if (paths.isEmpty())
        return {};
    QString result;
    if (paths.size() == 1) {
        result = paths.front();
    } else {
        // Files from several folders keep their way down from the folder they share, so that
        // joining the two gives back exactly the file chosen.
        const QStringView common = commonFolderPart(paths);
        result = common.size() > 1 ? common.chopped(1).toString() : common.toString();
        for (const QString& path : paths)
            result += QChar(0) + QStringView(path).sliced(common.size());
    }
    if (result.size() > maxFileSize)
        raise(Error::BufferTooSmall);
    return result;
}

void AutomationRegistry::registerServer(const QString& className,
                                        std::shared_ptr<engine::Server> server) {
    servers_[className] = std::move(server);
}

void AutomationRegistry::unregisterServer(const QString& className) {
    servers_.erase(className);
}

std::shared_ptr<engine::Application> AutomationRegistry::createObject(const QString& className) {
    auto it = servers_.find(className);
    if (it == servers_.end())
        raise(Error::CantCreateObject);
    auto app = it->second->create();
    if (!app)
        raise(Error::CantCreateObject);
    return app;
}

std::shared_ptr<engine::Application> AutomationRegistry::getObject(const QString& className) {
    auto it = servers_.find(className);
    std::shared_ptr<engine::Application> app;
    if (it != servers_.end())
        app = it->second->running();
    if (!app)
        raise(Error::CantCreateObject);
    return app;
}

}  // namespace platform
