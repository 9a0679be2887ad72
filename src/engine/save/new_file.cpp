/*
 * Creates the new file of a save in the original's folder and later puts it in place of the
 * target. The constructor first tries an unnamed O_TMPFILE file; failing that, it makes a named
 * file under a fresh temporary name, locks it, and hands the name to the termination handler.
 * replace gives an unnamed file a name just before renaming it over the target. The destructor
 * removes a name that was never placed.
 */
#include "engine/save/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/seams.h"
#include "engine/io/output_file.h"

namespace engine {

NewFile::NewFile(int folder) : folder_(folder) {
    if (seams::unnamedNewFile()) {
        fd_ = Descriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_)
            return;
        // These errors mean there are no unnamed files here, so the named path is taken; any other
        // error fails the save.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            failWrite(errno);
    }
    removeStaleTemporaries(folder);
    do {
        name_ = temporaryName();
        fd_ = Descriptor(
            ::openat(folder, name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    } while (!fd_ && errno == EEXIST);
    if (!fd_)
        failWrite(errno);
    // Locked while it is ours, so that no later save takes it for a leftover.
    if (const int err = tryLockWhole(fd_.get()); err != 0 && !locksUnsupported(err)) {
        ::unlinkat(folder, name_.c_str(), 0);
        failWrite(err);
    }
    pendingName_.hold(folder, name_, false);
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
            err = ::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW)
                      ? errno
                      : 0;
        } while (err == EEXIST);
        if (err != 0)
            failWrite(err);
        linked_ = true;
        // Held back here, but another thread of the process may take the signal.
        pendingName_.hold(folder_, name_, true);
    }
    int err = seams::renameError();
    if (err == 0 && ::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        // Only a name linked here is removed here. A name from the constructor is left to the
        // destructor, which removes it because placed_ stays false.
        if (linked_)
            ::unlinkat(folder_, name_.c_str(), 0);
        failWrite(err);
    }
    placed_ = true;
}

}  // namespace engine
