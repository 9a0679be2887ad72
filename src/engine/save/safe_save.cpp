#include "engine/save/safe_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "engine/core/errors.h"
#ifdef QUORVANE_TEST_HOOKS
#include "engine/core/test_hooks.h"
#endif

namespace engine {

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
// File attributes a user may set with chattr, and so the ones a copy must carry.
constexpr unsigned kCarriedFlags = FS_FL_USER_MODIFIABLE;
// How long a save waits for another run to finish with the same file. A run holds a file for
// one save only, so seconds are plenty; a longer wait means that run is stuck.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(20);
// A named temporary file of ours that nobody has locked for this long was left by a run that
// was killed: none takes more than an instant from creating it to locking it.
constexpr auto kStaleAfter = std::chrono::minutes(1);
constexpr std::string_view kTemporaryPrefix = ".qv-";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz012345";
constexpr size_t kTemporaryLength = 8;
// A folder scanned for such leftovers is scanned this far, so that a huge folder costs a save
// a bounded time.
constexpr size_t kMaxScannedEntries = 1 << 16;
constexpr size_t kOfficeLockBytes = 4096;
constexpr size_t kOfficeLockField = 100;

[[noreturn]] void failChanged() {
    fail(Error::ChangedWhileSaving,
         "the file was changed by another program while it was being saved, or replaced by "
         "another file");
}

[[noreturn]] void cannotCarry(const std::string& what, int err) {
    fail(Error::SaveFailed,
         what + " could not be carried over to a saved copy, so the file was not changed", err);
}

std::string attributeName(std::string_view name) {
    return name == kAccessAcl ? std::string("its access control list")
                              : "its extended attribute \"" + std::string(name) + "\"";
}

// The names of a file's extended attributes, its access control list among them.
std::vector<std::string> attributeNames(int fd) {
    std::vector<char> list(1024);
    ssize_t n;
    while ((n = ::flistxattr(fd, list.data(), list.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(fd, nullptr, 0);
        list.resize(static_cast<size_t>(std::max<ssize_t>(needed, 0)) + list.size());
    }
    std::vector<std::string> names;
    if (n < 0) {
        if (errno == ENOTSUP)
            return names;  // the file system keeps none
        cannotCarry("its extended attributes", errno);
    }
    for (const char* p = list.data(); p < list.data() + n; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

std::vector<char> attributeValue(int fd, const std::string& name) {
    std::vector<char> value(256);
    ssize_t n;
    while ((n = ::fgetxattr(fd, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        value.resize(static_cast<size_t>(std::max<ssize_t>(needed, 0)) + value.size());
    }
    if (n < 0)
        cannotCarry(attributeName(name), errno);
    value.resize(static_cast<size_t>(n));
    return value;
}

// The chattr attributes of a file, or nullopt where its file system has none.
std::optional<unsigned> fileFlags(int fd) {
    unsigned flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return flags;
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

// The new file gets, in this order (fchown clears set-id bits, and a new file may have
// inherited the folder's default ACL): owner and group, mode, ACL and extended attributes,
// file attributes.
void carryMetadata(const struct stat& st, int from, int to, std::optional<unsigned> flags) {
    if (::fchmod(to, st.st_mode & 07777) != 0)
        cannotCarry("its permissions", errno);
    const std::vector<std::string> wanted = attributeNames(from);
    for (const std::string& name : attributeNames(to)) {
        if (std::ranges::find(wanted, name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            cannotCarry(attributeName(name), errno);
    }
    for (const std::string& name : wanted) {
        const std::vector<char> value = attributeValue(from, name);
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            cannotCarry(attributeName(name), errno);
    }
    if (!flags)
        return;
    const std::optional<unsigned> now = fileFlags(to);
    if (now && (*now & kCarriedFlags) == (*flags & kCarriedFlags))
        return;
    unsigned set = (now.value_or(0) & ~kCarriedFlags) | (*flags & kCarriedFlags);
    if (!now || ::ioctl(to, FS_IOC_SETFLAGS, &set) != 0)
        cannotCarry("its file attributes (chattr)", now ? errno : ENOTSUP);
}

void giveOwner(const struct stat& st, int fd) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        fail(Error::PermissionDenied,
             "the file is not yours to write: it belongs to another user or group, and a "
             "saved copy could not keep that owner");
}

// A short name, so that any name up to the longest a folder allows can be saved beside it.
std::string temporaryName() {
    static std::atomic<unsigned> counter = 0;
    const auto ticks =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t mix = ticks * 0x9E3779B97F4A7C15ull + ++counter;
    std::string name(kTemporaryPrefix);
    for (size_t i = 0; i < kTemporaryLength; ++i, mix >>= 5)
        name += kTemporaryLetters[mix & 31];
    return name;
}

bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) ||
        name.size() != kTemporaryPrefix.size() + kTemporaryLength)
        return false;
    return name.find_first_not_of(kTemporaryLetters, kTemporaryPrefix.size()) ==
           std::string_view::npos;
}

// Removes the named temporary files of ours that a killed run left in `folder`: the user's
// own, unlocked, and not touched for a while. Another run's file is locked while it is written.
void removeStaleTemporaries(int folder) {
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        return;
    listing.release();  // the DIR owns it now
    const auto now = std::chrono::system_clock::now();
    size_t scanned = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++scanned > kMaxScannedEntries)
            break;
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (now - modified < kStaleAfter)
            continue;
        const Descriptor fd(::openat(folder, entry->d_name,
                                     O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            opened.st_dev != st.st_dev || tryLockWhole(fd.get()) != 0)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The temporary names that a termination signal must not leave behind, one slot per save that
// holds one. The handler only reads these, and unlinkat is safe in a signal handler.
constexpr std::array<int, 3> kTerminations = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kPendingSlots = 256;
struct PendingName {
    std::atomic<int> folder{-1};  // -1 while the slot is free; set once the name is written
    char name[32];
};
PendingName pending[kPendingSlots];
// Guards the slots' owners and the handlers' installation, never taken by the handler.
std::mutex pendingMutex;
size_t handlerUsers = 0;  // slots in use and cleanups alive: the handler is installed while > 0
size_t cleanups = 0;      // TerminationCleanup objects alive
struct sigaction previousActions[kTerminations.size()];
bool handled[kTerminations.size()];  // a signal the process ignores is left ignored
static_assert(std::atomic<int>::is_always_lock_free);

void removePendingAndRaise(int sig) {
    for (const PendingName& slot : pending) {
        if (const int folder = slot.folder.load(); folder >= 0)
            ::unlinkat(folder, slot.name, 0);
    }
    for (size_t i = 0; i < kTerminations.size(); ++i) {
        if (kTerminations[i] == sig)
            ::sigaction(sig, &previousActions[i], nullptr);
    }
    ::raise(sig);
}

// Called with pendingMutex held.
void useHandler() {
    if (handlerUsers++ > 0)
        return;
    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kTerminations.size(); ++i) {
        struct sigaction current {};
        ::sigaction(kTerminations[i], nullptr, &current);
        handled[i] = current.sa_handler != SIG_IGN;
        if (handled[i])
            ::sigaction(kTerminations[i], &action, &previousActions[i]);
    }
}

// Called with pendingMutex held.
void releaseHandler() {
    if (--handlerUsers > 0)
        return;
    for (size_t i = 0; i < kTerminations.size(); ++i)
        if (handled[i])
            ::sigaction(kTerminations[i], &previousActions[i], nullptr);
}

// A temporary name in the handler's care while the object holds it. With every slot taken,
// the name goes without: a leftover that the folder's next save with named files removes.
class PendingRegistration {
  public:
    PendingRegistration() = default;
    ~PendingRegistration() { clear(); }
    PendingRegistration(const PendingRegistration&) = delete;
    PendingRegistration& operator=(const PendingRegistration&) = delete;

    // `onlyWithCleanup`: only while a TerminationCleanup lives, when the name's own thread
    // holds the signals back but another thread may take them.
    void hold(int folder, const std::string& name, bool onlyWithCleanup) {
        const std::lock_guard lock(pendingMutex);
        if (slot_ || (onlyWithCleanup && cleanups == 0))
            return;
        for (PendingName& slot : pending) {
            if (slot.folder.load() >= 0)
                continue;
            std::memcpy(slot.name, name.c_str(), std::min(name.size() + 1, sizeof slot.name));
            slot.name[sizeof slot.name - 1] = '\0';
            slot.folder.store(folder);
            slot_ = &slot;
            useHandler();
            return;
        }
    }
    void clear() {
        if (!slot_)
            return;
        const std::lock_guard lock(pendingMutex);
        slot_->folder.store(-1);
        slot_ = nullptr;
        releaseHandler();
    }

  private:
    PendingName* slot_ = nullptr;
};

// The new file: unnamed until it is complete where the file system allows that, else under a
// short hidden name that is removed on failure and on a termination signal.
class NewFile {
  public:
    explicit NewFile(int folder) : folder_(folder) {
#ifdef QUORVANE_TEST_HOOKS
        const bool unnamed = !testing::saveFaults().namedTemporary;
#else
        const bool unnamed = true;
#endif
        if (unnamed) {
            fd_ = Descriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (fd_)
                return;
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
    ~NewFile() {
        if (named()) {
            const ScopedSignals blocked;
            if (!placed_)
                ::unlinkat(folder_, name_.c_str(), 0);
            pendingName_.clear();
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const {
        return fd_.get();
    }
    Descriptor release() {
        return std::move(fd_);
    }

    // Puts the new file in place of `target`: linked under a short name just before the
    // rename when it has none, with termination signals held back from link to rename.
    void replace(int file, const std::string& target) {
        const ScopedSignals blocked;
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
#ifdef QUORVANE_TEST_HOOKS
        int err = testing::saveFaults().renameErrno;
#else
        int err = 0;
#endif
        if (err == 0 && ::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
            err = errno;
        if (err != 0) {
            if (linked_)
                ::unlinkat(folder_, name_.c_str(), 0);
            failWrite(err);
        }
        placed_ = true;
    }

  private:
    bool named() const {
        return !name_.empty() && !linked_;
    }

    struct ScopedSignals {
        ScopedSignals() {
            sigset_t set;
            ::sigemptyset(&set);
            for (int sig : kTerminations)
                ::sigaddset(&set, sig);
            ::sigaddset(&set, SIGQUIT);
            ::pthread_sigmask(SIG_BLOCK, &set, &previous);
        }
        ~ScopedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
        sigset_t previous;
    };

    int folder_;
    Descriptor fd_;
    std::string name_;
    bool linked_ = false;
    bool placed_ = false;
    PendingRegistration pendingName_;
};

// The name must still lead to the file that was opened, unchanged.
void checkStillThere(const SourceFile& original) {
#ifdef QUORVANE_TEST_HOOKS
    if (testing::saveFaults().beforeRename)
        testing::saveFaults().beforeRename();
#endif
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

// The fields of a LibreOffice lock file, "name,user,host,time,profile;", a comma inside a
// field escaped with a backslash.
std::vector<std::string> officeLockFields(std::string_view text) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size() && text[i] != ';'; ++i) {
        if (text[i] == ',') {
            fields.emplace_back();
            continue;
        }
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        if (fields.back().size() < kOfficeLockField)
            fields.back() += text[i];
    }
    return fields;
}

// LibreOffice marks a document it has open with a lock file beside it; changing the file under
// it would be overwritten by its next save, or confuse it.
void refuseIfOpenInOffice(const SourceFile& original) {
    const std::string lockName = ".~lock." + original.name() + "#";
    struct stat st {};
    if (::fstatat(original.folder(), lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    std::string text(kOfficeLockBytes, '\0');
    const Descriptor fd(::openat(original.folder(), lockName.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const ssize_t n =
        fd && S_ISREG(st.st_mode) ? ::pread(fd.get(), text.data(), text.size(), 0) : 0;
    text.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
    const std::vector<std::string> fields = officeLockFields(text);
    const std::string user = fields.size() > 1 && !fields[1].empty() ? fields[1] : fields[0];
    const std::string host = fields.size() > 2 ? fields[2] : std::string();
    fail(Error::SaveFailed, "the file is open in LibreOffice" +
                                (user.empty() ? "" : " by " + user) +
                                (host.empty() ? "" : " on " + host) + " (its lock file " +
                                lockName + " is beside it)");
}

}  // namespace

FolderFlusher& flushAtOnce() {
    struct AtOnce : FolderFlusher {
        void flush(int folder) override {
            ::fsync(folder);  // best effort: the rename is done; a path-only folder refuses
        }
    };
    static AtOnce flusher;
    return flusher;
}

void SharedFolderFlushes::flush(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        flushOne_.flush(folder);
        return;
    }
    std::unique_lock lock(mutex_);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    Folder& f = folders_[key];
    ++f.users;
    // A flush under way may have started before this caller's rename: only the next counts.
    const uint64_t needed = f.started + 1;
    while (f.ended < needed) {
        if (f.running) {
            ended_.wait(lock);
            continue;
        }
        f.running = true;
        const uint64_t number = ++f.started;
        lock.unlock();
        flushOne_.flush(folder);
        lock.lock();
        f.running = false;
        f.ended = number;
        ended_.notify_all();
    }
    if (--f.users == 0)
        folders_.erase(key);
}

TerminationCleanup::TerminationCleanup() {
    const std::lock_guard lock(pendingMutex);
    ++cleanups;
    useHandler();
}

TerminationCleanup::~TerminationCleanup() {
    const std::lock_guard lock(pendingMutex);
    --cleanups;
    releaseHandler();
}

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
#ifdef QUORVANE_TEST_HOOKS
    if (testing::beforeVerify())
        testing::beforeVerify()(file.fd());
#endif

    // From here the descriptor belongs to `written`; `file` still knows its temporary name.
    auto written = std::make_shared<const SourceFile>(file.release(), original.folderHandle(),
                                                      original.name());
    verify(written);
    if (beforeReplace)
        beforeReplace(written->identity());
#ifdef QUORVANE_TEST_HOOKS
    if (testing::stopBeforeRename())
        ::raise(SIGSTOP);
#endif
    checkStillThere(original);
    file.replace(written->fd(), original.name());
    flusher.flush(original.folder());
}

}  // namespace engine
