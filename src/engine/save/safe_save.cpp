#include "engine/save/safe_save.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/core/errors.h"
#include "engine/core/seams.h"
#include "engine/save/metadata.h"
#include "engine/save/new_file.h"
#include "engine/save/office_lock.h"

namespace engine {

namespace {

// How long a save waits for another run to finish with the same file. A run holds a file for
// one save only, so seconds are plenty; a longer wait means that run is stuck.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(20);

[[noreturn]] void failChanged() {
    fail(Error::ChangedWhileSaving,
         "the file was changed by another program while it was being saved, or replaced by "
         "another file");
}

// What the owner and the kernel say about changing the file; refuses before anything is
// written. A file already opened for writing has had the kernel's say.
void checkMayReplace(const struct stat& st, int fd, std::optional<unsigned> flags,
                     bool openedForWriting) {
    if (!(st.st_mode & S_IWUSR))
        fail(Error::PermissionDenied, "the file is read-only");
    if (flags && (*flags & FS_IMMUTABLE_FL))
        fail(Error::PermissionDenied, "the file is marked as unchangeable (immutable)");
    if (flags && (*flags & FS_APPEND_FL))
        fail(Error::PermissionDenied, "the file is marked as append-only");
    if (!openedForWriting && ::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
        if (errno == EROFS)
            fail(Error::PermissionDenied, "the file is on a read-only file system");
        if (errno == EACCES || errno == EPERM)
            fail(Error::PermissionDenied,
                 "the file is not yours to write: its permissions do not let you change it");
        fail(Error::SaveFailed, "the file's permissions could not be checked", errno);
    }
    if (st.st_nlink > 1)
        fail(Error::SaveFailed, "the file has " + std::to_string(st.st_nlink) +
                                    " names (hard links), and saving it under one would "
                                    "split it from the others");
}

// The name must still lead to the file that was opened, unchanged.
void checkStillThere(const SourceFile& original) {
    struct stat now {};
    if (::fstatat(original.folder(), original.name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        fail(Error::SaveFailed, "the file was removed while it was being saved");
    if (!(FileIdentity::of(now) == original.identity()))
        failChanged();
}

// Holds the original for one save: a write lock needs a descriptor open for writing, so the
// name is opened again, and must still lead to the file that was read; `st` is then its status
// now. A file that may not be opened for writing is refused with the reason.
Descriptor lockOriginal(const SourceFile& original, struct stat& st) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        Descriptor fd(::openat(original.folder(), original.name().c_str(),
                               O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd) {
            if (::fstat(fd.get(), &st) != 0)
                failWrite(errno);
            if (st.st_dev != original.identity().device || st.st_ino != original.identity().inode)
                failChanged();
            const int err = tryLockWhole(fd.get());
            if (err == 0 || locksUnsupported(err))
                return fd;
            if (err != EAGAIN && err != EACCES)
                failWrite(err);
        } else if (errno == ENOENT) {
            fail(Error::SaveFailed, "the file was removed while it was being saved");
        } else if (errno == ELOOP) {
            failChanged();
        } else if (const int err = errno; err == EACCES || err == EPERM || err == EROFS) {
            checkReplaceable(original);  // says why
            failWrite(err);
        } else if (errno != EWOULDBLOCK) {  // a lease another program holds is being broken
            failWrite(errno);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            fail(Error::SaveFailed, "the file is being changed by another run");
        std::this_thread::sleep_for(kLockPoll);
    }
}

}  // namespace

void checkReplaceable(const SourceFile& original) {
    struct stat st {};
    if (::fstat(original.fd(), &st) != 0)
        failFromErrno(errno, "read");
    checkMayReplace(st, original.fd(), fileFlags(original.fd()), false);
    refuseIfOpenInOffice(original);
}

void replaceFile(const SourceFile& original, const std::function<void(OutputFile&)>& write,
                 const std::function<void(std::shared_ptr<const SourceFile> written)>& verify,
                 const BeforeReplace& beforeReplace, FolderFlusher& flusher) {
    if (original.folder() < 0)
        fail(Error::SaveFailed, "the file was not opened from a folder it could be saved in");
    // Opened for writing and locked first: the open is the kernel's answer whether the file
    // may be written, and its status is the file's now.
    struct stat st {};
    const Descriptor locked = lockOriginal(original, st);
    const std::optional<unsigned> flags = fileFlags(original.fd());
    checkMayReplace(st, original.fd(), flags, true);
    refuseIfOpenInOffice(original);

    NewFile file(original.folder());
    giveOwner(st, file.fd());
    {
        OutputFile out(file.fd());
        write(out);
        out.flush();
    }
    carryMetadata(st, original.fd(), file.fd(), flags);
    if (::fsync(file.fd()) != 0)
        failWrite(errno);
    seams::beforeVerify(file.fd());

    // From here the descriptor belongs to `written`; `file` still knows its temporary name.
    auto written = std::make_shared<const SourceFile>(file.release(), original.folderHandle(),
                                                      original.name());
    verify(written);
    if (beforeReplace)
        beforeReplace(written->identity());
    seams::beforeRename();
    checkStillThere(original);
    file.replace(written->fd(), original.name());
    flusher.flush(original.folder());
}

}  // namespace engine
