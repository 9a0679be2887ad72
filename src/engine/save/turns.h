#pragma once

// Turns of the user's runs at one file. A save replaces the file, so a lock on the file itself
// dies with each save, and a run that waited on it finds a new file, reads it again and meets
// the other run's next lock first: runs that name one file many times would starve each
// other. A turn is a lock on two bytes, chosen by the file's place, of one file of the user's:
// a waiter holds the first (its place in the queue) while it waits for the second (the turn),
// so the holder of a turn must wait behind it to take the next one.

#include <string>

#include "engine/io/file_io.h"

namespace engine {

class Turns {
  public:
    // Turns kept in `file`, made private to the user if new; without one (it cannot be
    // opened) a run takes no turns, and its saves wait on the file's own lock.
    explicit Turns(std::string file) : file_(std::move(file)) {}

    // This run's turn at the file at `path`, held while the object lives.
    class Turn {
      public:
        Turn() = default;
        explicit Turn(Descriptor held) : held_(std::move(held)) {}

      private:
        Descriptor held_;  // its own description of the file of turns: its locks go with it
    };

    // Waits for this run's turn at the file at `path`. Throws FormatError when another Quorvane
    // run has held the file for longer than a save takes.
    Turn take(const std::string& path) const;

  private:
    std::string file_;
};

}  // namespace engine
