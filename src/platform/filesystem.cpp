#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/runtime_errors.h"

namespace platform::fs {

namespace {

using Identity = std::pair<dev_t, ino_t>;

FaultHook faultHook;

void fault(std::string_view operation, const QString& path) {
    if (faultHook)
        faultHook(operation, path);
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// lstat looks through a link named with a trailing '/', so the entry itself is named without.
QString withoutTrailingSeparators(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The file system types whose mount points Windows would show as protected system folders.
bool isVirtualFileSystemType(std::string_view type) {
    static constexpr std::array<std::string_view, 18> types{
        "proc",       "sysfs",   "devtmpfs",  "devpts", "cgroup",      "cgroup2",
        "securityfs", "debugfs", "tracefs",   "pstore", "bpf",         "configfs",
        "fusectl",    "mqueue",  "hugetlbfs", "autofs", "binfmt_misc", "efivarfs"};
    for (std::string_view t : types)
        if (t == type)
            return true;
    return false;
}

// The type of the file system mounted from device major:minor, from the mount table.
std::string mountedFileSystemType(unsigned deviceMajor, unsigned deviceMinor) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string id = std::to_string(deviceMajor) + ':' + std::to_string(deviceMinor) + ' ';
    for (std::string line; std::getline(table, line);) {
        // "36 35 98:0 /root /mnt rw,noatime shared:1 - ext3 /dev/root rw"
        const size_t idStart = line.find(' ', line.find(' ') + 1) + 1;
        if (line.compare(idStart, id.size(), id) != 0)
            continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const size_t typeStart = dash + 3;
        return line.substr(typeStart, line.find(' ', typeStart) - typeStart);
    }
    return {};
}

bool isMountRoot(const QByteArray& nativePath, const struct statx& folder) {
    if (folder.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return folder.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    // Kernels before 5.8 do not say; a mount root sits on another device than its parent,
    // or is its own parent.
    struct stat parent {};
    if (::stat(QByteArray(nativePath + "/..").constData(), &parent) != 0)
        return false;
    return major(parent.st_dev) != folder.stx_dev_major ||
           minor(parent.st_dev) != folder.stx_dev_minor || parent.st_ino == folder.stx_ino;
}

bool isVirtualMountPoint(const QByteArray& nativePath, const struct statx& folder) {
    return isMountRoot(nativePath, folder) && isVirtualFileSystemType(mountedFileSystemType(
                                                  folder.stx_dev_major, folder.stx_dev_minor));
}

}  // namespace

int runtimeErrorFor(int errnoValue, PathKind kind) {
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
            return kind == PathKind::Folder ? Err::PathNotFound : Err::FileNotFound;
        case EACCES:
        case EPERM:
            return Err::PermissionDenied;
        default:
            return Err::PathFileAccess;
    }
}

void raiseErrno(int errnoValue, PathKind kind) {
    raise(runtimeErrorFor(errnoValue, kind));
}

namespace {

struct Examined {
    int attributes = 0;
    Identity identity;  // of the target, after following a link
};

Examined examine(const QString& path, PathKind kind) {
    const QString entry = withoutTrailingSeparators(path);
    const QByteArray name = native(entry);
    constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_INO;
    struct statx link {};
    if (entry.isEmpty() ||
        ::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, kWanted, &link) != 0)
        raiseErrno(entry.isEmpty() ? ENOENT : errno, kind);
    const bool isLink = S_ISLNK(link.stx_mode);
    struct statx target = link;
    if (isLink && ::statx(AT_FDCWD, name.constData(), 0, kWanted, &target) != 0)
        target = link;  // a dangling link describes itself
    Examined result;
    result.identity = {makedev(target.stx_dev_major, target.stx_dev_minor), target.stx_ino};
    const int alias = isLink ? Alias : 0;
    if (S_ISDIR(target.stx_mode) && isVirtualMountPoint(name, target)) {
        result.attributes = Hidden | System | Directory | alias;
        return result;
    }
    int bits = alias;
    if (S_ISDIR(target.stx_mode))
        bits |= Directory;
    else if (S_ISREG(target.stx_mode))
        bits |= Archive;
    if (!(target.stx_mode & S_IWUSR))
        bits |= ReadOnly;
    const QString last = lastComponent(entry);
    if (last.startsWith(u'.') && last != QStringLiteral(".") && last != QStringLiteral(".."))
        bits |= Hidden;
    result.attributes = bits;
    return result;
}

Identity identityOf(const char* nativePath) {
    struct stat st {};
    if (::stat(nativePath, &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

}  // namespace

int attributes(const QString& path) {
    fault("GetAttr", path);
    return examine(path, PathKind::File).attributes;
}

bool exists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0;
}

bool canOpenForAttributeQuery(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString survivor = fromAnsiCodes(toAnsiCodes(path));
    // stat succeeds exactly where open(O_PATH) would, without making a descriptor.
    struct stat st {};
    return ::stat(native(survivor).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// Both texts already case-folded.
bool wildcardMatch(QStringView name, QStringView pattern) {
    qsizetype n = 0, p = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool matchesPattern(QStringView name, QStringView pattern) {
    const QString n = name.toString().toCaseFolded();
    const QString p = pattern.toString().toCaseFolded();
    if (wildcardMatch(n, p))
        return true;
    if (p.endsWith(QStringLiteral(".*")) && wildcardMatch(n, QStringView(p).chopped(2)))
        return true;
    const qsizetype dot = p.lastIndexOf(u'.');
    const qsizetype nameDot = n.lastIndexOf(u'.');
    if (dot < 0 || nameDot < 0 || p.size() - dot - 1 != 3 || n.size() - nameDot - 1 <= 3)
        return false;
    const QStringView extension = QStringView(p).mid(dot + 1);
    return !extension.contains(u'*') &&
           wildcardMatch(QStringView(n).left(nameDot), QStringView(p).left(dot)) &&
           wildcardMatch(QStringView(n).mid(nameDot + 1, 3), extension);
}

struct DirectorySearch::State {
    DIR* dir = nullptr;
    QByteArray folder;  // native, with a trailing '/'
    QString pattern;
    ~State() {
        if (dir)
            ::closedir(dir);
    }
};

DirectorySearch::DirectorySearch(const QString& pathAndPattern)
    : state_(std::make_unique<State>()) {
    fault("Dir", pathAndPattern);
    const qsizetype slash = pathAndPattern.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : pathAndPattern.left(slash + 1);
    state_->pattern = pathAndPattern.mid(slash + 1);
    state_->folder = native(folder);
    if (!state_->folder.endsWith('/'))
        state_->folder.append('/');
    state_->dir = ::opendir(state_->folder.constData());
    if (!state_->dir && errno != ENOENT && errno != ENOTDIR)
        raiseErrno(errno, PathKind::Folder);
}

DirectorySearch::~DirectorySearch() = default;

QString DirectorySearch::next() {
    if (!state_->dir)
        return {};
    while (const dirent* entry = ::readdir(state_->dir)) {
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == ".." || entry->d_type == DT_DIR)
            continue;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::stat(QByteArray(state_->folder + entry->d_name).constData(), &st) == 0 &&
                S_ISDIR(st.st_mode))
                continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (matchesPattern(name, state_->pattern))
            return name;
    }
    return {};
}

Folder Folder::get(const QString& path) {
    fault("GetFolder", path);
    const Examined folder = examine(path, PathKind::Folder);
    if (!(folder.attributes & Directory))
        raise(Err::PathNotFound);
    static const Identity root = identityOf("/");
    return Folder(path, folder.attributes, folder.identity == root);
}

int Folder::attributes() const {
    fault("Folder.Attributes", path_);
    return attributes_;
}

bool Folder::isRootFolder() const {
    fault("Folder.IsRootFolder", path_);
    return isRoot_;
}

QStringList Folder::subFolderNames(const QString& walkStart) const {
    fault("Folder.SubFolders", path_);
    DIR* dir = ::opendir(native(path_).constData());
    if (!dir)
        raiseErrno(errno, PathKind::Folder);

    // The folders on the walk's path down to this one. Through a link even a plain
    // subfolder can be one of them, so every subfolder is compared.
    std::optional<std::set<Identity>> onPath;
    const auto leadsBack = [&](const Identity& target) {
        if (!onPath) {
            onPath.emplace();
            onPath->insert(identityOf(native(walkStart).constData()));
            for (qsizetype k = walkStart.size(); k < path_.size(); ++k)
                if (path_[k] == u'/')
                    onPath->insert(identityOf(native(path_.left(k + 1)).constData()));
            onPath->insert(identityOf(native(path_).constData()));
        }
        return onPath->count(target) > 0;
    };

    QStringList names;
    for (;;) {
        errno = 0;  // readdir reports an error only through errno
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == ".." ||
            (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN))
            continue;
        struct statx st {};
        if (::statx(::dirfd(dir), entry->d_name, 0, STATX_TYPE | STATX_INO, &st) != 0 ||
            !S_ISDIR(st.stx_mode))
            continue;
        if (leadsBack({makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino}))
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError)
        raiseErrno(readError, PathKind::Folder);
    return names;
}

void setFaultHook(FaultHook hook) {
    faultHook = std::move(hook);
}

}  // namespace platform::fs
