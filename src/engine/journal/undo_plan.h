#pragma once

// Which saves of a run finished, and what undoing the run does (undoPlan and openForUndo are
// declared with the rest of the journal's interface).

#include <vector>

#include "engine/journal/journal.h"

namespace engine::journal {

// A done mark is flushed with the next entry only, so a crash may lose it after its file was
// replaced: a save counts as done when a later save of the run found the file it wrote, or
// its path leads to that file now. A save that never replaced its file stays not done.
void markFinishedSaves(std::vector<Entry>& entries);

}  // namespace engine::journal
