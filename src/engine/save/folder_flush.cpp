#include "engine/save/folder_flush.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {

FolderFlusher& flushAtOnce() {
    struct AtOnce : FolderFlusher {
        void flush(int folder) override {
            ::fsync(folder);  // best effort: the rename is done; a path-only folder refuses
        }
    };
    static AtOnce flusher;
    return flusher;
}

void SharedFolderFlushes::flush(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        flushOne_.flush(folder);
        return;
    }
    std::unique_lock lock(mutex_);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    Folder& f = folders_[key];
    ++f.users;
    // A flush under way may have started before this caller's rename: only the next counts.
    const uint64_t needed = f.started + 1;
    while (f.ended < needed) {
        if (f.running) {
            ended_.wait(lock);
            continue;
        }
        f.running = true;
        const uint64_t number = ++f.started;
        lock.unlock();
        flushOne_.flush(folder);
        lock.lock();
        f.running = false;
        f.ended = number;
        ended_.notify_all();
    }
    if (--f.users == 0)
        folders_.erase(key);
}

}  // namespace engine
