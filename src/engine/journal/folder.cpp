#include "engine/journal/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/translation.h"
#include "engine/journal/undo_plan.h"

namespace engine::journal {

namespace {

// Holds the last run's sequence number; locked while a run is created or runs are pruned.
constexpr const char* kSequenceFile = ".sequence";
constexpr size_t kKeepRuns = 100;
constexpr auto kKeepAge = std::chrono::hours(24 * 90);
constexpr uintmax_t kMaxBytes = 50u << 20;
// Kept whatever their size: a large run stays undoable for a while however many follow.
constexpr size_t kFloorRuns = 50;
constexpr auto kFloorAge = std::chrono::hours(24 * 30);
// How long a run waits for another to let go of the folder's lock. Holding it takes a glance
// at each journal's first and last line; a run that holds it longer is stuck.
constexpr auto kFolderLockWait = std::chrono::seconds(10);

// Refuses a folder on the way to the journals that another user could write in, and so move
// the journals away or plant others, as ssh checks the folders on the way to its own files: each
// must be the user's or root's, and closed to others unless it is sticky (as /tmp is), where
// others may add names but not move the user's. A folder that does not exist yet is no risk.
void checkFoldersOnTheWay(const std::string& folder) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    std::string path = resolved ? resolved : folder;
    std::free(resolved);
    for (auto slash = path.rfind('/'); slash != std::string::npos && !path.empty();
         slash = path.rfind('/')) {
        path.resize(std::max<size_t>(slash, 1));
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            continue;
        const bool ownedSafely = st.st_uid == 0 || st.st_uid == ::geteuid();
        const bool openToOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX);
        if (!ownedSafely || openToOthers)
            fail(Error::PermissionDenied,
                 engine::format(ownedSafely ? _("the journal folder %s lies in %s, which other "
                                                "users can write, so its journals cannot be "
                                                "trusted")
                                            : _("the journal folder %s lies in %s, which belongs "
                                                "to another user, so its journals cannot be "
                                                "trusted"),
                                folder.c_str(), path.c_str()));
        if (path == "/")
            break;
    }
}

// Refuses a folder that another user could plant journals in, as ssh does with its own.
void checkFolderIsPrivate(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        fail(Error::SaveFailed,
             engine::format(_("the journal folder %s is not a folder"), folder.c_str()));
    if (st.st_uid != ::geteuid())
        fail(Error::PermissionDenied, engine::format(_("the journal folder %s belongs to another "
                                                       "user, so its journals cannot be trusted"),
                                                     folder.c_str()));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        fail(Error::PermissionDenied,
             engine::format(_("the journal folder %s can be written by other users, so its "
                              "journals cannot be trusted (make it private: chmod 700)"),
                            folder.c_str()));
    checkFoldersOnTheWay(folder);
}

std::string runIdOf(const std::string& name) {
    return name.substr(0, name.size() - std::strlen(kSuffix));
}

// A journal's place among the runs, from its first and last lines alone.
struct Listed {
    std::string name;
    uint64_t sequence = 0;
    std::string age;  // the run's id for its start, compared with the id of a cutoff time
    // The run it undoes while it has not finished: a journal that must stay.
    std::optional<std::string> unfinishedUndoOf;
};

Listed listed(const std::string& folder, const std::string& name) {
    Listed l{name, 0, name, std::nullopt};
    try {
        if (const auto head = readHead(folder + "/" + name)) {
            l.sequence = head->sequence;
            l.age = idFor(head->started);
            if (head->unfinishedUndo())
                l.unfinishedUndoOf = head->undoOf;
        }
    } catch (const std::exception&) {
        // Its name is all there is to go by.
    }
    return l;
}

// Removes a journal unless its run is still being written (its writer holds its lock).
bool removeUnlessLocked(const std::string& file) {
    const Descriptor fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
        const int err = tryLockWhole(fd.get());
        if (err != 0 && !locksUnsupported(err))
            return false;
    }
    return ::unlink(file.c_str()) == 0;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

void failJournal(const std::string& folder, int err) {
    fail(Error::SaveFailed,
         engine::format(_("the journal of this run cannot be written in %s"), folder.c_str()), err);
}

void failNoHome() {
    fail(Error::SaveFailed, _("the journal has no folder: HOME is unset or not an absolute path, "
                              "and the password database gives no home folder either"));
}

void flushFolder(const std::string& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Each new folder's name is flushed in its parent: else a crash may lose the folder with the
// journal in it.
void makeFolders(const std::string& folder) {
    size_t previous = 0;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) == 0)
            flushFolder(previous == 0 ? std::string("/") : folder.substr(0, previous));
        else if (errno != EEXIST)
            failJournal(folder, errno);
        if (slash == std::string::npos)
            break;
        previous = slash;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        failJournal(folder, errno);
    checkFolderIsPrivate(folder, st);
}

std::vector<std::string> journalFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {  // no list is not an empty one: runs would go unseen, sequences be given twice
        const int err = errno;
        fail(Error::SaveFailed,
             engine::format(_("the journal folder %s cannot be listed"), folder.c_str()), err);
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > std::strlen(kSuffix) && name.ends_with(kSuffix))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

FolderLock::FolderLock(std::string folder) : folder_(std::move(folder)) {
    const std::string file = folder_ + "/" + kSequenceFile;
    fd_ = Descriptor(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0)
        failJournal(folder_, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        fail(Error::PermissionDenied,
             engine::format(_("the journal's %s is not the user's own file"), file.c_str()));
    // The caller may hold a file's lock meanwhile: it waits a bounded time, not forever.
    const auto giveUp = std::chrono::steady_clock::now() + kFolderLockWait;
    for (;;) {
        const int err = tryLockWhole(fd_.get());
        if (err == 0 || locksUnsupported(err))
            break;
        if (err != EAGAIN && err != EACCES)
            failJournal(folder_, err);
        if (std::chrono::steady_clock::now() >= giveUp)
            fail(Error::SaveFailed,
                 engine::format(plural("the journal folder %s was held by another run for over "
                                       "%lld second",
                                       "the journal folder %s was held by another run for over "
                                       "%lld seconds",
                                       static_cast<unsigned long>(kFolderLockWait.count())),
                                folder_.c_str(), static_cast<long long>(kFolderLockWait.count())));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

uint64_t FolderLock::nextSequence() const {
    // The last number given, unless damage made it one no run can have: the runs found then
    // tell where to go on.
    char text[32] = {};
    const ssize_t n = ::pread(fd_.get(), text, sizeof text - 1, 0);
    char* end = nullptr;
    errno = 0;
    uint64_t sequence = n > 0 && std::isdigit(static_cast<unsigned char>(text[0]))
                            ? std::strtoull(text, &end, 10)
                            : 0;
    if (errno != 0 || sequence > kMaxSequence || (end && *end != '\0' && *end != '\n'))
        sequence = 0;
    for (const auto& name : journalFiles(folder_))
        sequence = std::max(sequence, listed(folder_, name).sequence);
    if (sequence >= kMaxSequence)
        fail(Error::SaveFailed,
             engine::format(_("the journal's sequence of runs is exhausted in %s"),
                            folder_.c_str()));
    return sequence + 1;
}

void FolderLock::setLastSequence(uint64_t sequence) const {
    const std::string text = std::to_string(sequence) + "\n";
    if (::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        static_cast<void>(::ftruncate(fd_.get(), static_cast<off_t>(text.size())));
}

void FolderLock::prune(const std::string& keep, Clock::time_point now) const {
    std::vector<Listed> all;
    for (const auto& name : journalFiles(folder_))
        all.push_back(listed(folder_, name));
    std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.sequence, a.age, a.name) < std::tie(b.sequence, b.age, b.name);
    });  // oldest first
    // What an undo needs to go on: its own journal and the one of the run it undoes.
    std::set<std::string> needed = {keep + kSuffix};
    for (const Listed& l : all) {
        if (l.unfinishedUndoOf) {
            needed.insert(l.name);
            needed.insert(*l.unfinishedUndoOf + kSuffix);
        }
    }
    const std::string keepCutoff = idFor(now - kKeepAge), floorCutoff = idFor(now - kFloorAge);
    std::vector<std::pair<std::string, uintmax_t>> kept;  // "": not to be removed for its size
    uintmax_t total = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string file = folder_ + "/" + all[i].name;
        const size_t newer = all.size() - i - 1;
        const bool recent = newer < kKeepRuns || all[i].age >= keepCutoff;
        const bool floor = newer < kFloorRuns || all[i].age >= floorCutoff;
        const bool removable = !needed.contains(all[i].name);
        struct stat st {};
        if (removable && !recent && removeUnlessLocked(file))
            continue;
        if (::stat(file.c_str(), &st) == 0) {
            kept.emplace_back(removable && !floor ? file : std::string(),
                              static_cast<uintmax_t>(st.st_size));
            total += static_cast<uintmax_t>(st.st_size);
        }
    }
    for (const auto& [file, size] : kept) {
        if (total <= kMaxBytes)
            break;
        if (!file.empty() && removeUnlessLocked(file))
            total -= size;
    }
}

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/quorvane";
    const std::string home = homeFolder();
    return home.empty() ? std::string(".local/state/quorvane") : home + "/.local/state/quorvane";
}

std::vector<RunInfo> runs(const std::string& folder) {
    if (!folder.starts_with('/'))
        failNoHome();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            checkFoldersOnTheWay(folder);  // else another user may have moved it away
            return {};
        }
        fail(Error::SaveFailed,
             engine::format(_("the journal folder %s cannot be read"), folder.c_str()), errno);
    }
    checkFolderIsPrivate(folder, st);
    std::vector<RunInfo> found;
    for (const auto& name : journalFiles(folder)) {
        found.push_back(readRun(folder + "/" + name, runIdOf(name)));
        markFinishedSaves(found.back().entries);
    }
    std::stable_sort(found.begin(), found.end(), [](const RunInfo& a, const RunInfo& b) {
        return std::tie(a.sequence, a.started, a.id) > std::tie(b.sequence, b.started, b.id);
    });
    return found;
}

void prune(const std::string& folder, const std::string& keep, Clock::time_point now) {
    FolderLock(folder).prune(keep, now);
}

}  // namespace engine::journal
