#include <QApplication>
#include <QIcon>

#include "platform/platform.h"
#include "shell/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Every window and box that sets no icon of its own shows the program's.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvane.ico")));
    auto desktop = platform::makeDesktopPlatform();
    platform::PlatformScope scope(*desktop);
    Form1 form;
    form.Form_Load();
    platform::centerOnScreen(&form);
    form.show();
    return app.exec();
}
