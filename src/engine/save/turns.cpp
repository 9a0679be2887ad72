#include "engine/save/turns.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/errors.h"
#include "engine/core/translation.h"

namespace engine {

namespace {

// How long a run waits for its turn at a file. Another run holds it for one save, so seconds
// are plenty; a longer wait means that run is stuck.
constexpr auto kTurnWait = std::chrono::seconds(10);
constexpr auto kFirstPoll = std::chrono::milliseconds(1);
constexpr auto kLongestPoll = std::chrono::milliseconds(20);
// The bytes of the file of turns that places are spread over, two a place.
constexpr uint64_t kPlaces = uint64_t{1} << 40;

// Locks (F_WRLCK) or unlocks (F_UNLCK) the byte at `offset` for the description `fd`; 0, or
// EAGAIN or EACCES when another description holds it, or the error.
int setByte(int fd, uint64_t offset, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

Turns::Turn Turns::take(const std::string& path) const {
    const auto place = placeOf(path);
    Descriptor fd(
        place ? ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600)
              : -1);
    if (!fd)
        return {};
    const uint64_t queue = std::hash<std::string>{}(*place) % kPlaces * 2;
    const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
    auto pause = kFirstPoll;
    // The queue's byte, then the turn's. Each is held for one save at most, so a wait with a
    // growing pause costs little; the order of the two, not the waking, makes the turns fair.
    for (const uint64_t offset : {queue, queue + 1}) {
        while (const int err = setByte(fd.get(), offset, F_WRLCK)) {
            if (err != EAGAIN && err != EACCES)
                return {};  // no such locks here: the file's own lock orders the runs
            if (std::chrono::steady_clock::now() >= deadline)
                fail(Error::SaveFailed, _("the file is being changed by another Quorvane run"));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPoll);
        }
    }
    setByte(fd.get(), queue, F_UNLCK);
    return Turn(std::move(fd));
}

}  // namespace engine
