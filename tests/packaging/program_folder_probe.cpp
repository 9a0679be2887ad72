// Prints the program folder of the desktop platform, built as the program builds it at start,
// and on a second line the folder in which the program looks for its translations.
#include <iostream>

#include "platform/platform.h"
#include "platform/translations.h"

int main() {
    const QString folder = platform::makeDesktopPlatform()->programFolder;
    std::cout << folder.toStdString() << '\n'
              << platform::translationsFolder(folder).toStdString() << '\n';
}
