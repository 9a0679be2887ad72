#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace engine {

// Runs job(0) ... job(count - 1), up to `workers` of them at a time on threads of their own,
// and hands them back in their order: finish(i) runs on the calling thread once job(i) has
// returned and finish(i - 1) has. Job i + workers does not start before finish(i) returned, so
// that what waits to be handed back is bounded by `workers`, never by `count`.
// Jobs with the same key never run at the same time: a later one waits until the earlier one
// returned. key(i) runs on the calling thread just before job i starts; nullopt for none.
// Once finish returns false, no further job starts; those started are still run and handed
// to finish, whose answer then no longer matters. An exception from key, a job or finish
// is rethrown once the jobs started have ended, and nothing is handed back after it.
// With one worker, every job runs on the calling thread, one after the other.
// With a `budget`, the jobs started and not yet handed back weigh `weight(i)` each and
// together no more than the budget: a job that would go past it waits for earlier ones to be
// handed back, and one heavier than the budget runs alone. weight(i) runs on the calling
// thread, once, before job i starts.
struct Budget {
    std::function<uint64_t(size_t)> weight;
    uint64_t limit = 0;
};
void runInOrder(size_t count, size_t workers,
                const std::function<std::optional<std::string>(size_t)>& key,
                const std::function<void(size_t)>& job, const std::function<bool(size_t)>& finish,
                const Budget& budget = {});

// What the tool's runs hold in flight at most: files are edited in memory (a flat
// OpenDocument file whole, a few times over), so the files being read or written at one time
// add up to no more than this many bytes, whatever the number of jobs; a larger file runs
// alone.
inline constexpr uint64_t kBytesInFlight = uint64_t{128} << 20;
// The size of the file at `path` for weighing it against kBytesInFlight; 0 when it cannot be
// known (its job then reports why).
uint64_t fileWeight(const std::string& path);

}  // namespace engine
