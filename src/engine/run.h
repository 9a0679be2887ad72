#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/document/document.h"
#include "engine/journal/journal.h"
#include "engine/save/turns.h"

namespace engine {

// One batch of saves that a caller begins and ends: a "Start Changing" of the window program,
// a set or an undo of the tool. With a journal, every save records the values it replaces
// before the file is replaced; once a record cannot be written, the run refuses every further
// save, so that nothing is changed that could not be undone.
// A run whose saves go on several threads at once says so: they then share the flushes of the
// journal and of their folders, and a termination signal cleans up after all of them.
class Run {
  public:
    struct Options {
        std::string program;        // who ran it, as history shows it
        std::string journalFolder;  // "" keeps no journal
        std::string undoOf;         // the run this run undoes, if it is an undo
        bool concurrent = false;    // save() is called from several threads at once
        std::string turnsFolder;    // where the user's runs take turns at files; "" for none
        // An undo that did not finish, whose journal this run continues instead of starting
        // its own (journalFolder and undoOf are then its).
        const journal::RunInfo* resumes = nullptr;
        // Saves leave the last-saved date as it was, unless it is set like any property.
        bool keepDates = false;
    };

    // Throws FormatError when the journal to continue cannot be written.
    explicit Run(Options options);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Saves `document`, whose file is at the absolute `path`; returns whether anything was
    // written, once the file is replaced and its folder flushed. Throws FormatError; the file
    // is then untouched. Two saves of one file must not run at the same time.
    bool save(Document& document, const std::string& path);
    // Notes in the journal that the run went through all of its files.
    void finish() {
        if (journal_)
            journal_->finish();
    }
    // True once a save was refused because the journal could not be written.
    bool stopped() const { return journal_ && journal_->failed(); }
    // This run's turn at the file at `path`, for reading it and saving it: runs that name one
    // file, many times each, take turns at it (engine/save/turns.h). Throws FormatError when
    // another run holds the file too long.
    Turns::Turn takeTurn(const std::string& path) const {
        return turns_ ? turns_->take(path) : Turns::Turn();
    }
    // The journal's run id; "" while the run has recorded nothing.
    std::string id() const { return journal_ ? journal_->id() : std::string(); }

  private:
    bool keepDates_ = false;
    std::optional<journal::Writer> journal_;
    std::optional<SharedFolderFlushes> sharedFlushes_;
    std::optional<TerminationCleanup> cleanup_;
    std::optional<Turns> turns_;
};

}  // namespace engine
