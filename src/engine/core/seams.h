#pragma once

// The points where a test steps into a save or a run: to make it fail, stop it, or watch it.
// Production code calls these and holds no test code of its own. In a build without
// QUORVANE_TEST_HOOKS each is an empty inline function, so a release build holds none of the
// hooks; with it, they forward to the hooks a test sets (engine/core/test_hooks.h).

#include <cstddef>
#include <cstdint>

namespace engine::seams {

#ifdef QUORVANE_TEST_HOOKS

// The errno that a write of the new file ending at byte `end` fails with; 0 to let it pass.
int writeError(uint64_t end);
// Once, when the new file holds some bytes.
void duringWrite();
// Whether the new file may be unnamed until it is complete (false as on a file system that
// has no unnamed files).
bool unnamedNewFile();
// Just before the new file is checked, with its descriptor.
void beforeVerify(int newFile);
// With the original locked, just before its name is checked and the new file renamed over it.
void beforeRename();
// The errno that the rename fails with; 0 to let it run.
int renameError();
// Once a run's journal entry is on disk, before its file is replaced.
void afterJournalEntry();
// After a flush of a journal, with the number of its entries now on disk.
void journalFlushed(size_t entriesOnDisk);

#else

inline int writeError(uint64_t) {
    return 0;
}
inline void duringWrite() {}
inline bool unnamedNewFile() {
    return true;
}
inline void beforeVerify(int) {}
inline void beforeRename() {}
inline int renameError() {
    return 0;
}
inline void afterJournalEntry() {}
inline void journalFlushed(size_t) {}

#endif

}  // namespace engine::seams
