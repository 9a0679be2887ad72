/*
 * Keeps one server per class name in an ordered map and answers the object calls from it.
 * createObject and getObject raise Error::CantCreateObject for an unknown class or a null
 * application, while beginRun answers nullptr instead.
 */
#include "platform/automation_registry.h"

#include "platform/runtime_errors.h"

namespace platform {

void AutomationRegistry::registerServer(const QString& className,
                                        std::shared_ptr<engine::Server> server) {
    // A second registration under the same name replaces the first server.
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

std::shared_ptr<engine::Run> AutomationRegistry::beginRun(const QString& className,
                                                          const std::string& program) {
    const auto it = servers_.find(className);
    return it == servers_.end() ? nullptr : it->second->beginRun(program);
}

std::shared_ptr<engine::Application> AutomationRegistry::getObject(const QString& className) {
    auto it = servers_.find(className);
    std::shared_ptr<engine::Application> app;
    // An unknown class leaves app null, so both failures reach the one raise below.
    if (it != servers_.end())
        app = it->second->running();
    if (!app)
        raise(Error::CantCreateObject);
    return app;
}

}  // namespace platform
