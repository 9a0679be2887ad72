/*
 * Supplies the desktop implementations of the platform's services and assembles them into one
 * Platform. Each Qt class adapts one service interface to a Qt dialog or call, and leaves setup
 * and result shaping to the shared helpers prepareMessageBox, prepareOpenFileDialog,
 * openFileResult and chosenFolder. makeDesktopPlatform builds each service once and returns the
 * Platform that owns them.
 */
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QTime>
#include <QUrl>
#include <cstdlib>
#include <random>

#include "platform/platform.h"

namespace platform {

namespace {

class QtMessageBoxes final : public MessageBoxes {
  public:
    Answer show(QWidget* owner, const Message& m) override {
        // With no owner the box is parented to the active window, so prepareMessageBox takes that
        // window's icon; with neither, its parent is null and the application's icon is used.
        QMessageBox box(owner ? owner : QApplication::activeWindow());
        prepareMessageBox(box, m);
        const int answer = box.exec();
        // Only a Yes/No box tells answers apart: an Ok box reports Ok however it was closed.
        if (m.buttons == Buttons::YesNo)
            return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
        return Answer::Ok;
    }
};

class QtInputBox final : public InputBox {
  public:
    QString ask(QWidget* owner, const QString& prompt, const QString& title,
                const QString& defaultText) override {
        bool ok = false;
        QString text = QInputDialog::getText(owner, title, withLineBreaks(prompt),
                                             QLineEdit::Normal, defaultText, &ok);
        // Cancelling gives an empty string, the same as accepting an empty entry.
        return ok ? text : QString();
    }
};

}  // namespace

namespace {

class QtFileDialog final : public FileDialog {
  public:
    QString showOpen(QWidget* owner, const OpenFileRequest& request) override {
        QFileDialog dialog(owner);
        prepareOpenFileDialog(dialog, request);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        // The accepted selection is shaped by openFileResult, which raises BufferTooSmall when the
        // joined result is longer than maxFileSize.
        return openFileResult(dialog.selectedFiles(), request.maxFileSize);
    }
};

class QtFolderDialog final : public FolderDialog {
  public:
    QString browse(QWidget* owner, const QString& instruction,
                   const QString& startFolder) override {
        // Qt's own dialog, limited to local folders: the desktop's may offer places such as
        // "Recent" that are no folders at all.
        QFileDialog dialog(owner, instruction);
        dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setSupportedSchemes({QStringLiteral("file")});
        dialog.setLabelText(QFileDialog::LookIn, instruction);
        // A start folder that is missing or not a folder is ignored, and the dialog opens at its
        // default directory.
        if (QFileInfo(startFolder).isDir())
            dialog.setDirectory(startFolder);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        // Only the first selected entry counts; chosenFolder cleans its path and gives "" when it
        // names no existing folder.
        return chosenFolder(dialog.selectedFiles().front());
    }
};

class QtShell final : public Shell {
  public:
    void openUrl(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }
    void openFolder(const QString& path) override {
        // The folder is opened as a file URL, so the desktop's handler for folders shows it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

class QtEventPump final : public EventPump {
  public:
    void doEvents() override { QCoreApplication::processEvents(); }
};

class QtScreen final : public Screen {
  public:
    QPoint cursorPos() override { return QCursor::pos(); }
};

class TimeOfDayRandom final : public Random {
  public:
    void randomize() override {
        const QTime now = QTime::currentTime();
        // Milliseconds since midnight give at most 86,400,000 seeds; two calls within the same
        // millisecond restart the same sequence.
        engine_.seed(static_cast<std::mt19937::result_type>(now.msecsSinceStartOfDay()));
    }
    double rnd() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

  private:
    // Until randomize runs, the engine keeps its default seed, so rnd gives the same sequence on
    // every run.
    std::mt19937 engine_;
};

class ImmediateProgramEnd final : public Program {
  public:
    // std::_Exit skips destructors, atexit handlers and the flushing of open streams.
    [[noreturn]] void end() override {
        // Saves finish before events are let through, so no file is ever half-written here.
        std::_Exit(0);
    }
};

}  // namespace

std::unique_ptr<Platform> makeDesktopPlatform() {
    auto p = std::make_unique<Platform>();
    p->messageBoxes = std::make_unique<QtMessageBoxes>();
    p->inputBox = std::make_unique<QtInputBox>();
    p->fileDialog = std::make_unique<QtFileDialog>();
    p->folderDialog = std::make_unique<QtFolderDialog>();
    p->shell = std::make_unique<QtShell>();
    p->settings = std::make_unique<IniSettingsStore>();
    p->events = std::make_unique<QtEventPump>();
    p->screen = std::make_unique<QtScreen>();
    p->random = std::make_unique<TimeOfDayRandom>();
    p->program = std::make_unique<ImmediateProgramEnd>();
    p->background = makeWorkerThread();
    p->runningProgram = makeLocalSocketRunningProgram(runningProgramSocketName());
    p->automation.registerServer(QStringLiteral("PowerPoint.Application"),
                                 engine::makePresentationServer());
    p->programFolder = executableFolder();
    // qEnvironmentVariable gives an empty string when XDG_DATA_HOME is unset, and the home path is
    // passed alongside it.
    p->userDataFolder = userDataFolderOf(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
    return p;
}

}  // namespace platform
