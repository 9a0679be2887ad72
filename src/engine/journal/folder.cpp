/*
 * Manages the journal folder: creates it private to the user, lists the journals in it, hands out
 * run sequence numbers and prunes old runs. FolderLock holds an exclusive lock on a .sequence file
 * in the folder for its lifetime, and nextSequence(), setLastSequence() and prune() work through
 * it. runs() reads the journals only after checking that the folder is the user's own and that no
 * one else can write to it. Pruning leaves any journal whose lock another process holds.
 */
#include "engine/journal/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "engine/core/errors.h"
#include "engine/journal/undo_plan.h"

namespace engine::journal {

namespace {

// Holds the last run's sequence number; locked while a run is created or runs are pruned.
constexpr const char* kSequenceFile = ".sequence";
constexpr size_t kKeepRuns = 100;
constexpr auto kKeepAge = std::chrono::hours(24 * 90);
constexpr uintmax_t kMaxBytes = 50u << 20;

// Refuses a folder that another user could plant journals in, as ssh does with its own.
void checkFolderIsPrivate(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        fail(Error::SaveFailed, "the journal folder " + folder + " is not a folder");
    // Compared with the effective user id.
    if (st.st_uid != ::geteuid())
        fail(Error::PermissionDenied, "the journal folder " + folder +
                                          " belongs to another user, so its journals cannot be "
                                          "trusted");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        fail(Error::PermissionDenied,
             "the journal folder " + folder +
                 " can be written by other users, so its journals cannot be trusted (make it "
                 "private: chmod 700)");
}

std::string runIdOf(const std::string& name) {
    // The name must end with the suffix, as journalFiles() ensures.
    return name.substr(0, name.size() - std::strlen(kSuffix));
}

// A journal's place among the runs, from its first line alone.
struct Listed {
    std::string name;
    uint64_t sequence = 0;
    std::string age;  // the run's id for its start, compared with the id of a cutoff time
};

Listed listed(const std::string& folder, const std::string& name) {
    // When the head cannot be read, sequence 0 and the file name stand in; the name begins with
    // the run's id, so it still compares with a cutoff id.
    Listed l{name, 0, name};
    try {
        if (const auto head = readHead(folder + "/" + name)) {
            l.sequence = head->sequence;
            l.age = idFor(head->started);
        }
    } catch (const std::exception&) {
        // Its name is all there is to go by.
    }
    return l;
}

// Removes a journal unless its run is still being written (its writer holds its lock).
bool removeUnlessLocked(const std::string& file) {
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a pipe from blocking the open.
    // Write access is needed for the lock. A file that does not open is unlinked without a lock
    // check.
    const Descriptor fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
        const int err = tryLockWhole(fd.get());
        // A lock held elsewhere keeps the file; a file system without locks lets it be removed.
        if (err != 0 && !locksUnsupported(err))
            return false;
    }
    return ::unlink(file.c_str()) == 0;
}

std::string homeFolder() {
    // HOME is used only when absolute; otherwise the password entry of the real user id, and ""
    // when neither gives an absolute path.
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
    fail(Error::SaveFailed, "the journal of this run cannot be written in " + folder, err);
}

void failNoHome() {
    fail(Error::SaveFailed,
         "the journal has no folder: HOME is unset or not an absolute path, and the password "
         "database gives no home folder either");
}

void flushFolder(const std::string& folder) {
    // A folder that does not open is skipped without an error.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Each new folder's name is flushed in its parent: else a crash may lose the folder with the
// journal in it.
void makeFolders(const std::string& folder) {
    // previous is the slash before the current part, so the parent of "/a" is "/" and the parent
    // of "/a/b" is "/a". Only folders made by this call have their parent flushed.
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
    // A folder that existed already is checked too.
    checkFolderIsPrivate(folder, st);
}

std::vector<std::string> journalFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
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
        fail(Error::PermissionDenied, "the journal's " + file + " is not the user's own file");
    // A zeroed flock has length 0, which covers the whole file. The lock waits and belongs to this
    // open file, so it lasts until fd_ closes. When the file system keeps no locks, the work goes
    // on unlocked.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    while ((result = ::fcntl(fd_.get(), F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    if (result != 0 && !locksUnsupported(errno))
        failJournal(folder_, errno);
}

uint64_t FolderLock::nextSequence() const {
    char text[32] = {};
    // The file holds the last number as decimal text, and a missing or empty file reads as 0.
    // Taking the maximum with each journal's head means a stale file cannot hand out a number at
    // or below one in use.
    const ssize_t n = ::pread(fd_.get(), text, sizeof text - 1, 0);
    uint64_t sequence = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
    for (const auto& name : journalFiles(folder_))
        sequence = std::max(sequence, listed(folder_, name).sequence);
    // Stopping here keeps every returned number below kUnknownSequence.
    if (sequence >= kUnknownSequence - 1)
        fail(Error::SaveFailed, "the journal's sequence of runs is exhausted in " + folder_);
    return sequence + 1;
}

void FolderLock::setLastSequence(uint64_t sequence) const {
    const std::string text = std::to_string(sequence) + "\n";
    // The truncation runs only after a full write and drops any longer text left behind it.
    if (::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        static_cast<void>(::ftruncate(fd_.get(), static_cast<off_t>(text.size())));
}

void FolderLock::prune(const std::string& keep, Clock::time_point now) const {
    std::vector<Listed> all;
    for (const auto& name : journalFiles(folder_))
        all.push_back(listed(folder_, name));
    // Journals with an unreadable head have sequence 0, so they sort first and are removed first.
    std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.sequence, a.age, a.name) < std::tie(b.sequence, b.age, b.name);
    });  // oldest first
    const std::string cutoff = idFor(now - kKeepAge);
    std::vector<std::pair<std::string, uintmax_t>> kept;
    uintmax_t total = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string file = folder_ + "/" + all[i].name;
        const bool recent = all.size() - i <= kKeepRuns || all[i].age >= cutoff;
        const bool removable = all[i].name != keep + kSuffix;
        struct stat st {};
        if (removable && !recent && removeUnlessLocked(file))
            continue;
        if (::stat(file.c_str(), &st) == 0) {
            // keep is stored with an empty name, so its size counts toward the total but the
            // second pass cannot remove it.
            kept.emplace_back(removable ? file : std::string(), static_cast<uintmax_t>(st.st_size));
            total += static_cast<uintmax_t>(st.st_size);
        }
    }
    for (const auto& [file, size] : kept) {
        if (total <= kMaxBytes)
            break;
        // A locked journal stays, and its size still counts toward the total.
        if (!file.empty() && removeUnlessLocked(file))
            total -= size;
    }
}

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/quorvane";
    const std::string home = homeFolder();
    // Without a home folder the result is relative, which runs() refuses through failNoHome().
    return home.empty() ? std::string(".local/state/quorvane") : home + "/.local/state/quorvane";
}

std::vector<RunInfo> runs(const std::string& folder) {
    if (!folder.starts_with('/'))
        failNoHome();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        // A missing folder means no runs.
        if (errno == ENOENT)
            return {};
        fail(Error::SaveFailed, "the journal folder " + folder + " cannot be read", errno);
    }
    checkFolderIsPrivate(folder, st);
    std::vector<RunInfo> found;
    for (const auto& name : journalFiles(folder)) {
        found.push_back(readRun(folder + "/" + name, runIdOf(name)));
        markFinishedSaves(found.back().entries);
    }
    std::stable_sort(found.begin(), found.end(), [](const RunInfo& a, const RunInfo& b) {
        // Newest first: by sequence, then start time, then id.
        return std::tie(a.sequence, a.started, a.id) > std::tie(b.sequence, b.started, b.id);
    });
    return found;
}

void prune(const std::string& folder, const std::string& keep, Clock::time_point now) {
    // The temporary lock is held for the prune and released at the end of the statement.
    FolderLock(folder).prune(keep, now);
}

}  // namespace engine::journal
