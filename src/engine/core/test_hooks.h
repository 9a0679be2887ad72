#pragma once

// The hooks that tests set, through which the seams (engine/core/seams.h) make a save fail,
// or a run stop, where they choose. They exist only in a build with QUORVANE_TEST_HOOKS (the
// test build); a release build, and so the package, holds none of them.
#ifndef QUORVANE_TEST_HOOKS
#error "the test hooks exist only in a build with QUORVANE_TEST_HOOKS"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>

namespace engine::testing {

struct SaveFaults {
    int64_t failWriteAfterBytes = -1;  // the write that crosses this many bytes fails
    int writeErrno = 0;
    int renameErrno = 0;                 // rename fails with this errno
    std::function<void()> beforeRename;  // runs after verify, before the rename
    std::function<void()> duringWrite;   // runs once, when the new file holds some bytes
    bool namedTemporary = false;         // as on a file system without unnamed files
};
void setSaveFaults(SaveFaults faults);
// Runs on the new file (its descriptor) just before it is checked, so that a test can spoil it.
void setBeforeVerify(std::function<void(int newFile)> hook);
// Runs after each flush of a journal with the number of its entries now on disk, so that a
// test can tell which entries were durable when.
void setJournalFlushed(std::function<void(size_t entriesOnDisk)> hook);
void clearSaveFaults();  // clears the hooks too

// What the engine reads of them.
SaveFaults& saveFaults();
const std::function<void(int newFile)>& beforeVerify();
const std::function<void(size_t entriesOnDisk)>& journalFlushed();
// Whether a run stops itself (SIGSTOP) after each journal entry, so that a test can kill it
// between the entry and the rename: set for a process by QUORVANE_TEST_STOP_AFTER_JOURNAL.
bool stopAfterJournalEntry();
// Whether a save stops itself (SIGSTOP) with the original locked, just before its name is
// checked and the new file renamed over it, so that a test can make another process meet a
// save at its narrowest point: set for a process by QUORVANE_TEST_STOP_BEFORE_RENAME.
bool stopBeforeRename();

}  // namespace engine::testing
