#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/property.h"
#include "engine/safe_save.h"

namespace engine::journal {

// What one run replaced in one file: enough to put the old values back, and to know that the
// file is still the one the run wrote.
struct Entry {
    std::string path;  // absolute
    FileIdentity written;
    Staged old;  // per property set: its value before the run, or nullopt when it was absent
};

struct RunInfo {
    std::string id;
    std::string program;
    std::chrono::system_clock::time_point started;
    std::string undoOf;  // the run that this run undid, if it was an undo
    std::vector<Entry> entries;
};

// $XDG_STATE_HOME/quorvane, or ~/.local/state/quorvane: shared by both programs.
std::string defaultFolder();

// The journal of one run: one file, mode 0600, created with the first entry, so that a run
// that changes nothing leaves none. Every entry is on disk before record() returns. Throws
// FormatError when the journal cannot be written; the caller then must not replace the file.
class Writer {
  public:
    Writer(std::string folder, std::string program, std::string undoOf = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void record(const Entry& entry);
    const std::string& id() const { return id_; }  // "" until the first entry
    bool failed() const { return failed_; }

  private:
    void create();

    std::string folder_, program_, undoOf_, id_;
    int fd_ = -1;
    bool failed_ = false;
};

// Every run in `folder`, newest first. Unreadable lines (a run cut short) are skipped.
std::vector<RunInfo> runs(const std::string& folder);

// Keeps the last 100 runs and every run of the last 90 days; past 50 MB in all, the oldest
// go first whatever their age. `keep` is never removed.
void prune(const std::string& folder, const std::string& keep,
           std::chrono::system_clock::time_point now);

// What undoing `run` does, in the run's order: one entry per file, holding the values from
// before the run's first change of it and the identity its last change left.
std::vector<Entry> undoPlan(const RunInfo& run);

// Opens the file of a planned entry for putting its old values back. Throws FormatError,
// leaving the file alone, when it is gone or no longer the file that run `runId` wrote.
std::unique_ptr<Document> openForUndo(const Entry& entry, const std::string& runId);

}  // namespace engine::journal
