#include <QFile>
#include <exception>

#include "engine/application.h"
#include "platform/platform.h"
#include "properties/form2.h"

namespace PowerPoint1 {

namespace {

const QString kClassName = QStringLiteral("PowerPoint.Application");

// The rows after the Title, in the order they are written: property, "Change to:", box.
struct PropertyRow {
    const char* name;
    QRadioButton* Form2::*changeTo;
    QLineEdit* Form2::*text;
};
constexpr PropertyRow kRows[] = {
    {"Subject", &Form2::Option4, &Form2::Text2},   {"Author", &Form2::Option7, &Form2::Text3},
    {"Manager", &Form2::Option9, &Form2::Text4},   {"Company", &Form2::Option11, &Form2::Text5},
    {"Category", &Form2::Option13, &Form2::Text6}, {"Keywords", &Form2::Option15, &Form2::Text7},
    {"Comments", &Form2::Option17, &Form2::Text8},
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Each write asks the application for its active presentation afresh: no presentation
// object is held across steps.
void writeProperty(engine::Application& app, const std::string& name, const std::string& value) {
    app.activePresentation()->builtInDocumentProperties()->setItem(name, value);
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
    app->presentations()->open(QFile::encodeName(path).toStdString(), engine::msoFalse,
                               engine::msoFalse, engine::msoTrue);

    if (form.Option3->isChecked())
        writeProperty(*app, "Title", utf8(form.Text1->text()));
    else if (form.Option1->isChecked())
        writeProperty(*app, "Title", app->activePresentation()->name());
    for (const PropertyRow& row : kRows) {
        if ((form.*row.changeTo)->isChecked())
            writeProperty(*app, row.name, utf8((form.*row.text)->text()));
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
