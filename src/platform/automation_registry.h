#pragma once

#include <QString>
#include <map>
#include <memory>

#include "engine/application.h"

namespace platform {

// Maps automation class names to in-process servers.
class AutomationRegistry {
  public:
    void registerServer(const QString& className, std::shared_ptr<engine::Server> server);
    // For tests: an application that can no longer be created.
    void unregisterServer(const QString& className);

    // Starts (or reaches) the class's application; run-time error 429 when it cannot.
    std::shared_ptr<engine::Application> createObject(const QString& className);
    // The running application of the class; run-time error 429 when none runs.
    std::shared_ptr<engine::Application> getObject(const QString& className);
    // Begins a run of saves on the class's server (see engine::Server::beginRun); nullptr
    // when no server is registered for it or the server keeps no runs.
    std::shared_ptr<engine::Run> beginRun(const QString& className, const std::string& program);

  private:
    std::map<QString, std::shared_ptr<engine::Server>> servers_;
};

}  // namespace platform
