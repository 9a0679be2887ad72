#pragma once

// The journal folder: where it is, that it is the user's alone, and the runs it keeps.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/file_io.h"
#include "engine/journal/format.h"

namespace engine::journal {

constexpr const char* kSuffix = ".journal";

[[noreturn]] void failJournal(const std::string& folder, int err);
[[noreturn]] void failNoHome();

// Flushes the names in `folder`, so that a file created there survives a crash.
void flushFolder(const std::string& folder);
// Creates the folders that are missing, private to the user as state folders are, and
// refuses a folder that another user could plant journals in.
void makeFolders(const std::string& folder);
// The names of the journals in `folder`, sorted.
std::vector<std::string> journalFiles(const std::string& folder);

// The folder's lock, held while a run is created or runs are pruned: so that sequence numbers
// are never given twice, and a journal is never pruned between its creation and its lock.
class FolderLock {
  public:
    explicit FolderLock(std::string folder);

    // The sequence number of a new run: past every run in the folder, and past the last one
    // given even when its journal is gone.
    uint64_t nextSequence() const;
    void setLastSequence(uint64_t sequence) const;
    // Keeps the last 100 runs and every run of the last 90 days; past 50 MB in all, the oldest
    // go first whatever their age. `keep`, and any run still being written, is never removed.
    void prune(const std::string& keep, Clock::time_point now) const;

  private:
    std::string folder_;
    Descriptor fd_;
};

}  // namespace engine::journal
