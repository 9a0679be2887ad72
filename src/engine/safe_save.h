#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// What a file was when it was opened, so that a save notices a file that another program
// replaced or removed in the meantime instead of overwriting that change.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const std::string& path);  // follows symbolic links
    bool operator==(const FileIdentity& other) const;
};

// Buffered writer over the new file of a save. Throws FormatError on any I/O failure.
class OutputFile {
  public:
    explicit OutputFile(int fd);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size);
    void write(const std::vector<unsigned char>& bytes) { write(bytes.data(), bytes.size()); }
    // Overwrites bytes already written (a header patched after the data).
    void writeAt(uint64_t offset, const void* data, size_t size);
    // Copies `length` bytes from `source` at `offset` in chunks, so memory stays flat.
    void copyFrom(int sourceFd, uint64_t offset, uint64_t length);
    uint64_t position() const { return position_; }
    void flush();

  private:
    int fd_;
    uint64_t position_ = 0;
    std::vector<unsigned char> buffer_;
};

// Replaces the file at `path` without ever risking it. A symbolic link is followed: its
// target is replaced and the link stays. `write` fills a new file in the target's folder,
// which is flushed to disk, checked by `verify` (which re-opens it by name), and renamed over
// the target with the target's permission bits, and its owner and group where allowed.
// On any failure the new file is removed, the target stays byte-for-byte as it was, and a
// FormatError says why.
// `beforeReplace`, when given, runs once the new file is complete, flushed and verified, just
// before the rename, with the identity the file will have under its name afterwards; if it
// throws, nothing is replaced and the new file is removed.
using BeforeReplace = std::function<void(const FileIdentity& written)>;
void replaceFile(const std::string& path, const FileIdentity& opened,
                 const std::function<void(OutputFile&)>& write,
                 const std::function<void(const std::string& newPath)>& verify,
                 const BeforeReplace& beforeReplace = {});

// Failure injection for tests of the failure paths; inert unless a test sets it.
namespace testing {
struct SaveFaults {
    int64_t failWriteAfterBytes = -1;  // the write that crosses this many bytes fails
    int writeErrno = 0;
    int renameErrno = 0;                 // rename fails with this errno
    std::function<void()> beforeRename;  // runs after verify, before the rename
};
void setSaveFaults(SaveFaults faults);
// Runs on the new file just before it is checked, so that a test can spoil it.
void setBeforeVerify(std::function<void(const std::string& newPath)> hook);
void clearSaveFaults();  // clears the hook too
}  // namespace testing

}  // namespace engine
