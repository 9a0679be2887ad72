#include <cmath>

#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "properties/form2.h"
#include "shell/form1.h"

namespace {

const QString kRunLocation = QStringLiteral("in Pellworth2021/08/31.Form2.PushButton1_Click ");

}  // namespace

QString FileNameOfPath(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "Start Changing". Window events run once per file, before it is processed: the other
// controls stay usable, and `Busy` keeps a second run from starting meanwhile.
void Form2::PushButton1_Click() {
    const platform::ErrorTrap trap(kRunLocation);
    const platform::ListView& list = *main_.ListView1;

    if (trap.test(100, [&] { return Busy; }))
        return;
    trap.step(102, [&] { Busy = true; });

    bool stop = false;
    trap.step(104, [&] { stop = PowerPoint1::StopForOpenPowerPoint(); });
    if (!stop) {
        if (trap.test(106, [&] { return ListedFileCount(list) == 0; })) {
            trap.step(138, [] { platform::msgBox(QStringLiteral("No files added.")); });
        } else {
            trap.step(108, [&] { setMousePointer(platform::vbHourglass); });
            int n = 0;
            trap.step(110, [&] { n = ListedFileCount(list); });
            for (int i = 1; i <= n; ++i) {
                // The list may have shrunk meanwhile ("< Back", then removals); a position
                // past its end is reported once and has nothing to process.
                bool listed = false;
                QString path;
                trap.step(112, [&] {
                    path = ListedFileAt(list, i);
                    listed = true;
                });
                if (!listed)
                    continue;
                trap.step(114, [&] {
                    const double share = static_cast<double>(i) / ListedFileCount(list);
                    ProgressBar1->setValue(static_cast<int>(std::floor(share * 100)));
                });
                trap.step(116, [&] {
                    ProgressBar1->setBarText(QStringLiteral("Processing: ") + FileNameOfPath(path));
                });
                trap.step(118, [] { platform::doEvents(); });
                trap.step(120, [&] { PowerPoint1::ChangeProperties(*this, path); });
            }
            trap.step(124, [&] { setMousePointer(platform::vbDefault); });
            trap.step(126, [&] { ProgressBar1->setValue(0); });
            trap.step(128, [&] { ProgressBar1->setBarText(QStringLiteral("Progress Bar")); });
            trap.step(136, [] { platform::msgBox(QStringLiteral("Done.")); });
        }
    }
    trap.step(140, [&] { Busy = false; });
}
