#pragma once

#include <string>

#include "engine/io/file_io.h"
#include "engine/save/temporary_names.h"

namespace engine {

// The new file of a save: unnamed until it is complete where the file system allows that,
// else under a short hidden name that is removed on failure and on a termination signal.
class NewFile {
  public:
    explicit NewFile(int folder);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_.get(); }
    Descriptor release() { return std::move(fd_); }

    // Puts the new file, open as `file`, in place of `target`: linked under a short name just
    // before the rename when it has none, with termination signals held back from link to
    // rename.
    void replace(int file, const std::string& target);

  private:
    bool named() const { return !name_.empty() && !linked_; }

    int folder_;
    Descriptor fd_;
    std::string name_;
    bool linked_ = false;
    bool placed_ = false;
    PendingRegistration pendingName_;
};

}  // namespace engine
