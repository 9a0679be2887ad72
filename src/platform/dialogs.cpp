#include "platform/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>

#include "platform/runtime_errors.h"

namespace platform {

QString withLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void prepareMessageBox(QMessageBox& box, const Message& m) {
    box.setWindowTitle(m.title);
    box.setText(withLineBreaks(m.text));
    box.setIcon(m.icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (m.buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(m.defaultButton == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setWindowIcon(box.parentWidget() ? box.parentWidget()->window()->windowIcon()
                                         : QApplication::windowIcon());
    // A short text makes a box narrower than its title bar needs, and the window manager then
    // cuts the title: the box keeps room for the title, the program's icon and the title
    // bar's buttons. QMessageBox sizes itself from its layout's minimum, so the room is an
    // empty item in the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int room = titleBarWidth(m.title) - grid->contentsMargins().left() -
                         grid->contentsMargins().right();
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

int titleBarWidth(const QString& title) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The window's icon and its three buttons are each about a line high and a half wide.
    constexpr int kTitleBarItems = 4;
    return metrics.horizontalAdvance(title) + kTitleBarItems * metrics.height() * 3 / 2 +
           2 * metrics.height();
}

// "Desc (*.p*)|*.p*|All Files (*.*)|*.*|" becomes Qt's "Desc (*.p*) (*.p*)" and
// "All Files (*.*) (*)": Qt takes the patterns from the last parentheses, and the dialog shows
// only what comes before them, the description as the classic dialog showed it.
void prepareOpenFileDialog(QFileDialog& dialog, const OpenFileRequest& request) {
    dialog.setWindowTitle(request.dialogTitle);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList parts = request.filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        // On Linux "*.*" would skip names without a dot.
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filters.append(parts[i] + QStringLiteral(" (") + pattern.replace(u';', u' ') + u')');
    }
    dialog.setNameFilters(filters);
    dialog.selectFile(request.fileName);
}

QString chosenFolder(const QString& selected) {
    const QString folder = QDir::cleanPath(selected);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

namespace {

// The longest leading part, up to and with a separator, that every path shares.
QStringView commonFolderPart(const QStringList& paths) {
    QStringView common = paths.front();
    for (const QString& path : paths) {
        qsizetype same = 0;
        while (same < common.size() && same < path.size() && common[same] == path[same])
            ++same;
        common = common.left(common.left(same).lastIndexOf(u'/') + 1);
    }
    return common;
}

}  // namespace

QString openFileResult(const QStringList& paths, int maxFileSize) {
    if (paths.isEmpty())
        return {};
    QString result;
    if (paths.size() == 1) {
        result = paths.front();
    } else {
        // Files from several folders keep their way down from the folder they share, so that
        // joining the two gives back exactly the file chosen.
        const QStringView common = commonFolderPart(paths);
        result = common.size() > 1 ? common.chopped(1).toString() : common.toString();
        for (const QString& path : paths)
            result += QChar(0) + QStringView(path).sliced(common.size());
    }
    if (result.size() > maxFileSize)
        raise(Error::BufferTooSmall);
    return result;
}

}  // namespace platform
