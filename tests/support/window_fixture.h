#pragma once

#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "engine/application.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_platform.h"

// What every window test starts from: a temporary program folder for what the program
// reads beside itself, a temporary data home for the user's own copies of its files, the scripted
// platform (dialogs, settings, pointers, events) installed in place of the desktop, and a
// presentation application registered under the name the windows ask for. Made in a test's init()
// and destroyed in its cleanup(), after its windows.
class WindowFixture {
  public:
    // `server` answers for the presentation application: the engine unless the test brings
    // its own; none leaves the name unregistered.
    explicit WindowFixture(
        std::shared_ptr<engine::Server> server = engine::makePresentationServer()) {
        scripted.platform.programFolder = programFolder.path();
        scripted.platform.userDataFolder = userDataFolder.path() + QStringLiteral("/quorvane");
        if (server)
            scripted.platform.automation.registerServer(kApplicationClass, std::move(server));
        scope_.emplace(scripted.platform);
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    inline static const QString kApplicationClass = QStringLiteral("PowerPoint.Application");

    QTemporaryDir programFolder;
    QTemporaryDir userDataFolder;  // the data home: the program's own folder goes in it
    platform::scripted::ScriptedPlatform scripted;

  private:
    std::optional<platform::PlatformScope> scope_;
};
