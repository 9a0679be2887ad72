/*
 * Replaces a file by writing a new copy beside it and renaming it over the original. replaceFile
 * resolves the target, creates a hidden temporary file in its folder, lets the caller fill it
 * through a buffered OutputFile, flushes and closes it, verifies it, checks that the target still
 * matches the identity it was opened with, then renames and flushes the folder. Any failure before
 * the rename removes the temporary file. Test hooks held in function-local statics can inject
 * write and rename errors or act on the file before it is verified.
 */
#include "engine/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/errors.h"
#include "engine/file_io.h"

namespace engine {

namespace {

// One MiB: the buffer a write collects before it goes to the file, and the largest chunk copyFrom
// reads at a time.
constexpr size_t kBufferSize = 1 << 20;

testing::SaveFaults& faults() {
    static testing::SaveFaults instance;
    return instance;
}

std::function<void(const std::string&)>& beforeVerifyHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Maps an errno to the message the user sees; errors without a plain reason keep their errno in a
// generic failure.
[[noreturn]] void failWrite(int err) {
    if (err == ENOSPC || err == EDQUOT)
        fail(Error::SaveFailed, "there is not enough space on the disk");
    if (err == EACCES || err == EPERM)
        fail(Error::PermissionDenied, "permission to write in the file's folder was denied");
    if (err == EROFS)
        fail(Error::PermissionDenied, "the file is on a read-only file system");
    fail(Error::SaveFailed, "writing the new file failed", err);
}

// "/docs/a.odt" gives "/docs", "/a.odt" gives "/", and "a.odt" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Resolving symbolic links makes the rename replace the link's target rather than the link.
std::string resolvedTarget(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        failFromErrno(errno, "find");
    return resolved.get();
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: the rename is already done
        ::close(fd);
    }
}

}  // namespace

FileIdentity FileIdentity::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        failFromErrno(errno, "examine");
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Compares both seconds and nanoseconds of the modification time, so a change within the same
// second still counts.
bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

OutputFile::OutputFile(int fd) : fd_(fd) {
    buffer_.reserve(kBufferSize);
}

// Loops because write may accept fewer bytes than asked; EINTR retries the same bytes.
void OutputFile::flush() {
    const unsigned char* data = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite(errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    buffer_.clear();
}

// The injected fault fires before anything is buffered: with a limit of 100 and position 90, a
// 20-byte write makes 110 and fails.
void OutputFile::write(const void* data, size_t size) {
    auto& f = faults();
    if (f.failWriteAfterBytes >= 0 &&
        position_ + size > static_cast<uint64_t>(f.failWriteAfterBytes))
        failWrite(f.writeErrno != 0 ? f.writeErrno : ENOSPC);
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Example: 900 KiB buffered plus a 200 KiB write would pass 1 MiB, so the buffer goes out
    // first and the 200 KiB are kept.
    if (buffer_.size() + size > kBufferSize)
        flush();
    // A write of a whole buffer or more is sent at once instead of being collected.
    if (size >= kBufferSize) {
        buffer_.assign(bytes, bytes + size);
        flush();
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += size;
}

// Flushes first so the bytes being patched are already in the file; position_ is left as it was.
void OutputFile::writeAt(uint64_t offset, const void* data, size_t size) {
    flush();
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite(errno);
        }
        bytes += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

// With length 0 the chunk is empty and nothing is read.
void OutputFile::copyFrom(int sourceFd, uint64_t offset, uint64_t length) {
    std::vector<unsigned char> chunk(std::min<uint64_t>(length, kBufferSize));
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
        const size_t n = readUpTo(sourceFd, offset, chunk.data(), want);
        // A read that returns fewer bytes than asked means the source ends early.
        if (n < want)
            fail(Error::Damaged, "the file is shorter than its own directory says (truncated)");
        write(chunk.data(), n);
        offset += n;
        length -= n;
    }
}

void replaceFile(const std::string& path, const FileIdentity& opened,
                 const std::function<void(OutputFile&)>& write,
                 const std::function<void(const std::string& newPath)>& verify,
                 const BeforeReplace& beforeReplace) {
    // The original's mode and owner are read from the resolved target, not from a link.
    const std::string target = resolvedTarget(path);
    const std::string folder = folderOf(target);
    struct stat original {};
    if (::stat(target.c_str(), &original) != 0)
        failFromErrno(errno, "examine");

    // Hidden while it is being written, and in the same folder so the rename is atomic.
    const std::string name = target.substr(target.rfind('/') + 1);
    // A folder of "/" would otherwise give "//" at the start of the path.
    std::string tempPath = (folder == "/" ? "" : folder) + "/." + name + ".quorvane-XXXXXX";
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        failWrite(errno);

    try {
        ::fchmod(fd, original.st_mode & 07777);
        // If owner and group cannot both be set, only the group is tried; a uid of -1 leaves the
        // owner unchanged.
        if (::fchown(fd, original.st_uid, original.st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);  // group if allowed
        {
            OutputFile out(fd);
            write(out);
            out.flush();
        }
        // The data must be on disk before the rename, or a power cut could leave the new name with
        // missing contents.
        if (::fsync(fd) != 0)
            failWrite(errno);
        if (::close(fd) != 0) {
            // fd is cleared first so the catch below does not close it a second time.
            fd = -1;
            failWrite(errno);
        }
        fd = -1;
        if (beforeVerifyHook())
            beforeVerifyHook()(tempPath);
        verify(tempPath);
        if (faults().beforeRename)
            faults().beforeRename();
        // The target is checked again just before the rename, so a change by another program after
        // opening stops the save.
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0)
            fail(Error::SaveFailed, "the file was removed while it was being saved");
        if (!(FileIdentity{now.st_dev, now.st_ino, now.st_size, now.st_mtim} == opened))
            fail(Error::SaveFailed,
                 "the file was changed by another program while it was being saved");
        if (beforeReplace)
            beforeReplace(FileIdentity::of(tempPath));  // a rename keeps all four
        // An injected rename errno stands in for the real rename, which is then skipped.
        int renameErr = faults().renameErrno;
        if (renameErr == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0)
            renameErr = errno;
        if (renameErr != 0)
            failWrite(renameErr);
    } catch (...) {
        // Closes the descriptor only if it is still open, and always removes the temporary file
        // before rethrowing.
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempPath.c_str());
        throw;
    }
    // Outside the try: once the rename is done, a failed folder flush no longer removes anything.
    syncFolder(folder);
}

namespace testing {
void setSaveFaults(SaveFaults f) {
    faults() = std::move(f);
}
void setBeforeVerify(std::function<void(const std::string& newPath)> hook) {
    beforeVerifyHook() = std::move(hook);
}
void clearSaveFaults() {
    faults() = SaveFaults{};
    beforeVerifyHook() = nullptr;
}
}  // namespace testing

}  // namespace engine
