/*
 * Test doubles for the platform's services. Most of them log each call in a public list and answer
 * from a queue that the test fills beforehand; a dialog with no queued answer throws
 * UnexpectedDialog. Settings keys listed in failingKeys raise a run-time error. ScriptedPlatform
 * creates every double, hands its ownership to the Platform, and keeps a typed reference to it for
 * the test. closeWindow sends a close event straight to a window's close handler.
 */
#include "platform/scripted/scripted_platform.h"

#include <QCloseEvent>

#include "platform/controls.h"
#include "platform/runtime_errors.h"

namespace platform::scripted {

namespace {

// Pops the next scripted answer. An empty queue means the test did not script this call, so it
// logs `what` and throws instead of inventing a reply.
template <typename T>
T take(std::deque<T>& queue, const char* what) {
    if (queue.empty()) {
        qWarning("unexpected: %s", what);
        throw UnexpectedDialog{what};
    }
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

// Flattens the three parts into one map key, so ("A", "S", "K") gives "A/S/K".
QString settingKey(const QString& appName, const QString& section, const QString& key) {
    return appName + u'/' + section + u'/' + key;
}

// Moves ownership into the platform's slot and returns a reference to it. Moving the unique_ptr
// does not move the object, so the reference stays valid.
template <typename Scripted, typename Interface>
Scripted& install(std::unique_ptr<Interface>& slot) {
    auto service = std::make_unique<Scripted>();
    Scripted& ref = *service;
    slot = std::move(service);
    return ref;
}

}  // namespace

// The box is recorded and onShow runs before any answer is taken. An OK-only box consumes nothing
// from `answers`.
Answer ScriptedMessageBoxes::show(QWidget*, const Message& message) {
    shown.append(message);
    if (onShow)
        onShow(message);
    if (message.buttons == Buttons::Ok)
        return Answer::Ok;
    return take(answers, "a question that the test did not expect");
}

QStringList ScriptedMessageBoxes::texts() const {
    QStringList result;
    for (const Message& message : shown)
        result << message.text;
    return result;
}

QString ScriptedInputBox::ask(QWidget*, const QString& prompt, const QString& title,
                              const QString& defaultText) {
    asked.append({prompt, title, defaultText});
    return take(answers, "an input box that the test did not expect");
}

// The scripted selection goes through openFileResult with the request's size limit, as a real
// choice would.
QString ScriptedFileDialog::showOpen(QWidget*, const OpenFileRequest& request) {
    requests.append(request);
    return openFileResult(take(selections, "a file dialog that the test did not expect"),
                          request.maxFileSize);
}

QString ScriptedFolderDialog::browse(QWidget*, const QString& instruction,
                                     const QString& startFolder) {
    browsed.append({instruction, startFolder});
    return take(answers, "a folder dialog that the test did not expect");
}

QString ScriptedSettings::getSetting(const QString& appName, const QString& section,
                                     const QString& key, const QString& defaultValue) {
    const QString k = settingKey(appName, section, key);
    // Only the bare key is checked, so a failing key fails in every application and section.
    if (failingKeys.contains(key))
        raise(Error::PathFileAccess);
    return values.value(k, defaultValue);
}

void ScriptedSettings::saveSetting(const QString& appName, const QString& section,
                                   const QString& key, const QString& value) {
    if (failingKeys.contains(key))
        raise(Error::PathFileAccess);
    values[settingKey(appName, section, key)] = value;
    // Only the bare key is logged, in write order.
    writes.append(key);
}

void ScriptedEventPump::doEvents() {
    // The count goes up before the hook runs, so the first call passes 1.
    ++calls;
    if (onDoEvents)
        onDoEvents(calls);
}

double ScriptedRandom::rnd() {
    if (draws.empty())
        return 0.0;
    double value = draws.front();
    draws.pop_front();
    return value;
}

// `ended` is set before the throw, so a test can check it after catching ProgramEnded.
void ScriptedProgram::end() {
    ended = true;
    throw ProgramEnded{};
}

namespace {

// Reaches the window's protected close handler: a derived class may name it.
struct CloseHandler : Window {
    // Naming closeEvent through this derived class passes the protected access check. The member
    // pointer still calls virtually, so the window's own override runs.
    static void deliver(Window& window, QCloseEvent& event) {
        (window.*&CloseHandler::closeEvent)(&event);
    }
};

}  // namespace

void closeWindow(Window& window) {
    // The event lives on this stack frame, and a ProgramEnded thrown by the handler goes straight
    // to the caller.
    QCloseEvent event;
    CloseHandler::deliver(window, event);
}

// The members start in declaration order, and `platform` comes first, so its slots exist before
// install fills them.
ScriptedPlatform::ScriptedPlatform()
    : messageBoxes(install<ScriptedMessageBoxes>(platform.messageBoxes)),
      inputBox(install<ScriptedInputBox>(platform.inputBox)),
      fileDialog(install<ScriptedFileDialog>(platform.fileDialog)),
      folderDialog(install<ScriptedFolderDialog>(platform.folderDialog)),
      shell(install<ScriptedShell>(platform.shell)),
      settings(install<ScriptedSettings>(platform.settings)),
      events(install<ScriptedEventPump>(platform.events)),
      screen(install<ScriptedScreen>(platform.screen)),
      random(install<ScriptedRandom>(platform.random)),
      program(install<ScriptedProgram>(platform.program)),
      background(install<ScriptedBackground>(platform.background)),
      runningProgram(install<ScriptedRunningProgram>(platform.runningProgram)) {
    platform.applicationTitle = QStringLiteral("Quorvane");
}

}  // namespace platform::scripted
