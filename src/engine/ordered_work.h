#pragma once

#include <cstddef>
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
void runInOrder(size_t count, size_t workers,
                const std::function<std::optional<std::string>(size_t)>& key,
                const std::function<void(size_t)>& job, const std::function<bool(size_t)>& finish);

}  // namespace engine
