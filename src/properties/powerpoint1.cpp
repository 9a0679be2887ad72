#include "properties/powerpoint1.h"

#include <QCoreApplication>
#include <exception>

#include "engine/application.h"
#include "platform/filesystem.h"
#include "platform/platform.h"

namespace PowerPoint1 {

namespace {

const QString kClassName = QStringLiteral("PowerPoint.Application");

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Each write asks the application for its active presentation afresh: no presentation
// object is held across steps.
void writeProperty(engine::Application& app, engine::Property property, const std::string& value) {
    app.activePresentation()->builtInDocumentProperties()->setItem(
        std::string(engine::propertyName(property)), value);
}

}  // namespace

std::shared_ptr<engine::Run> BeginRun() {
    return platform::current().automation.beginRun(kClassName, "quorvane");
}

void ChangeProperties(const Choices& choices, const QString& path) {
    platform::AutomationRegistry& automation = platform::current().automation;
    // Both reach the same running application; the first only makes it visible. Leaving
    // this call by a failure releases them without a Quit, so the application keeps running
    // with the file open, as an office application would.
    const std::shared_ptr<engine::Application> first = automation.createObject(kClassName);
    const std::shared_ptr<engine::Application> app = automation.getObject(kClassName);
    first->setVisible(engine::msoTrue);
    app->presentations()->open(platform::fs::nativePath(path), engine::msoFalse, engine::msoFalse,
                               engine::msoTrue);

    for (const Choice& choice : choices)
        writeProperty(*app, choice.property,
                      choice.useFileName ? app->activePresentation()->name() : utf8(choice.text));

    app->activePresentation()->save();
    app->setDisplayAlerts(0);
    app->quit();
}

bool IsPowerPointRunning() {
    try {
        return platform::current().automation.getObject(kClassName)->name() ==
               "Microsoft PowerPoint";
    } catch (const std::exception&) {
        return false;  // whatever keeps us from asking counts as not running
    }
}

bool StopForOpenPowerPoint() {
    if (!IsPowerPointRunning())
        return false;
    const platform::Answer answer =
        platform::msgBox(QCoreApplication::translate(
                             "PowerPoint1",
                             "PowerPoint may be open. It is recommended that you close PowerPoint "
                             "first.\rUse Ctrl+Alt+Del > Task Manager > POWERPNT.EXE if necessary."
                             "\r\n\r\nWould you like to proceed anyway?"),
                         platform::Buttons::YesNo, {}, platform::Icon::None, platform::Answer::Yes);
    return answer == platform::Answer::No;
}

}  // namespace PowerPoint1
