#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// A file descriptor that closes itself.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// What a file was when it was opened, so that a save notices a file that another program
// replaced or removed in the meantime instead of overwriting that change.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& st) {
        return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool operator==(const FileIdentity& other) const;
};

// Takes an exclusive open file description lock on the whole of `fd` without waiting; `fd`
// must be open for writing. Returns 0, or the errno: EAGAIN or EACCES when another holds it,
// EINVAL, ENOLCK or EOPNOTSUPP when the file system keeps no locks.
int tryLockWhole(int fd);
bool locksUnsupported(int err);
// Releases the lock tryLockWhole() took through `fd`'s open file.
void unlockWhole(int fd);

// The id that the file system holding `path` gives itself (statfs's f_fsid): unlike the
// device number, it stays when a disk is plugged in again. 0 when there is none.
uint64_t fileSystemOf(const std::string& path);

// A regular file opened once for reading, with the folder that holds it. Every reader of a
// document reads through this one descriptor; a small file is read into memory in one go.
class SourceFile {
  public:
    // Looks before it opens: the path is taken apart relative to its folder, a symbolic link
    // in its last part is resolved here, once, and anything that is not a regular file (a
    // pipe, a socket, a device, a folder) is refused without ever being opened.
    // Throws FormatError with the reason.
    static std::shared_ptr<const SourceFile> open(const std::string& path);
    // A file already open for reading, such as the new file of a save. `folder` and `name`
    // say where it is or will be; without them the file can be read but not saved.
    SourceFile(Descriptor file, std::shared_ptr<const Descriptor> folder, std::string name);

    int fd() const { return fd_.get(); }
    // The folder holding the file, open, or -1.
    int folder() const { return folder_ ? folder_->get() : -1; }
    const std::shared_ptr<const Descriptor>& folderHandle() const { return folder_; }
    // The file's own name in that folder (the target's, when it was reached by a link).
    const std::string& name() const { return name_; }
    const struct stat& status() const { return status_; }
    uint64_t size() const { return static_cast<uint64_t>(status_.st_size); }
    FileIdentity identity() const { return FileIdentity::of(status_); }
    // The whole file when it was small enough to be read in one go, else null.
    const std::vector<unsigned char>* contents() const { return inMemory_ ? &contents_ : nullptr; }

    // Reads up to `length` bytes at `offset`; fewer only at the end of the file. A read
    // error throws FormatError (Damaged).
    size_t readUpTo(uint64_t offset, unsigned char* into, size_t length) const;

  private:
    // `status` is what fstat says of `file`, known already.
    SourceFile(Descriptor file, std::shared_ptr<const Descriptor> folder, std::string name,
               const struct stat& status);
    void load();

    Descriptor fd_;
    std::shared_ptr<const Descriptor> folder_;
    std::string name_;
    struct stat status_ {};
    bool inMemory_ = false;
    std::vector<unsigned char> contents_;
};

// Reads up to `length` bytes at `offset` of a descriptor, retrying short reads. A read error
// throws FormatError (Damaged).
size_t readUpTo(int fd, uint64_t offset, unsigned char* into, size_t length);

// What is the same for every path that leads to one file, and stays the same when a save
// replaces it: the identity of the folder that holds it and its name there, links resolved.
// nullopt when the path leads nowhere.
std::optional<std::string> placeOf(const std::string& path);

// The part of a path after its last '/', the file's name; the whole path when it has none.
std::string fileNameOf(const std::string& path);

}  // namespace engine
