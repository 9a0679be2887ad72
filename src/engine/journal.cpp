/*
 * Keeps a journal for each run, with one JSON object per line: a head line naming the run, then
 * one line per replaced file with its path, the identity it was left with and its old property
 * values. Writer creates the file on the first record(), syncs each entry to disk, and prunes old
 * journals when it creates one. runs() reads every journal back and drops those it cannot parse.
 * undoPlan() folds a run into one entry per file, and openForUndo() checks that the file still is
 * what the run wrote.
 */
#include "engine/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/json_text.h"

namespace engine::journal {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

constexpr const char* kSuffix = ".journal";
// Limits for prune(): the 100 newest runs and any run under 90 days old are kept, unless all
// journals together pass 50 MiB.
constexpr size_t kKeepRuns = 100;
constexpr auto kKeepAge = std::chrono::hours(24 * 90);
constexpr uintmax_t kMaxBytes = 50u << 20;
constexpr uint64_t kMaxJournalBytes = 256u << 20;  // some million files in one run

[[noreturn]] void failJournal(const std::string& folder, int err) {
    fail(Error::SaveFailed, "the journal of this run cannot be written in " + folder, err);
}

// Creates the folders that are missing, private to the user as state folders are.
int makeFolders(const std::string& folder) {
    // The search starts at index 1, so a leading '/' gives no empty part; "/a/b" makes "/a" and
    // then "/a/b". A part that exists already is accepted.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    // A part that exists as a file also passes mkdir with EEXIST, so the final stat is what
    // catches it, as ENOTDIR.
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Sortable and readable: when the run started, to the microsecond, in UTC.
std::string idFor(Clock::time_point t) {
    // The fields have a fixed width, so string order is time order; 1.5 s after the epoch gives
    // "19700101-000001-500000".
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

json identityToJson(const FileIdentity& id) {
    // The modification time is stored as a [seconds, nanoseconds] pair.
    return {{"device", static_cast<uint64_t>(id.device)},
            {"inode", static_cast<uint64_t>(id.inode)},
            {"size", static_cast<int64_t>(id.size)},
            {"modified", {static_cast<int64_t>(id.modified.tv_sec), id.modified.tv_nsec}}};
}

FileIdentity identityFromJson(const json& j) {
    FileIdentity id;
    id.device = static_cast<dev_t>(j.at("device").get<uint64_t>());
    id.inode = static_cast<ino_t>(j.at("inode").get<uint64_t>());
    id.size = static_cast<off_t>(j.at("size").get<int64_t>());
    id.modified.tv_sec = static_cast<time_t>(j.at("modified").at(0).get<int64_t>());
    id.modified.tv_nsec = j.at("modified").at(1).get<long>();
    return id;
}

void writeAll(int fd, const std::string& text, const std::string& folder) {
    const char* data = text.data();
    size_t left = text.size();
    // write may be partial: the loop retries on EINTR and throws on any other error.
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
        // A name must be longer than the suffix, so a file named only ".journal" is skipped.
        if (name.size() > std::strlen(kSuffix) && name.ends_with(kSuffix))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());  // oldest first: the names start with the time
    return names;
}

// The folder is the user's: anything in it that is not a regular file is skipped without
// being opened, and a file far larger than any run writes is not read.
std::optional<std::string> readJournal(const std::string& file) {
    try {
        const auto source = SourceFile::open(file);
        // A journal over 256 MiB is treated as if it could not be read.
        if (source->size() > kMaxJournalBytes)
            return std::nullopt;
        std::string text(static_cast<size_t>(source->size()), '\0');
        // Shrinks to the bytes actually read, in case the file got shorter after its size was
        // taken.
        text.resize(
            source->readUpTo(0, reinterpret_cast<unsigned char*>(text.data()), text.size()));
        return text;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

std::optional<RunInfo> readRun(const std::string& file) {
    const std::optional<std::string> text = readJournal(file);
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::string line;
    // An empty file has no head line, so no run.
    if (!std::getline(in, line))
        return std::nullopt;
    RunInfo run;
    try {
        const json head = json::parse(line);
        run.id = head.at("run").get<std::string>();
        run.program = head.at("program").get<std::string>();
        // The start is stored as microseconds since the epoch.
        run.started = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::microseconds(head.at("started").get<int64_t>())));
        // undoOf is optional; a missing key gives "".
        run.undoOf = head.value("undoOf", "");
    } catch (const json::exception&) {
        return std::nullopt;
    }
    while (std::getline(in, line)) {
        try {
            const json j = json::parse(line);
            Entry entry;
            entry.path = textFromJson(j.at("path"));
            entry.written = identityFromJson(j.at("written"));
            for (const auto& [name, old] : j.at("old").items()) {
                // A property whose name is not known is skipped; a null value means the property
                // was absent before the run.
                auto property = propertyFromName(name);
                if (!property)
                    continue;
                entry.old[*property] =
                    old.is_null() ? std::nullopt : std::optional(textFromJson(old));
            }
            run.entries.push_back(std::move(entry));
        } catch (const std::exception&) {
            // A line cut short by a crash: the file it was for was never replaced.
        }
    }
    return run;
}

}  // namespace

std::string defaultFolder() {
    // The state variable is used only when it is an absolute path; otherwise the folder goes under
    // HOME.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/quorvane";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "") + "/.local/state/quorvane";
}

Writer::Writer(std::string folder, std::string program, std::string undoOf)
    : folder_(std::move(folder)), program_(std::move(program)), undoOf_(std::move(undoOf)) {}

Writer::~Writer() {
    if (fd_ >= 0)
        ::close(fd_);
}

void Writer::create() {
    if (int err = makeFolders(folder_))
        failJournal(folder_, err);
    auto started = Clock::now();
    // O_EXCL fails with EEXIST when the id is taken. The start time then moves one microsecond and
    // a new id is tried, so the files stay distinct and in time order.
    for (;;) {
        id_ = idFor(started);
        const std::string file = folder_ + "/" + id_ + kSuffix;
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            id_.clear();
            // Cleared so that id() stays "" while no journal file exists.
            failJournal(folder_, errno);
        }
        started += std::chrono::microseconds(1);  // another run started in the same instant
    }
    ::fchmod(fd_, 0600);
    json head = {{"run", id_},
                 {"program", program_},
                 {"started",
                  std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch())
                      .count()}};
    if (!undoOf_.empty())
        head["undoOf"] = undoOf_;
    // The head line is written before any entry, as readRun() needs it first.
    writeAll(fd_, head.dump() + "\n", folder_);
    if (int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // the run's file itself survives a crash
        ::close(dir);
    }
    // Given this run's id, prune() leaves the new journal in place.
    prune(folder_, id_, started);
}

void Writer::record(const Entry& entry) {
    try {
        // After one failure every later record fails too, so no file gets replaced without its
        // entry on disk.
        if (failed_)
            fail(Error::SaveFailed, "the journal of this run could not be written before");
        if (fd_ < 0)
            create();
        json old = json::object();
        for (const auto& [property, value] : entry.old)
            old[std::string(propertyName(property))] = value ? textToJson(*value) : json();
        const json line = {{"path", textToJson(entry.path)},
                           {"written", identityToJson(entry.written)},
                           {"old", old}};
        writeAll(fd_, line.dump() + "\n", folder_);
        // The entry must be on disk before the caller replaces the file.
        if (::fdatasync(fd_) != 0)
            failJournal(folder_, errno);
        // Lets a test kill the process between the entry and the rename.
        if (std::getenv("QUORVANE_TEST_STOP_AFTER_JOURNAL"))
            ::raise(SIGSTOP);
    } catch (...) {
        // Any exception marks the writer failed and is passed on.
        failed_ = true;
        throw;
    }
}

std::vector<RunInfo> runs(const std::string& folder) {
    std::vector<RunInfo> found;
    for (const auto& name : journalFiles(folder))
        if (auto run = readRun(folder + "/" + name))
            found.push_back(std::move(*run));
    std::stable_sort(found.begin(), found.end(), [](const RunInfo& a, const RunInfo& b) {
        // Newest first; for equal start times, the greater id comes first.
        return a.started != b.started ? a.started > b.started : a.id > b.id;
    });
    return found;
}

void prune(const std::string& folder, const std::string& keep, Clock::time_point now) {
    const std::vector<std::string> names = journalFiles(folder);  // oldest first
    const std::string cutoff = idFor(now - kKeepAge);
    std::vector<std::pair<std::string, uintmax_t>> kept;
    uintmax_t total = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string file = folder + "/" + names[i];
        // Names begin with the run's id, so comparing a name with the cutoff id compares times.
        // With 105 journals, only the 5 oldest can be removed here, and only if they are older
        // than 90 days.
        const bool recent = names.size() - i <= kKeepRuns || names[i] >= cutoff;
        struct stat st {};
        if (names[i] != keep + kSuffix && !recent) {
            ::unlink(file.c_str());
        } else if (::stat(file.c_str(), &st) == 0) {
            kept.emplace_back(file, static_cast<uintmax_t>(st.st_size));
            total += static_cast<uintmax_t>(st.st_size);
        }
    }
    for (const auto& [file, size] : kept) {
        // The second pass removes kept journals oldest first until the total is at most 50 MiB,
        // skipping keep.
        if (total <= kMaxBytes)
            break;
        if (file.ends_with("/" + keep + kSuffix))
            continue;
        ::unlink(file.c_str());
        total -= size;
    }
}

std::vector<Entry> undoPlan(const RunInfo& run) {
    // A file the run changed twice goes back to what it held before the first change, and
    // must still be what the last change wrote.
    std::vector<Entry> files;
    std::unordered_map<std::string, size_t> indexOf;  // path -> its place in `files`
    for (const auto& entry : run.entries) {
        // Inserts only for the first entry of a path; later entries for it are merged into that
        // one.
        const auto [it, first] = indexOf.try_emplace(entry.path, files.size());
        if (first) {
            files.push_back(entry);
            continue;
        }
        Entry& same = files[it->second];
        // written takes the last identity, while try_emplace keeps the earliest old value of each
        // property. For example, A{p1:x} then A{p1:y, p2:z} gives A{p1:x, p2:z}, with the second
        // entry's identity.
        same.written = entry.written;
        for (const auto& [p, value] : entry.old)
            same.old.try_emplace(p, value);
    }
    return files;
}

std::unique_ptr<Document> openForUndo(const Entry& entry, const std::string& runId) {
    std::unique_ptr<Document> document;
    try {
        // Only a missing file gets a new message; other errors pass on unchanged.
        document = openDocument(entry.path);
    } catch (const FormatError& e) {
        if (e.code() == Error::FileNotFound)
            fail(Error::FileNotFound, "skipped: the file is gone");
        throw;
    }
    // The file opened, not whatever the name leads to now, must be what the run wrote.
    if (!(document->identity() == entry.written))
        fail(Error::ChangedSinceRun, "skipped: the file was changed since run " + runId);
    return document;
}

}  // namespace engine::journal
