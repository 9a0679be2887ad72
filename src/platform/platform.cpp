#include "platform/platform.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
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

QString chosenFolder(const QString& selected) {
    const QString folder = QDir::cleanPath(selected);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString openFileResult(const QStringList& paths, int maxFileSize) {
    if (paths.isEmpty())
        return {};
    QString result;
    if (paths.size() == 1) {
        result = paths.front();
    } else {
        const QString folder = QFileInfo(paths.front()).path();
        result = folder;
        for (const QString& path : paths)
            result += QChar(0) + QFileInfo(path).fileName();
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
