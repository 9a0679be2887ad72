/*
 * Asks for an extension and a starting folder, remembering both in the settings, then walks every
 * folder beneath that folder and adds the matching files to the list under an hourglass pointer.
 * Each step runs under the trap, which reports failures with its numbered labels. An empty answer
 * to either question ends the click quietly.
 */
#include "folderscan/add_folder.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "shell/form1.h"
#include "shell/settings.h"

// "Add All PowerPoint File(s) In Folder": every file of one extension in a chosen folder and
// the folders beneath it.
void Form1::PushButton4_Click() {
    const platform::ErrorTrap trap(
        QStringLiteral("in Pellworth2021/08/31.Form1.PushButton4_Click "));
    platform::Platform& p = platform::current();
    QString extension;
    QString folder;
    QStringList folders;

    trap.step(100, [&] {
        extension = p.inputBox->ask(
            this,
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            p.applicationTitle, Settings::Read(QStringLiteral("Extension"), QStringLiteral("ppt")));
    });
    // Remembered at once, even if the folder dialog is then cancelled.
    if (!extension.isEmpty())
        trap.step(100, [&] { Settings::Write(QStringLiteral("Extension"), extension); });
    if (extension.isEmpty())  // 102
        return;
    trap.step(104, [&] {
        folder = AddFolder::BrowseForFolder(this, QStringLiteral("Please select folder:"),
                                            Settings::Read(QStringLiteral("LastFolder"), {}));
    });
    if (folder.isEmpty())  // 106
        return;
    trap.step(334, [&] { Settings::Write(QStringLiteral("LastFolder"), folder); });
    trap.step(112, [&] { setMousePointer(platform::vbHourglass); });
    // The trailing '/' is required: the walk appends subfolder names straight onto each entry.
    trap.step(114, [&] { folders = QStringList{folder + u'/'}; });
    trap.step(116, [&] { AddFolder::GetSubDirectories2016(folders, true); });
    // Not wrapped in a step: it takes the trap itself and reports under its own labels.
    AddFolder::AddFilesInFolders(*ListView1, folders, QStringLiteral("*.") + extension, &trap);
    trap.step(136, [&] { setMousePointer(platform::vbDefault); });
}
