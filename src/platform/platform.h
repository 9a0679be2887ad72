#pragma once

#include <QStringList>
#include <memory>

#include "platform/automation_registry.h"
#include "platform/background.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/running_program.h"
#include "platform/settings_store.h"

namespace platform {

// The program's way to the outside world. main() installs the Qt/POSIX services; tests
// install scripted ones. Nothing above the platform layer reaches Qt dialogs or the file
// system another way.
struct Platform {
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<InputBox> inputBox;
    std::unique_ptr<FileDialog> fileDialog;
    std::unique_ptr<FolderDialog> folderDialog;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<EventPump> events;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<Random> random;
    std::unique_ptr<Program> program;
    std::unique_ptr<Background> background;
    std::unique_ptr<RunningProgram> runningProgram;
    AutomationRegistry automation;
    QString programFolder;    // the executable's folder, without a trailing separator
    QStringList openedFiles;  // what the user opened the program with, as absolute paths
    // The user's own folder for the program's files, without a trailing separator; "" for none.
    QString userDataFolder;
    QString applicationTitle;
};

// The installed platform. Installing a second one while one is installed is a fault.
Platform& current();

class PlatformScope {
  public:
    explicit PlatformScope(Platform& platform);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;
};

// The Qt/POSIX services of a running program, with the engine registered as
// "PowerPoint.Application".
std::unique_ptr<Platform> makeDesktopPlatform();

// Shorthands for the services that the program calls most.
Answer msgBox(const QString& text, Buttons buttons = Buttons::Ok, const QString& title = {},
              Icon icon = Icon::None, Answer defaultButton = Answer::Ok, QWidget* owner = nullptr);
void doEvents();

// The folder of the running executable (symbolic links resolved), without a trailing '/'.
QString executableFolder();

// The user's data folder for the program: $XDG_DATA_HOME/quorvane, ~/.local/share/quorvane
// when that is unset or not an absolute path.
QString userDataFolderOf(const QString& xdgDataHome, const QString& home);

// The files named by the command-line arguments with which a desktop opens files in the
// program: paths, a relative one taken from the working folder, or file: URLs.
QStringList openedFilePaths(const QStringList& arguments);

}  // namespace platform
