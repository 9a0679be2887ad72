/*
 * Keeps a run's journal: the file is created on the first recorded entry, under the folder lock
 * that hands out the run's sequence number, and each entry is appended and made durable with
 * fdatasync before record returns. Done marks are appended by markDone without a flush of their
 * own. mutex_ guards all state; one thread at a time flushes while others wait on flushEnded_.
 * Once any write or flush fails, failed_ stays set and every later record fails. The destructor
 * deletes a journal in which no save was marked done.
 */
#include "engine/journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/seams.h"
#include "engine/journal/folder.h"
#include "engine/journal/format.h"

namespace engine::journal {

namespace {

// write may write only part of the text, so it loops until all is written; EINTR retries, and any
// other error goes to failJournal with the folder and errno.
void writeAll(int fd, const std::string& text, const std::string& folder) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failJournal(folder, errno);
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

Writer::Writer(std::string folder, std::string program, std::string undoOf)
    : folder_(std::move(folder)), program_(std::move(program)), undoOf_(std::move(undoOf)) {}

// fd_ is below zero when no entry was ever recorded, so no file exists to keep or delete.
Writer::~Writer() {
    if (fd_ < 0)
        return;
    // A run that replaced no file has nothing to undo, and must not be taken for one that has.
    if (!anyDone_)
        ::unlink(file_.c_str());
    ::close(fd_);
}

void Writer::create() {
    // Only an absolute folder is accepted.
    if (!folder_.starts_with('/'))
        failNoHome();
    makeFolders(folder_);
    // The folder lock is held to the end of create, so the sequence number, the new file and the
    // pruning happen as one step.
    const FolderLock lock(folder_);
    RunInfo run;
    run.program = program_;
    run.undoOf = undoOf_;
    run.sequence = lock.nextSequence();
    run.started = Clock::now();
    for (;;) {
        id_ = idFor(run.started);
        file_ = folder_ + "/" + id_ + kSuffix;
        // O_EXCL makes the id unique: if two runs pick the same id, only one of them creates the
        // file.
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            id_.clear();
            failJournal(folder_, errno);
        }
        // On EEXIST the start time moves forward one microsecond and the id is made again until a
        // file is created.
        run.started += std::chrono::microseconds(1);  // another run started in the same instant
    }
    if (const int err = tryLockWhole(fd_); err != 0 && !locksUnsupported(err))
        failJournal(folder_, err);
    ::fchmod(fd_, 0600);
    lock.setLastSequence(run.sequence);
    run.id = id_;
    writeAll(fd_, headLine(run), folder_);
    flushFolder(folder_);  // the run's file itself survives a crash
    lock.prune(id_, run.started);
}

size_t Writer::record(const Entry& entry) {
    try {
        // The line is formatted before the lock is taken, so other threads are not held up by it.
        const std::string text = entryLine(entry);
        std::unique_lock lock(mutex_);
        if (failed_)
            fail(Error::SaveFailed, "the journal of this run could not be written before");
        if (fd_ < 0)
            create();
        writeAll(fd_, text, folder_);
        // The returned index is the entry's zero-based position in the journal, which markDone
        // later takes.
        const size_t index = entries_++;
        flushThrough(lock, entries_);
        lock.unlock();
        seams::afterJournalEntry();
        return index;
    } catch (...) {
        // Any exception, including one from an earlier failure, leaves the writer failed for good.
        failed_ = true;
        throw;
    }
}

// Returns once the first `count` entries are on disk; a flush made by another thread counts if it
// began after those entries were written.
void Writer::flushThrough(std::unique_lock<std::mutex>& lock, size_t count) {
    while (durable_ < count) {
        if (failed_)
            fail(Error::SaveFailed, "the journal of this run could not be written to disk");
        if (flushing_) {
            // That flush may have begun before this entry was appended: wait, then look again.
            flushEnded_.wait(lock);
            continue;
        }
        flushing_ = true;
        // The count is taken before unlocking: entries appended during the fdatasync are not
        // covered, so the loop checks again.
        const size_t covered = entries_;
        lock.unlock();
        const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        flushing_ = false;
        if (err != 0)
            failed_ = true;
        else
            durable_ = covered;
        if (err == 0)
            seams::journalFlushed(covered);
        flushEnded_.notify_all();
        if (err != 0)
            failJournal(folder_, err);
    }
}

void Writer::markDone(size_t index) {
    const std::lock_guard lock(mutex_);
    // anyDone_ is set before the write, so the destructor keeps the journal even if this line
    // fails to be written.
    anyDone_ = true;
    try {
        writeAll(fd_, doneLine(index), folder_);
    } catch (const FormatError&) {
        // The file is replaced already; undo then goes by the file's identity.
    }
}

}  // namespace engine::journal
