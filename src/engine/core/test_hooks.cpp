#include "engine/core/test_hooks.h"

#include <cstdlib>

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
    static const bool stop = std::getenv("QUORVANE_TEST_STOP_AFTER_JOURNAL") != nullptr;
    return stop;
}

bool stopBeforeRename() {
    static const bool stop = std::getenv("QUORVANE_TEST_STOP_BEFORE_RENAME") != nullptr;
    return stop;
}

}  // namespace engine::testing
