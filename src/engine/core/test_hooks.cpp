/*
 * Keeps the hooks that tests set in function-local statics, built on first use, and gives the
 * seams their test-build bodies: each seam reads the hooks at the moment production code calls it,
 * so a test sets them before the save or run starts, and clearSaveFaults resets all of them
 * between tests.
 */
#include "engine/core/test_hooks.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "engine/core/seams.h"

namespace engine::testing {

namespace {
std::function<void(int)>& beforeVerifyHook() {
    static std::function<void(int)> hook;
    return hook;
}
std::function<void(size_t)>& journalFlushedHook() {
    static std::function<void(size_t)> hook;
    return hook;
}
}  // namespace

SaveFaults& saveFaults() {
    static SaveFaults instance;
    return instance;
}

const std::function<void(int)>& beforeVerify() {
    return beforeVerifyHook();
}

void setSaveFaults(SaveFaults faults) {
    saveFaults() = std::move(faults);
}

void setBeforeVerify(std::function<void(int newFile)> hook) {
    beforeVerifyHook() = std::move(hook);
}

const std::function<void(size_t)>& journalFlushed() {
    return journalFlushedHook();
}

void setJournalFlushed(std::function<void(size_t entriesOnDisk)> hook) {
    journalFlushedHook() = std::move(hook);
}

void clearSaveFaults() {
    saveFaults() = SaveFaults{};
    beforeVerifyHook() = nullptr;
    journalFlushedHook() = nullptr;
}

bool stopAfterJournalEntry() {
    // Read from the environment once per process and cached; changing the variable afterwards has
    // no effect.
    static const bool stop = std::getenv("QUORVANE_TEST_STOP_AFTER_JOURNAL") != nullptr;
    return stop;
}

bool stopBeforeRename() {
    static const bool stop = std::getenv("QUORVANE_TEST_STOP_BEFORE_RENAME") != nullptr;
    return stop;
}

}  // namespace engine::testing

namespace engine::seams {

int writeError(uint64_t end) {
    const auto& f = testing::saveFaults();
    // A negative limit disables the fault; with a limit of 100, a write ending at byte 100 passes
    // and one ending at byte 101 fails, with ENOSPC unless writeErrno is set.
    if (f.failWriteAfterBytes < 0 || end <= static_cast<uint64_t>(f.failWriteAfterBytes))
        return 0;
    return f.writeErrno != 0 ? f.writeErrno : ENOSPC;
}

void duringWrite() {
    if (auto& hook = testing::saveFaults().duringWrite) {
        // The hook is moved out and cleared before it runs, so it fires once even if it causes
        // another write that reaches this seam again.
        auto once = std::move(hook);
        hook = nullptr;
        once();
    }
}

bool unnamedNewFile() {
    return !testing::saveFaults().namedTemporary;
}

void beforeVerify(int newFile) {
    if (testing::beforeVerify())
        testing::beforeVerify()(newFile);
}

void beforeRename() {
    // The process stops before the test's own beforeRename hook runs.
    if (testing::stopBeforeRename())
        ::raise(SIGSTOP);
    if (testing::saveFaults().beforeRename)
        testing::saveFaults().beforeRename();
}

int renameError() {
    return testing::saveFaults().renameErrno;
}

void afterJournalEntry() {
    if (testing::stopAfterJournalEntry())
        ::raise(SIGSTOP);
}

void journalFlushed(size_t entriesOnDisk) {
    if (testing::journalFlushed())
        testing::journalFlushed()(entriesOnDisk);
}

}  // namespace engine::seams
