#pragma once

// The journal's file: one JSON object a line, the run's head first, then its entries and the
// marks of the entries that are done.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/journal/journal.h"

namespace engine::journal {

using Clock = std::chrono::system_clock;

// The sequence of a run whose head cannot be read: it may be the newest, so nothing passes
// over it.
constexpr uint64_t kUnknownSequence = std::numeric_limits<uint64_t>::max();

// Sortable and readable: when the run started, to the microsecond, in UTC.
std::string idFor(Clock::time_point t);

// The lines of a journal, each with its '\n'. The head takes the run's id, program,
// sequence, start and undoOf.
std::string headLine(const RunInfo& run);
std::string entryLine(const Entry& entry);
std::string doneLine(size_t index);

// The run that a journal's first line describes, without its entries; nullopt when that line
// is missing or too long. Throws when the journal cannot be opened or its head is damaged.
std::optional<RunInfo> readHead(const std::string& file);

// The whole run of the journal `file`, whose name gives the run's `id`. A journal that cannot
// be read at all comes back with the reason in `unreadable`; a damaged entry is counted.
RunInfo readRun(const std::string& file, const std::string& id);

}  // namespace engine::journal
