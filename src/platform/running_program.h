#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

// One window per user: a start while the program runs hands the files it was opened with to
// the running one, which adds them to its list and raises its window.
class RunningProgram {
  public:
    virtual ~RunningProgram() = default;
    // Hands `files` to the user's running program. False when none runs; this start is then
    // the one that runs, and takes later starts' files once it serves.
    virtual bool handOver(const QStringList& files) = 0;
    // From now on the files of every later start go to `receive`, on the window's thread.
    virtual void serve(std::function<void(const QStringList&)> receive) = 0;
};

// The running program found through a local socket of this name (a path, or a name in the
// temporary folder). Only a program of the same user is talked to: the other end's user is
// checked on both sides, so a socket that another user placed takes no files.
std::unique_ptr<RunningProgram> makeLocalSocketRunningProgram(const QString& name);

// The user's socket: quorvane-UID in $XDG_RUNTIME_DIR (the user's own folder), or in the
// temporary folder without one.
QString runningProgramSocketName();

}  // namespace platform
