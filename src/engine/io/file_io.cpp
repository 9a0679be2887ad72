#include "engine/io/file_io.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/translation.h"

namespace engine {

namespace {

// A file up to this size is read whole by its first read; everything later comes from memory.
constexpr uint64_t kReadWhole = 4u << 20;
constexpr int kMaxLinks = 40;  // as the kernel allows in one path

// "a/b/c" -> "a/b"; "c" -> "."; "/c" -> "/".
std::string folderPart(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "a/b/c" -> "c"; a path ending in "/" names the folder itself.
std::string lastPart(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "." : name;
}

// A folder opened so that it can be flushed after a rename; one the user may only pass
// through is held by path, and its flush is skipped. A path longer than the kernel takes in one
// call (a file that a relative name reached deep down) is walked in parts, each opened in the
// one before it.
Descriptor openFolder(int at, const std::string& path) {
    Descriptor passed;
    size_t start = 0;
    while (path.size() - start >= PATH_MAX) {
        const size_t cut = path.rfind('/', start + PATH_MAX - 1);
        if (cut == std::string::npos || cut < start)
            failFromErrno(ENAMETOOLONG, "open");  // one name longer than any can be
        const std::string part = path.substr(start, cut - start);
        const char* name = !part.empty() ? part.c_str() : start == 0 ? "/" : ".";
        passed = Descriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!passed)
            failFromErrno(errno, "open");
        at = passed.get();
        start = cut + 1;
    }
    const std::string rest = start == path.size() ? "." : path.substr(start);
    Descriptor folder(::openat(at, rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder && errno == EACCES)
        folder = Descriptor(::openat(at, rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        failFromErrno(errno, "open");
    return folder;
}

void refuseUnlessRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return;
    const char* kind = S_ISDIR(st.st_mode)    ? _("it is not a regular file but a folder")
                       : S_ISFIFO(st.st_mode) ? _("it is not a regular file but a named pipe")
                       : S_ISSOCK(st.st_mode) ? _("it is not a regular file but a socket")
                                              : _("it is not a regular file but a device");
    fail(Error::UnknownFormat, kind);
}

std::string linkTarget(int link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
    if (n < 0)
        failFromErrno(errno, "read");
    target.resize(static_cast<size_t>(n));
    return target;
}

// The kernel's rule for links in shared sticky folders such as /tmp, which it cannot apply to
// a link resolved here: follow one only when it is the user's or the folder owner's, so that
// another user cannot plant a link to a file of the user's choosing.
void refuseForeignLinkInSharedFolder(int folder, const struct stat& link) {
    struct stat st {};
    if (::fstat(folder, &st) != 0)
        failFromErrno(errno, "open");
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    if (shared && link.st_uid != ::geteuid() && link.st_uid != st.st_uid)
        fail(Error::PermissionDenied,
             _("the file is a symbolic link that another user placed in a shared folder, and "
               "following it could lead to a file of that user's choosing"));
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int tryLockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

void unlockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool locksUnsupported(int err) {
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP;
}

uint64_t fileSystemOf(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0)
        return 0;
    uint64_t id = 0;
    static_assert(sizeof st.f_fsid == sizeof id);
    std::memcpy(&id, &st.f_fsid, sizeof id);
    return id;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::shared_ptr<const SourceFile> SourceFile::open(const std::string& path) {
    if (path.empty())
        fail(Error::FileNotFound, _("no file name was given"));
    Descriptor folder = openFolder(AT_FDCWD, folderPart(path));
    std::string name = lastPart(path);
    Descriptor look;
    struct stat st {};
    for (int links = 0;; ++links) {
        // O_PATH opens nothing: a pipe does not block, a device is not touched.
        look = Descriptor(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!look)
            failFromErrno(errno, "open");
        if (::fstat(look.get(), &st) != 0)
            failFromErrno(errno, "read");
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == kMaxLinks)
            failFromErrno(ELOOP, "open");
        refuseForeignLinkInSharedFolder(folder.get(), st);
        // The link read is the one just looked at, so nothing can swap it in between.
        const std::string target = linkTarget(look.get());
        Descriptor next = openFolder(folder.get(), folderPart(target));
        folder = std::move(next);
        name = lastPart(target);
    }
    refuseUnlessRegular(st);

    // Reopening the looked-at descriptor reaches that very inode, whatever the name now holds,
    // so what was looked at is what is read.
    const std::string self = "/proc/self/fd/" + std::to_string(look.get());
    Descriptor file(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!file)
        failFromErrno(errno, "open");
    return std::shared_ptr<const SourceFile>(new SourceFile(
        std::move(file), std::make_shared<const Descriptor>(std::move(folder)), name, st));
}

SourceFile::SourceFile(Descriptor file, std::shared_ptr<const Descriptor> folder, std::string name,
                       const struct stat& status)
    : fd_(std::move(file)), folder_(std::move(folder)), name_(std::move(name)), status_(status) {
    load();
}

SourceFile::SourceFile(Descriptor file, std::shared_ptr<const Descriptor> folder, std::string name)
    : fd_(std::move(file)), folder_(std::move(folder)), name_(std::move(name)) {
    if (::fstat(fd_.get(), &status_) != 0)
        failFromErrno(errno, "read");
    refuseUnlessRegular(status_);
    load();
}

void SourceFile::load() {
    if (size() > kReadWhole)
        return;
    contents_.resize(static_cast<size_t>(size()));
    const size_t n = engine::readUpTo(fd_.get(), 0, contents_.data(), contents_.size());
    contents_.resize(n);  // a file that shrank meanwhile reads as what is there
    inMemory_ = true;
}

size_t SourceFile::readUpTo(uint64_t offset, unsigned char* into, size_t length) const {
    if (!inMemory_)
        return engine::readUpTo(fd_.get(), offset, into, length);
    if (offset >= contents_.size())
        return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, contents_.size() - offset));
    std::copy_n(contents_.data() + offset, n, into);
    return n;
}

size_t readUpTo(int fd, uint64_t offset, unsigned char* into, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(Error::Damaged, _("reading the file failed"), errno);
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::optional<std::string> placeOf(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    struct stat folder {};
    if (!real || ::stat(folderPart(real.get()).c_str(), &folder) != 0)
        return std::nullopt;
    return std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" +
           lastPart(real.get());
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace engine
