#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/property.h"
#include "engine/document/document.h"
#include "engine/save/safe_save.h"

// The journal of the runs, so that a run can be listed and undone. Its units: folder.cpp
// (where the journals live, listing and pruning them), format.cpp (a journal's lines, written
// and read), writer.cpp (Writer) and undo_plan.cpp (what undoing a run does).
namespace engine::journal {

// What one run replaced in one file: enough to put the old values back, and to know that the
// file is still the one the run wrote.
struct Entry {
    std::string path;      // absolute
    FileIdentity before;   // the file as the run found it; all zero in journals from before
    FileIdentity written;  // the new file that took its place
    // The file system's own id (statfs), which outlives a device number that changes when a
    // disk is plugged in again; 0 when unknown.
    uint64_t fileSystem = 0;
    Staged old;         // per property set: its value before the run, or nullopt when it was absent
    bool done = false;  // the new file took the original's place
    // Of the properties in `old` that were there, each as the file stored it (see
    // Document::storedForm); journals from before hold none, and undo then sets the value.
    StoredForms stored = {};
    // Per property of `old`: the value the run left in the file, as the file reads it back;
    // what undo compares the file with. Empty in journals from before.
    Staged wrote = {};
    // The same as `old` and `wrote` for custom properties: a value that was there carries its
    // stored form.
    StagedCustom oldCustom = {};
    StagedCustom wroteCustom = {};
    bool customPartAdded = false;  // the save gave the file its place for custom properties
    // The place of the custom properties as the file stored it before the save, in the
    // family's form, where the family keeps one: undo puts it back byte for byte when it holds
    // what it held then.
    std::optional<std::string> customPart = {};
    // The save moved the last-saved date of its own accord, as every save does: a later run
    // that moved it again does not stand in the way of an undo, which then leaves it alone.
    bool modifiedStamped = false;
    // The save took out or put back the preview picture: the one the file carried before, in
    // its family's form (nullopt for none), and whether the save left one.
    bool thumbnailChanged = false;
    std::optional<std::string> oldThumbnail = {};
    bool wroteThumbnail = false;
};

// Stages on `document` what `entry` replaced: each property as it was stored where the journal
// holds that, else its value, or its absence; custom properties likewise, taking out the
// place of custom properties when the save added it, and the preview picture as it was.
void stageOld(Document& document, const Entry& entry);

struct RunInfo {
    std::string id;
    std::string program;
    // Grows with every run in the folder, whatever the clock says: the order of the runs.
    // Journals from before it have 0.
    uint64_t sequence = 0;
    std::chrono::system_clock::time_point started;  // for showing only
    std::string undoOf;  // the run that this run undid, if it was an undo
    // An undo went through all of its files; one that did not (it was killed, say) is resumed
    // by the next undo of the same run. Only undos are marked; journals from before count as
    // finished.
    bool finished = true;
    std::vector<Entry> entries;
    size_t damaged = 0;      // entries that could not be read
    std::string unreadable;  // why the journal cannot be read at all; "" when it can
    std::string file;        // the journal's own file

    size_t filesDone() const;
    // An undo that did not finish: it holds on to the run it undoes.
    bool unfinishedUndo() const { return !undoOf.empty() && !finished; }
};

// $XDG_STATE_HOME/quorvane, or ~/.local/state/quorvane with the home folder from HOME or, when
// that is unset or relative, from the user's password entry. Relative when no absolute home
// folder can be found: a journal is then neither written nor read.
std::string defaultFolder();

// The journal of one run: one file, mode 0600, created with the first entry, locked while the
// run goes on, and removed again when the run replaced no file. Every entry is on disk before
// record() returns. Throws FormatError when the journal cannot be written; the caller then must
// not replace the file. A run that did not finish is resumed by a writer that appends to its
// journal.
// Saves on several threads may record at once: each entry is appended whole, and one flush
// covers every entry appended before it began, so that saves in flight share their flushes.
class Writer {
  public:
    Writer(std::string folder, std::string program, std::string undoOf = {});
    // Continues the journal of `unfinished`, opened and locked at once. Throws FormatError
    // when it cannot be written, or when another run holds it.
    explicit Writer(const RunInfo& unfinished);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Returns the entry's number, for markDone().
    size_t record(const Entry& entry);
    // Notes that the file of entry `index` was replaced. Not flushed: a mark lost in a crash
    // is made up for by the file's identity.
    void markDone(size_t index);
    // Notes, on disk, that the run went through all of its files.
    void finish();
    // "" until the first entry of a new run; read it once no record() is under way.
    const std::string& id() const { return id_; }
    bool failed() const { return failed_; }

  private:
    void create();
    // Returns once the first `count` entries are on disk, flushing them itself unless a flush
    // under way or the next one covers them. Called with `lock` held.
    void flushThrough(std::unique_lock<std::mutex>& lock, size_t count);

    std::string folder_, program_, undoOf_, id_, file_;
    std::mutex mutex_;  // guards everything below, and the file's end
    std::condition_variable flushEnded_;
    int fd_ = -1;
    size_t entries_ = 0;  // appended
    size_t durable_ = 0;  // on disk
    bool flushing_ = false;
    bool anyDone_ = false;
    std::exception_ptr failure_;  // why the first record failed; every later one fails so
    std::atomic<bool> failed_ = false;
};

// Every run in `folder`, newest first; a journal that cannot be read is listed with the
// reason, before the others. Throws FormatError when the folder is not safe to trust: not the
// user's own, or writable by others.
std::vector<RunInfo> runs(const std::string& folder);

// Keeps the last 100 runs and every run of the last 90 days; past 50 MB in all, the oldest
// go first, but never one of the last 50 runs nor one of the last 30 days. `keep`, any run
// still being written, an undo that did not finish and the run it undoes are never removed.
void prune(const std::string& folder, const std::string& keep,
           std::chrono::system_clock::time_point now);

// What undoing `run` does, in the run's order: one entry per file, found by the file's
// identity rather than its path, holding the values from before the run's first change of it
// and the identity its last change left. An entry whose save never finished is planned as
// not done.
std::vector<Entry> undoPlan(const RunInfo& run);

// Opens the file of a planned entry for putting its old values back: the file must hold, of
// each property the run wrote, the value it wrote, whatever else changed since (journals from
// before those values: the very file the run wrote). Returns null when it holds the values
// from before the run already, as an undo of the run left it. Throws FormatError, leaving the
// file alone, when it is gone, or a property the run wrote was changed since (named).
std::unique_ptr<Document> openForUndo(const Entry& entry, const std::string& runId);

}  // namespace engine::journal
