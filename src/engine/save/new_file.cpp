#include "engine/save/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/seams.h"
#include "engine/io/output_file.h"

namespace engine {

NewFile::NewFile(int folder) : folder_(folder) {
    removeStaleTemporaries(folder);
    if (seams::unnamedNewFile()) {
        fd_ = Descriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            // Locked before it has a name, so that no later save takes that name for a leftover.
            if (const int err = tryLockWhole(fd_.get()); err != 0 && !locksUnsupported(err))
                failWrite(err);
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            failWrite(errno);
    }
    int err = 0;
    do {
        name_ = temporaryName();
        pendingName_.clear();
        pendingName_.hold(folder, name_, false);
        // Without its owner's write permission until it is locked: a later save's look for
        // leftovers tells by it whether the name may be between its creation and its lock.
        fd_ = Descriptor(::openat(folder, name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0));
        err = fd_ ? 0 : errno;
    } while (err == EEXIST);
    if (err == 0)
        seams::temporaryNamed();
    if (err == 0 && (err = tryLockWhole(fd_.get())) != 0 && locksUnsupported(err))
        err = 0;
    if (err == 0 && ::fchmod(fd_.get(), 0600) != 0)
        err = errno;
    if (err == 0 && terminationUnderWay())
        err = EINTR;  // the handler may have looked before the name existed
    if (err != 0) {
        if (fd_)
            ::unlinkat(folder, name_.c_str(), 0);
        failWrite(err);
    }
}

NewFile::~NewFile() {
    if (named()) {
        const TerminationsHeld held;
        if (!placed_)
            ::unlinkat(folder_, name_.c_str(), 0);
        pendingName_.clear();
    }
}

void NewFile::replace(int file, const std::string& target) {
    const TerminationsHeld held;
    if (!named()) {
        const std::string self = "/proc/self/fd/" + std::to_string(file);
        int err = 0;
        do {
            name_ = temporaryName();
            // Held back here, but another thread of the process may take the signal: the name
            // is in its handler's care before it exists.
            pendingName_.clear();
            pendingName_.hold(folder_, name_, true);
            err = ::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW)
                      ? errno
                      : 0;
        } while (err == EEXIST);
        if (err != 0) {
            name_.clear();
            failWrite(err);
        }
        linked_ = true;
        seams::temporaryNamed();
    }
    // The handler, on another thread, may have looked before the linked name existed.
    int err = terminationUnderWay() ? EINTR : seams::renameError();
    if (err == 0 && ::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        if (linked_)
            ::unlinkat(folder_, name_.c_str(), 0);
        failWrite(err);
    }
    placed_ = true;
    // In place, it is the document: the next save, of this run or another, locks it itself.
    unlockWhole(file);
}

}  // namespace engine
