#include "engine/journal/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/json_text.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"
#ifdef QUORVANE_TEST_HOOKS
#include "engine/core/test_hooks.h"
#endif

namespace engine::journal {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

constexpr const char* kSuffix = ".journal";
// Holds the last run's sequence number; locked while a run is created or runs are pruned.
constexpr const char* kSequenceFile = ".sequence";
constexpr size_t kKeepRuns = 100;
constexpr auto kKeepAge = std::chrono::hours(24 * 90);
constexpr uintmax_t kMaxBytes = 50u << 20;
// One entry holds eight values at most, each as long as a file can hold it; a line longer than
// this is damaged, not a reason to give up the run.
constexpr size_t kMaxEntryBytes = size_t{256} << 20;
constexpr size_t kMaxHeadBytes = 64 << 10;
constexpr int kFormat = 2;  // entries carry the identity before, and are marked done
// The clock's range in microseconds: a time beyond it cannot be a run's.
constexpr int64_t kMaxMicros =
    std::numeric_limits<Clock::duration::rep>::max() / (Clock::period::den / 1'000'000);
constexpr uint64_t kUnknownSequence = std::numeric_limits<uint64_t>::max();

[[noreturn]] void failJournal(const std::string& folder, int err) {
    fail(Error::SaveFailed, "the journal of this run cannot be written in " + folder, err);
}

[[noreturn]] void failNoHome() {
    fail(Error::SaveFailed,
         "the journal has no folder: HOME is unset or not an absolute path, and the password "
         "database gives no home folder either");
}

// Refuses a folder that another user could plant journals in, as ssh does with its own.
void checkFolderIsPrivate(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        fail(Error::SaveFailed, "the journal folder " + folder + " is not a folder");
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

void flushFolder(const std::string& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Creates the folders that are missing, private to the user as state folders are. Each new
// one's name is flushed in its parent: else a crash may lose the folder with the journal in it.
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

// Sortable and readable: when the run started, to the microsecond, in UTC.
std::string idFor(Clock::time_point t) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "-%06lld", static_cast<long long>(micros % 1'000'000));
    return std::string(text) + fraction;
}

// A number of the journal, which a hand may have edited: an integer within [low, high], or
// json's type_error.
template <typename T>
T number(const json& j, T low, T high) {
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (std::cmp_greater_equal(v, low) && std::cmp_less_equal(v, high))
            return static_cast<T>(v);
    } else if (j.is_number_integer()) {
        const int64_t v = j.get<int64_t>();
        if (std::cmp_greater_equal(v, low) && std::cmp_less_equal(v, high))
            return static_cast<T>(v);
    }
    throw json::type_error::create(302, "a number out of range", &j);
}

json identityToJson(const FileIdentity& id) {
    return {{"device", static_cast<uint64_t>(id.device)},
            {"inode", static_cast<uint64_t>(id.inode)},
            {"size", static_cast<int64_t>(id.size)},
            {"modified", {static_cast<int64_t>(id.modified.tv_sec), id.modified.tv_nsec}}};
}

FileIdentity identityFromJson(const json& j) {
    FileIdentity id;
    id.device = number<dev_t>(j.at("device"), 0, std::numeric_limits<dev_t>::max());
    id.inode = number<ino_t>(j.at("inode"), 0, std::numeric_limits<ino_t>::max());
    id.size = number<off_t>(j.at("size"), 0, std::numeric_limits<off_t>::max());
    id.modified.tv_sec = number<time_t>(j.at("modified").at(0), std::numeric_limits<time_t>::min(),
                                        std::numeric_limits<time_t>::max());
    id.modified.tv_nsec = number<long>(j.at("modified").at(1), 0, 999'999'999);
    return id;
}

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

// Reads a journal line by line, holding one line at a time: no run is too long to be read.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next whole line without its '\n'; nullopt at the end, where a line cut short by a
    // crash is dropped. `tooLong` tells a line past `limit`, which is skipped.
    std::optional<std::string> next(size_t limit, bool& tooLong) {
        std::string line;
        tooLong = false;
        for (;;) {
            if (pos_ == end_ && !fill())
                return std::nullopt;
            const char* start = buffer_.data() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
            const size_t take = newline ? static_cast<size_t>(newline - start) : end_ - pos_;
            if (!tooLong && line.size() + take <= limit)
                line.append(start, take);
            else
                tooLong = true;
            pos_ += take;
            if (newline) {
                ++pos_;
                return tooLong ? std::string() : line;
            }
        }
    }

  private:
    bool fill() {
        ssize_t n;
        while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
        }
        if (n < 0)
            failFromErrno(errno, "read");
        pos_ = 0;
        end_ = static_cast<size_t>(n);
        return n > 0;
    }

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    size_t pos_ = 0, end_ = 0;
};

// Opens a journal for reading: only the user's own regular file, never through a link.
Descriptor openJournal(const std::string& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        failFromErrno(errno, "open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failFromErrno(errno, "read");
    if (!S_ISREG(st.st_mode))
        fail(Error::Damaged, "it is not a regular file");
    if (st.st_uid != ::geteuid())
        fail(Error::PermissionDenied, "it belongs to another user");
    return fd;
}

struct Head {
    RunInfo run;
    bool marks = false;  // entries are marked done (else every entry counts as done)
};

Head parseHead(const std::string& line) {
    const json head = json::parse(line);
    Head h;
    h.run.id = head.at("run").get<std::string>();
    h.run.program = head.at("program").get<std::string>();
    h.run.started = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(number<int64_t>(head.at("started"), 0, kMaxMicros))));
    h.run.undoOf = head.value("undoOf", "");
    if (head.contains("sequence"))
        h.run.sequence = number<uint64_t>(head.at("sequence"), 1, kUnknownSequence - 1);
    h.marks = head.contains("format") && number<int>(head.at("format"), 0, 1000) >= kFormat;
    return h;
}

Entry parseEntry(const json& j) {
    Entry entry;
    entry.path = textFromJson(j.at("path"));
    if (entry.path.find('\0') != std::string::npos || !entry.path.starts_with('/'))
        throw json::other_error::create(501, "not an absolute path", &j);
    if (j.contains("before"))
        entry.before = identityFromJson(j.at("before"));
    entry.written = identityFromJson(j.at("written"));
    if (j.contains("fileSystem"))
        entry.fileSystem =
            number<uint64_t>(j.at("fileSystem"), 0, std::numeric_limits<uint64_t>::max());
    for (const auto& [name, old] : j.at("old").items()) {
        auto property = propertyFromName(name);
        if (!property)
            continue;
        entry.old[*property] = old.is_null() ? std::nullopt : std::optional(textFromJson(old));
    }
    return entry;
}

RunInfo readRun(const std::string& file, const std::string& name) {
    RunInfo unreadable;
    unreadable.id = name.substr(0, name.size() - std::strlen(kSuffix));
    unreadable.sequence = kUnknownSequence;  // it may be the newest: nothing passes over it
    unreadable.file = file;
    try {
        const Descriptor fd = openJournal(file);
        LineReader in(fd.get());
        bool tooLong = false;
        const auto first = in.next(kMaxHeadBytes, tooLong);
        if (!first || tooLong) {
            unreadable.unreadable = "its first line is missing or damaged";
            return unreadable;
        }
        Head head;
        try {
            head = parseHead(*first);
        } catch (const std::exception&) {
            unreadable.unreadable = "its first line is damaged";
            return unreadable;
        }
        RunInfo& run = head.run;
        run.file = file;
        // Where each entry line went in run.entries; nullopt for a damaged one, whose done
        // mark is then no damage of its own.
        std::vector<std::optional<size_t>> placed;
        while (const auto line = in.next(kMaxEntryBytes, tooLong)) {
            try {
                if (tooLong)
                    throw std::length_error("entry too long");
                const json j = json::parse(*line);
                if (j.is_object() && j.contains("done")) {
                    const auto& place = placed.at(number<size_t>(j.at("done"), 0, placed.size()));
                    if (place)
                        run.entries[*place].done = true;
                    continue;
                }
                placed.push_back(std::nullopt);
                run.entries.push_back(parseEntry(j));
                run.entries.back().done = !head.marks;
                placed.back() = run.entries.size() - 1;
            } catch (const std::exception&) {
                ++run.damaged;
            }
        }
        return run;
    } catch (const RuntimeError& e) {
        unreadable.unreadable = e.description();
    } catch (const std::bad_alloc&) {
        unreadable.unreadable = "there is not enough memory to read it";
    }
    return unreadable;
}

// A journal's place among the runs, from its first line alone.
struct Listed {
    std::string name;
    uint64_t sequence = 0;
    std::string age;  // the run's id for its start, compared with the id of a cutoff time
};

Listed listed(const std::string& folder, const std::string& name) {
    Listed l{name, 0, name};
    try {
        const Descriptor fd = openJournal(folder + "/" + name);
        LineReader in(fd.get());
        bool tooLong = false;
        if (const auto first = in.next(kMaxHeadBytes, tooLong); first && !tooLong) {
            const Head head = parseHead(*first);
            l.sequence = head.run.sequence;
            l.age = idFor(head.run.started);
        }
    } catch (const std::exception&) {
        // Its name is all there is to go by.
    }
    return l;
}

// The folder's lock, held while a run is created or runs are pruned: so that sequence numbers
// are never given twice, and a journal is never pruned between its creation and its lock.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder) {
        const std::string file = folder + "/" + kSequenceFile;
        fd_ = Descriptor(
            ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat st {};
        if (!fd_ || ::fstat(fd_.get(), &st) != 0)
            failJournal(folder, errno);
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            fail(Error::PermissionDenied, "the journal's " + file + " is not the user's own file");
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int result;
        while ((result = ::fcntl(fd_.get(), F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
        }
        if (result != 0 && !locksUnsupported(errno))
            failJournal(folder, errno);
    }

    uint64_t lastSequence() const {
        char text[32] = {};
        const ssize_t n = ::pread(fd_.get(), text, sizeof text - 1, 0);
        return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
    }
    void setLastSequence(uint64_t sequence) const {
        const std::string text = std::to_string(sequence) + "\n";
        if (::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            static_cast<void>(::ftruncate(fd_.get(), static_cast<off_t>(text.size())));
    }

  private:
    Descriptor fd_;
};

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

void pruneLocked(const std::string& folder, const std::string& keep, Clock::time_point now) {
    std::vector<Listed> all;
    for (const auto& name : journalFiles(folder))
        all.push_back(listed(folder, name));
    std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.sequence, a.age, a.name) < std::tie(b.sequence, b.age, b.name);
    });  // oldest first
    const std::string cutoff = idFor(now - kKeepAge);
    std::vector<std::pair<std::string, uintmax_t>> kept;
    uintmax_t total = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string file = folder + "/" + all[i].name;
        const bool recent = all.size() - i <= kKeepRuns || all[i].age >= cutoff;
        const bool removable = all[i].name != keep + kSuffix;
        struct stat st {};
        if (removable && !recent && removeUnlessLocked(file))
            continue;
        if (::stat(file.c_str(), &st) == 0) {
            kept.emplace_back(removable ? file : std::string(), static_cast<uintmax_t>(st.st_size));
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

// Whether two identities are of the same file, the file system known by its own id when the
// journal has one.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Whether `now`, the file at the entry's path, is the one its save wrote. A disk plugged in
// again may come back under another device number, but with its own id.
bool isWritten(const Entry& entry, const FileIdentity& now) {
    const uint64_t fileSystem = entry.fileSystem ? fileSystemOf(entry.path) : 0;
    const bool sameSystem = entry.fileSystem && fileSystem ? fileSystem == entry.fileSystem
                                                           : now.device == entry.written.device;
    return sameSystem && sameFile(now, entry.written);
}

// A done mark is flushed with the next entry only, so a crash may lose it after its file was
// replaced: a save counts as done when a later save of the run found the file it wrote, or
// its path leads to that file now. A save that never replaced its file stays not done.
void markFinishedSaves(std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        if (entry.done)
            continue;
        entry.done =
            std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                        [&](const Entry& later) {
                            return later.before.inode != 0 && sameFile(later.before, entry.written);
                        });
        struct stat st {};
        if (!entry.done && ::lstat(entry.path.c_str(), &st) == 0)
            entry.done = isWritten(entry, FileIdentity::of(st));
    }
}

}  // namespace

size_t RunInfo::filesDone() const {
    size_t n = 0;
    for (const Entry& planned : undoPlan(*this))
        n += planned.done ? 1 : 0;
    return n;
}

std::string defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/quorvane";
    const std::string home = homeFolder();
    return home.empty() ? std::string(".local/state/quorvane") : home + "/.local/state/quorvane";
}

Writer::Writer(std::string folder, std::string program, std::string undoOf)
    : folder_(std::move(folder)), program_(std::move(program)), undoOf_(std::move(undoOf)) {}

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
    uint64_t sequence = lock.lastSequence();
    for (const auto& name : journalFiles(folder_))
        sequence = std::max(sequence, listed(folder_, name).sequence);
    if (sequence >= kUnknownSequence - 1)
        fail(Error::SaveFailed, "the journal's sequence of runs is exhausted in " + folder_);
    ++sequence;
    auto started = Clock::now();
    for (;;) {
        id_ = idFor(started);
        file_ = folder_ + "/" + id_ + kSuffix;
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            id_.clear();
            failJournal(folder_, errno);
        }
        started += std::chrono::microseconds(1);  // another run started in the same instant
    }
    if (const int err = tryLockWhole(fd_); err != 0 && !locksUnsupported(err))
        failJournal(folder_, err);
    ::fchmod(fd_, 0600);
    lock.setLastSequence(sequence);
    json head = {{"run", id_},
                 {"program", program_},
                 {"format", kFormat},
                 {"sequence", sequence},
                 {"started",
                  std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch())
                      .count()}};
    if (!undoOf_.empty())
        head["undoOf"] = undoOf_;
    writeAll(fd_, head.dump() + "\n", folder_);
    flushFolder(folder_);  // the run's file itself survives a crash
    pruneLocked(folder_, id_, started);
}

size_t Writer::record(const Entry& entry) {
    try {
        json old = json::object();
        for (const auto& [property, value] : entry.old)
            old[std::string(propertyName(property))] = value ? textToJson(*value) : json();
        const json line = {{"path", textToJson(entry.path)},
                           {"before", identityToJson(entry.before)},
                           {"written", identityToJson(entry.written)},
                           {"fileSystem", entry.fileSystem},
                           {"old", old}};
        const std::string text = line.dump() + "\n";
        std::unique_lock lock(mutex_);
        if (failed_)
            fail(Error::SaveFailed, "the journal of this run could not be written before");
        if (fd_ < 0)
            create();
        writeAll(fd_, text, folder_);
        const size_t index = entries_++;
        flushThrough(lock, entries_);
        lock.unlock();
#ifdef QUORVANE_TEST_HOOKS
        // Lets a test kill the process between the entry and the rename.
        if (testing::stopAfterJournalEntry())
            ::raise(SIGSTOP);
#endif
        return index;
    } catch (...) {
        failed_ = true;
        throw;
    }
}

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
        const size_t covered = entries_;
        lock.unlock();
        const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        flushing_ = false;
        if (err != 0)
            failed_ = true;
        else
            durable_ = covered;
#ifdef QUORVANE_TEST_HOOKS
        if (err == 0 && testing::journalFlushed())
            testing::journalFlushed()(covered);
#endif
        flushEnded_.notify_all();
        if (err != 0)
            failJournal(folder_, err);
    }
}

void Writer::markDone(size_t index) {
    const std::lock_guard lock(mutex_);
    anyDone_ = true;
    try {
        writeAll(fd_, json{{"done", index}}.dump() + "\n", folder_);
    } catch (const FormatError&) {
        // The file is replaced already; undo then goes by the file's identity.
    }
}

std::vector<RunInfo> runs(const std::string& folder) {
    if (!folder.starts_with('/'))
        failNoHome();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        fail(Error::SaveFailed, "the journal folder " + folder + " cannot be read", errno);
    }
    checkFolderIsPrivate(folder, st);
    std::vector<RunInfo> found;
    for (const auto& name : journalFiles(folder)) {
        found.push_back(readRun(folder + "/" + name, name));
        markFinishedSaves(found.back().entries);
    }
    std::stable_sort(found.begin(), found.end(), [](const RunInfo& a, const RunInfo& b) {
        return std::tie(a.sequence, a.started, a.id) > std::tie(b.sequence, b.started, b.id);
    });
    return found;
}

void prune(const std::string& folder, const std::string& keep, Clock::time_point now) {
    const FolderLock lock(folder);
    pruneLocked(folder, keep, now);
}

std::vector<Entry> undoPlan(const RunInfo& run) {
    // One group per file, followed from save to save by identity: a save's `before` is the
    // file that the previous save of it left (or, when that save never finished, found).
    struct Group {
        Entry plan;
        FileIdentity now;  // the file as the run's last save of it left it
        bool any = false;  // a save of it finished
    };
    std::vector<Group> groups;
    for (const Entry& entry : run.entries) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            if (entry.before.inode == 0)  // a journal from before identities: by path
                return g.plan.path == entry.path;
            return sameFile(g.now, entry.before);
        });
        if (group == groups.end()) {
            Group g{entry, entry.done ? entry.written : entry.before, entry.done};
            groups.push_back(std::move(g));
            continue;
        }
        if (!entry.done) {
            if (!group->any)
                group->plan = entry;  // no save of it finished: the latest attempt
            continue;
        }
        Entry& plan = group->plan;
        if (group->any) {
            for (const auto& [p, value] : entry.old)
                plan.old.try_emplace(p, value);
        } else {
            plan.old = entry.old;
        }
        plan.path = entry.path;
        plan.written = entry.written;
        plan.fileSystem = entry.fileSystem;
        plan.done = true;
        group->now = entry.written;
        group->any = true;
    }
    std::vector<Entry> files;
    for (Group& g : groups)
        files.push_back(std::move(g.plan));
    return files;
}

std::unique_ptr<Document> openForUndo(const Entry& entry, const std::string& runId) {
    std::unique_ptr<Document> document;
    try {
        document = openDocument(entry.path);
    } catch (const FormatError& e) {
        if (e.code() == Error::FileNotFound)
            fail(Error::FileNotFound, "skipped: the file is gone");
        throw;
    }
    // The file opened, not whatever the name leads to now, must be what the run wrote.
    if (isWritten(entry, document->identity()))
        return document;
    if (!entry.done)
        fail(Error::ChangedSinceRun,
             "skipped: run " + runId + " did not change this file (its save did not finish)");
    fail(Error::ChangedSinceRun, "skipped: the file was changed since run " + runId);
}

}  // namespace engine::journal
