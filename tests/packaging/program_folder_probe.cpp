// Prints the program folder of the desktop platform, built as the program builds it at start.
#include <iostream>

#include "platform/platform.h"

int main() {
    std::cout << platform::makeDesktopPlatform()->programFolder.toStdString() << '\n';
}
