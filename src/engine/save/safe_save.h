#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/file_io.h"
#include "engine/io/output_file.h"

namespace engine {

// Called with the identity (device, inode, size, modification time) that the new file will
// have under the original's name, once it is complete, flushed and checked, just before it
// replaces the original. If it throws, nothing is replaced and the error propagates.
using BeforeReplace = std::function<void(const FileIdentity& written)>;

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

// Refuses, with the reason, a file the user may not or should not change: read-only, not the
// user's to write, marked unchangeable, with several names, or open in LibreOffice. What
// replaceFile checks first; a dry run asks the same.
void checkReplaceable(const SourceFile& original);

// Replaces `original` in its folder without ever risking it, after refusing what
// checkReplaceable refuses, or a file whose owner, access rights or attributes the new file
// could not keep. From before the first check to the rename the original is locked (an
// exclusive open file description lock), so that runs take turns on a file: a run that finds
// it locked waits a few seconds, then refuses.
// `write` fills a new file that no name shows until it is complete. The new file gets the
// original's owner and group, mode, access control list and extended attributes, and file
// attributes, is flushed to disk, and is handed to `verify` open for reading (with the
// original's folder and name). Only if the name still leads to the file that was opened is
// it then renamed over it; else the save fails with Error::ChangedWhileSaving. On any failure
// nothing of the new file is left, the original stays as it was, and a FormatError says why.
// It returns once `flusher` has flushed the folder after the rename.
void replaceFile(const SourceFile& original, const std::function<void(OutputFile&)>& write,
                 const std::function<void(std::shared_ptr<const SourceFile> written)>& verify,
                 const BeforeReplace& beforeReplace, FolderFlusher& flusher = flushAtOnce());

}  // namespace engine
