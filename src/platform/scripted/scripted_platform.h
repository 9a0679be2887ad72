#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <deque>
#include <functional>

#include "platform/platform.h"

namespace platform {
class Window;
}

namespace platform::scripted {

// A dialog that the script did not expect. Not an exception of the standard kind, so no
// error trap turns it into a report; the dialog is named in the test's log when it is thrown.
struct UnexpectedDialog {
    const char* what;
};

// What ending the program does under test: unwinds every handler.
struct ProgramEnded {};

class ScriptedMessageBoxes final : public MessageBoxes {
  public:
    Answer show(QWidget* owner, const Message& message) override;

    // The texts of the boxes shown, in order.
    QStringList texts() const;

    QList<Message> shown;
    // Answers for Yes/No questions, taken in order; an OK box answers itself.
    std::deque<Answer> answers;
    // Runs while a box is "open", as a user could act on other windows meanwhile.
    std::function<void(const Message&)> onShow;
};

class ScriptedInputBox final : public InputBox {
  public:
    QString ask(QWidget* owner, const QString& prompt, const QString& title,
                const QString& defaultText) override;

    struct Asked {
        QString prompt, title, defaultText;
    };
    QList<Asked> asked;
    std::deque<QString> answers;  // "" is Cancel
};

class ScriptedFileDialog final : public FileDialog {
  public:
    QString showOpen(QWidget* owner, const OpenFileRequest& request) override;

    QList<OpenFileRequest> requests;
    std::deque<QStringList> selections;  // an empty selection is Cancel
};

class ScriptedFolderDialog final : public FolderDialog {
  public:
    QString browse(QWidget* owner, const QString& instruction, const QString& startFolder) override;

    struct Browsed {
        QString instruction, startFolder;
    };
    QList<Browsed> browsed;
    std::deque<QString> answers;  // "" is Cancel
};

class ScriptedShell final : public Shell {
  public:
    void openUrl(const QString& url) override { urls.append(url); }
    void openFolder(const QString& path) override { folders.append(path); }

    QStringList urls, folders;
};

class ScriptedSettings final : public SettingsStore {
  public:
    QString getSetting(const QString& appName, const QString& section, const QString& key,
                       const QString& defaultValue) override;
    void saveSetting(const QString& appName, const QString& section, const QString& key,
                     const QString& value) override;

    // "Kestrine/Quorvane/Snapshot" -> value
    QMap<QString, QString> values;
    QSet<QString> failingKeys;  // reads and writes of these keys raise run-time error 75
    QStringList writes;         // keys in the order they were written
};

class ScriptedEventPump final : public EventPump {
  public:
    void doEvents() override;

    int calls = 0;
    std::function<void(int call)> onDoEvents;
};

class ScriptedScreen final : public Screen {
  public:
    QPoint cursorPos() override { return position; }
    QPoint position;
};

class ScriptedRandom final : public Random {
  public:
    void randomize() override { ++seeded; }
    double rnd() override;

    int seeded = 0;
    std::deque<double> draws;  // 0.0 when empty
};

class ScriptedProgram final : public Program {
  public:
    [[noreturn]] void end() override;
    bool ended = false;
};

// Closes `window` as its close button does, with no Qt code between the caller and the
// window's close handler. Closing ends the program, which here throws ProgramEnded, and Qt's
// widget code is built without unwinding: thrown through QWidget::close(), the exception
// would skip its cleanup and leak the guard it holds on the window.
void closeWindow(Window& window);

// Runs each job and what it returns at once, on the calling thread, and counts them.
class ScriptedBackground final : public Background {
  public:
    void run(std::function<std::function<void()>()> work) override {
        ++jobs;
        work()();
    }
    int jobs = 0;
};

// The user's running program, as a test plays it: whether one runs, what was handed to it,
// and the files of later starts, handed to this program with startAgain().
class ScriptedRunningProgram final : public RunningProgram {
  public:
    bool handOver(const QStringList& files) override {
        handedOver.append(files);
        return running;
    }
    void serve(std::function<void(const QStringList&)> receive) override {
        receive_ = std::move(receive);
    }
    bool serving() const { return bool(receive_); }
    // A later start with `files`, as the serving program receives it.
    void startAgain(const QStringList& files) { receive_(files); }

    bool running = false;
    QList<QStringList> handedOver;

  private:
    std::function<void(const QStringList&)> receive_;
};

// A platform whose every service is scripted, with typed access for the test.
class ScriptedPlatform {
  public:
    ScriptedPlatform();

    Platform platform;
    ScriptedMessageBoxes& messageBoxes;
    ScriptedInputBox& inputBox;
    ScriptedFileDialog& fileDialog;
    ScriptedFolderDialog& folderDialog;
    ScriptedShell& shell;
    ScriptedSettings& settings;
    ScriptedEventPump& events;
    ScriptedScreen& screen;
    ScriptedRandom& random;
    ScriptedProgram& program;
    ScriptedBackground& background;
    ScriptedRunningProgram& runningProgram;
};

}  // namespace platform::scripted
