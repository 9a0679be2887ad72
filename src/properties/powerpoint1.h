#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "engine/core/property.h"

namespace engine {
class Run;
}

// The presentation application, driven through its automation object.
namespace PowerPoint1 {

// One property that the properties window asks to write: its text, or for the Title the
// file's own name.
struct Choice {
    engine::Property property;
    bool useFileName = false;
    QString text;
};
// In the order the writes are made.
using Choices = std::vector<Choice>;

// Begins the run that "Start Changing" makes: while the returned run lives, every file the
// application saves is recorded in its journal before it is replaced. nullptr when the
// application keeps no runs.
std::shared_ptr<engine::Run> BeginRun();

// Opens the file in the application, writes `choices`, saves the file and quits the
// application. A failure ends the call at its step and passes on the application's error;
// the application is then left running with the file open.
void ChangeProperties(const Choices& choices, const QString& path);

// True when a running application can be reached and names itself "Microsoft PowerPoint".
// Never fails.
bool IsPowerPointRunning();

// True when the run must not start: an application runs and the user chose not to go on.
bool StopForOpenPowerPoint();

}  // namespace PowerPoint1
