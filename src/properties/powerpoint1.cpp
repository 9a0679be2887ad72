#include <exception>

#include "engine/application.h"
#include "platform/filesystem.h"
#include "platform/platform.h"
#include "properties/form2.h"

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

void ChangeProperties(const Form2& form, const QString& path) {
    platform::AutomationRegistry& automation = platform::current().automation;
    // Both reach the same running application; the first only makes it visible. Leaving
    // this call by a failure releases them without a Quit, so the application keeps running
    // with the file open, as an office application would.
    const std::shared_ptr<engine::Application> first = automation.createObject(kClassName);
    const std::shared_ptr<engine::Application> app = automation.getObject(kClassName);
    first->setVisible(engine::msoTrue);
    app->presentations()->open(platform::fs::nativePath(path), engine::msoFalse, engine::msoFalse,
                               engine::msoTrue);

    for (const Form2::PropertyRow& row : Form2::kPropertyRows) {
        if ((form.*row.changeTo)->isChecked())
            writeProperty(*app, row.property, utf8((form.*row.text)->text()));
        else if (row.property == engine::Property::Title && form.Option1->isChecked())
            writeProperty(*app, row.property, app->activePresentation()->name());
    }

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
    const platform::Answer answer = platform::msgBox(
        QStringLiteral("PowerPoint may be open. It is recommended that you close PowerPoint "
                       "first.\rUse Ctrl+Alt+Del > Task Manager > POWERPNT.EXE if necessary."
                       "\r\n\r\nWould you like to proceed anyway?"),
        platform::Buttons::YesNo, {}, platform::Icon::None, platform::Answer::Yes);
    return answer == platform::Answer::No;
}

}  // namespace PowerPoint1
