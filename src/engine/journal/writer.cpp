#include "engine/journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/seams.h"
#include "engine/core/translation.h"
#include "engine/journal/folder.h"
#include "engine/journal/format.h"

namespace engine::journal {

namespace {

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

// A line that a crash cut short has no '\n': it is cut off, so that the next line appended does
// not run on from it. A journal without any '\n' has no head, and is left to be found unreadable.
void dropCutLine(int fd, const std::string& folder) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failJournal(folder, errno);
    std::vector<char> block(1 << 16);
    for (off_t end = st.st_size; end > 0;) {
        const size_t n =
            static_cast<size_t>(std::min<off_t>(end, static_cast<off_t>(block.size())));
        const off_t at = end - static_cast<off_t>(n);
        if (readUpTo(fd, static_cast<uint64_t>(at), reinterpret_cast<unsigned char*>(block.data()),
                     n) != n)
            failJournal(folder, EIO);
        const auto* newline = static_cast<const char*>(::memrchr(block.data(), '\n', n));
        if (newline) {
            const off_t kept = at + (newline - block.data()) + 1;
            if (kept != st.st_size && ::ftruncate(fd, kept) != 0)
                failJournal(folder, errno);
            return;
        }
        end = at;
    }
}

}  // namespace

Writer::Writer(std::string folder, std::string program, std::string undoOf)
    : folder_(std::move(folder)), program_(std::move(program)), undoOf_(std::move(undoOf)) {}

Writer::Writer(const RunInfo& unfinished)
    : folder_(unfinished.file.substr(0, unfinished.file.rfind('/'))),
      program_(unfinished.program),
      undoOf_(unfinished.undoOf),
      id_(unfinished.id),
      file_(unfinished.file) {
    Descriptor fd(::open(file_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        failJournal(folder_, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        fail(Error::PermissionDenied,
             engine::format(_("the journal %s is not the user's own file"), file_.c_str()));
    if (const int err = tryLockWhole(fd.get()); err == EAGAIN || err == EACCES)
        fail(Error::SaveFailed,
             engine::format(_("run %s is still going on in another process"), id_.c_str()));
    else if (err != 0 && !locksUnsupported(err))
        failJournal(folder_, err);
    dropCutLine(fd.get(), folder_);
    // Read again under the lock: the marks to come count the entries there are now.
    const RunInfo now = readRun(file_, id_);
    if (!now.unreadable.empty())
        fail(Error::SaveFailed, engine::format(_("the journal %s cannot be read (%s)"),
                                               file_.c_str(), now.unreadable.c_str()));
    entries_ = durable_ = now.entries.size() + now.damaged;
    anyDone_ = true;  // what the run replaced before stays to be undone
    fd_ = fd.release();
}

Writer::~Writer() {
    if (fd_ < 0)
        return;
    // A run that replaced no file has nothing to undo, and must not be taken for one that has.
    if (!anyDone_)
        ::unlink(file_.c_str());
    ::close(fd_);
}

void Writer::create() {
    if (!folder_.starts_with('/'))
        failNoHome();
    makeFolders(folder_);
    const FolderLock lock(folder_);
    RunInfo run;
    run.program = program_;
    run.undoOf = undoOf_;
    run.sequence = lock.nextSequence();
    run.started = Clock::now();
    for (;;) {
        id_ = idFor(run.started);
        file_ = folder_ + "/" + id_ + kSuffix;
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            id_.clear();
            failJournal(folder_, errno);
        }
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
    std::unique_lock lock(mutex_, std::defer_lock);
    try {
        const std::string text = entryLine(entry);
        lock.lock();
        if (failure_)
            std::rethrow_exception(failure_);
        if (fd_ < 0)
            create();
        writeAll(fd_, text, folder_);
        const size_t index = entries_++;
        flushThrough(lock, entries_);
        lock.unlock();
        seams::afterJournalEntry();
        return index;
    } catch (...) {
        // Every later record, on whichever thread, fails for this same reason, so that the
        // message the user sees does not depend on which save met it first.
        if (!lock.owns_lock())
            lock.lock();
        if (!failure_)
            failure_ = std::current_exception();
        failed_ = true;
        throw;
    }
}

void Writer::flushThrough(std::unique_lock<std::mutex>& lock, size_t count) {
    while (durable_ < count) {
        if (failure_)
            std::rethrow_exception(failure_);
        if (flushing_) {
            // That flush may have begun before this entry was appended: wait, then look again.
            flushEnded_.wait(lock);
            continue;
        }
        flushing_ = true;
        const size_t covered = entries_;
        lock.unlock();
        const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        flushing_ = false;
        if (err == 0) {
            durable_ = covered;
            seams::journalFlushed(covered);
        }
        flushEnded_.notify_all();
        // The waiters woken wake to the lock still held: record() notes the failure first.
        if (err != 0)
            failJournal(folder_, err);
    }
}

// A mark lost in a crash only makes the next undo of the same run go over its files once more,
// finding them restored; flushed all the same, with the done marks before it.
void Writer::finish() {
    const std::lock_guard lock(mutex_);
    if (fd_ < 0 || failed_)
        return;
    try {
        writeAll(fd_, finishedLine(), folder_);
    } catch (const FormatError&) {
        return;
    }
    ::fdatasync(fd_);
}

void Writer::markDone(size_t index) {
    const std::lock_guard lock(mutex_);
    anyDone_ = true;
    try {
        writeAll(fd_, doneLine(index), folder_);
    } catch (const FormatError&) {
        // The file is replaced already; undo then goes by the file's identity.
    }
}

}  // namespace engine::journal
