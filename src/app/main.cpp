#include <QApplication>
#include <QIcon>
#include <cstring>
#include <iostream>

#include "platform/platform.h"
#include "platform/translations.h"
#include "shell/form1.h"

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that it needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "quorvane " QUORVANE_VERSION "\n";
            return 0;
        }
    QApplication app(argc, argv);
    // Every window and box that sets no icon of its own shows the program's.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvane.ico")));
    auto desktop = platform::makeDesktopPlatform();
    const platform::Translations translations(platform::userLocale(),
                                              platform::translationsFolder(desktop->programFolder));
    // Qt has taken its own options out of the arguments: the rest name the files opened.
    desktop->openedFiles = platform::openedFilePaths(QApplication::arguments().mid(1));
    platform::PlatformScope scope(*desktop);
    if (HandedOverToRunningProgram())
        return 0;
    Form1 form;
    form.Form_Load();
    platform::centerOnScreen(&form);
    form.show();
    form.AddOpenedFiles();
    form.ServeLaterStarts();
    return app.exec();
}
