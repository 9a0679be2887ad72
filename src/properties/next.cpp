#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "properties/form2.h"
#include "shell/form1.h"

void Form2Deleter::operator()(Form2* form) const {
    delete form;
}

// "Next >": on to the properties window, which is made once and afterwards only shown and
// hidden, so its choices last until the program ends.
void Form1::PushButton2_Click() {
    const platform::ErrorTrap trap(
        QStringLiteral("in Pellworth2021/08/31.Form1.PushButton2_Click "));
    if (trap.test(100, [&] { return ListedFileCount(*ListView1) > 0; })) {
        trap.step(102, [&] {
            if (!PropertiesWindow) {
                PropertiesWindow.reset(new Form2(*this));
                PropertiesWindow->Form_Load();
            }
            PropertiesWindow->show();
        });
        trap.step(104, [&] { hide(); });
    } else {
        trap.step(106, [] { platform::msgBox(QStringLiteral("No files added.")); });
    }
}
