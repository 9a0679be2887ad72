#pragma once

// Flushes of the folder a file was saved in, so that its rename survives a power cut.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace engine {

// Makes the renames in a folder last: flush() returns once a flush of `folder` that started
// after the call has ended, so that a file renamed before the call survives a power cut.
// Best effort, as a folder held by path only cannot be flushed.
class FolderFlusher {
  public:
    virtual ~FolderFlusher() = default;
    virtual void flush(int folder) = 0;
};

// Flushes the folder at once, on the calling thread.
FolderFlusher& flushAtOnce();

// Lets saves on several threads share their folders' flushes: a caller that finds a flush of
// the same folder (by identity, whatever descriptor it holds) under way waits for it, and
// then for the next one, which the first of the waiters starts and which covers them all.
class SharedFolderFlushes : public FolderFlusher {
  public:
    // `flushOne` does each flush.
    explicit SharedFolderFlushes(FolderFlusher& flushOne = flushAtOnce()) : flushOne_(flushOne) {}
    SharedFolderFlushes(const SharedFolderFlushes&) = delete;
    SharedFolderFlushes& operator=(const SharedFolderFlushes&) = delete;
    void flush(int folder) override;

  private:
    struct Folder {
        uint64_t started = 0;  // flushes begun, numbered from 1
        uint64_t ended = 0;    // the number of the last one ended
        bool running = false;
        size_t users = 0;  // callers waiting or flushing: the entry goes with the last
    };
    FolderFlusher& flushOne_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::pair<dev_t, ino_t>, Folder> folders_;
};

}  // namespace engine
