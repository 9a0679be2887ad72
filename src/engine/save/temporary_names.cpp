#include "engine/save/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "engine/io/file_io.h"

namespace engine {

namespace {

// A named temporary file of ours that nobody has locked for this long was left by a run that
// was killed: none takes more than an instant from creating it to locking it.
constexpr auto kStaleAfter = std::chrono::minutes(1);
constexpr std::string_view kTemporaryPrefix = ".qv-";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz012345";
constexpr size_t kTemporaryLength = 8;
// A folder scanned for such leftovers is scanned this far, so that a huge folder costs a save
// a bounded time.
constexpr size_t kMaxScannedEntries = 1 << 16;

bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) ||
        name.size() != kTemporaryPrefix.size() + kTemporaryLength)
        return false;
    return name.find_first_not_of(kTemporaryLetters, kTemporaryPrefix.size()) ==
           std::string_view::npos;
}

constexpr std::array<int, 3> kTerminations = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kPendingSlots = 256;

}  // namespace

// The temporary names that a termination signal must not leave behind, one slot per save that
// holds one. The handler only reads these, and unlinkat is safe in a signal handler.
struct PendingName {
    std::atomic<int> folder{-1};  // -1 while the slot is free; set once the name is written
    char name[32];
};

namespace {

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

}  // namespace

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

TerminationsHeld::TerminationsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : kTerminations)
        ::sigaddset(&set, sig);
    ::sigaddset(&set, SIGQUIT);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TerminationsHeld::~TerminationsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void PendingRegistration::hold(int folder, const std::string& name, bool onlyWithCleanup) {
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

void PendingRegistration::clear() {
    if (!slot_)
        return;
    const std::lock_guard lock(pendingMutex);
    slot_->folder.store(-1);
    slot_ = nullptr;
    releaseHandler();
}

}  // namespace engine
