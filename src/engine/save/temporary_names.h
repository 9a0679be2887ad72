#pragma once

// The short hidden names a new file has while it is written, where the file system has no
// unnamed files or just before its rename, and their clean-up: on failure, on a termination
// signal, and as leftovers of a run that was killed.

#include <signal.h>

#include <string>

namespace engine {

// A fresh temporary name: short, so that any name up to the longest a folder allows can be
// saved beside it.
std::string temporaryName();

// Removes the named temporary files of ours that a killed run left in `folder`: the user's
// own, unlocked, and not touched for a while. Another run's file is locked while it is written.
void removeStaleTemporaries(int folder);

// While one exists, a termination signal removes the temporary names of every save under way,
// on whichever thread it arrives: what saves on several threads at once need, since a thread
// that holds the signals back only holds them back from itself.
class TerminationCleanup {
  public:
    TerminationCleanup();
    ~TerminationCleanup();
    TerminationCleanup(const TerminationCleanup&) = delete;
    TerminationCleanup& operator=(const TerminationCleanup&) = delete;
};

// Holds the termination signals back from the calling thread while it lives.
class TerminationsHeld {
  public:
    TerminationsHeld();
    ~TerminationsHeld();
    TerminationsHeld(const TerminationsHeld&) = delete;
    TerminationsHeld& operator=(const TerminationsHeld&) = delete;

  private:
    sigset_t previous_;
};

struct PendingName;

// A temporary name in the termination handler's care while the object holds it. With every
// slot taken, the name goes without: a leftover that the folder's next save with named files
// removes.
class PendingRegistration {
  public:
    PendingRegistration() = default;
    ~PendingRegistration() { clear(); }
    PendingRegistration(const PendingRegistration&) = delete;
    PendingRegistration& operator=(const PendingRegistration&) = delete;

    // `onlyWithCleanup`: only while a TerminationCleanup lives, when the name's own thread
    // holds the signals back but another thread may take them.
    void hold(int folder, const std::string& name, bool onlyWithCleanup);
    void clear();

  private:
    PendingName* slot_ = nullptr;
};

}  // namespace engine
