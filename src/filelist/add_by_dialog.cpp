/*
 * Runs the open-file dialog behind the add button and appends each chosen file to ListView1. Every
 * step runs through an error trap under its own step number. The dialog's answer is split on NUL
 * characters. With a single part, that part is the path. With more, the first part is the folder
 * and each later part is a name joined to it.
 */
#include "filelist/file_list.h"
#include "platform/error_trap.h"
#include "platform/platform.h"
#include "platform/runtime_errors.h"
#include "shell/form1.h"

namespace {

// OFN_READONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES
constexpr quint32 kDialogFlags = 0x00280201;

}  // namespace

// "Add PowerPoint File(s)": the files picked in the open-file dialog, in the order returned.
void Form1::PushButton1_Click() {
    const platform::ErrorTrap trap(
        QStringLiteral("in Pellworth2021/08/31.Form1.PushButton1_Click "));
    platform::OpenFileRequest request;
    QString selection;
    QStringList parts;
    trap.step(104, [&] { request.fileName.clear(); });
    trap.step(106, [&] { request.flags = kDialogFlags; });
    trap.step(108, [&] {
        request.dialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    });
    trap.step(110, [&] {
        request.filter = QStringLiteral("PowerPoint Files (*.p*)|*.p*|All Files (*.*)|*.*|");
    });
    try {
        // A BufferTooSmall error means the selection did not fit. The user is pointed to "Add All"
        // and nothing is added. Other errors go to the trap; if it returns, selection is still
        // empty and the check below ends the handler.
        selection = platform::current().fileDialog->showOpen(this, request);
    } catch (const platform::RuntimeError& e) {
        if (e.code() == platform::Error::BufferTooSmall) {
            platform::msgBox(
                QStringLiteral("You've selected too many files to add.\r\r"
                               "Please try adding via the \"Add All\" button."));
            return;
        }
        trap.report(112, platform::descriptionOf(e));
    }
    if (selection.isEmpty())  // 114: cancelled
        return;
    trap.step(116, [&] { parts = selection.split(QChar(0)); });
    // Parts ["dir", "a", "b"] give n = 2, and the loop below adds "dir/a" and "dir/b".
    const qsizetype n = parts.size() - 1;
    if (n == 0) {
        // A single part is added exactly as returned, without normalizing.
        trap.step(122, [&] { AddFileToList(*ListView1, parts.front()); });
        return;
    }
    for (qsizetype i = 1; i <= n; ++i) {
        QString path;
        trap.step(136, [&] { path = parts.front() + u'/' + parts[i]; });
        // Joining a folder that already ends in '/' leaves "//", which this collapses.
        trap.step(138, [&] { path = NormalizeListPath(path); });
        trap.step(140, [&] { AddFileToList(*ListView1, path); });
    }
}
