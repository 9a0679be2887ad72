#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/runtime_errors.h"
#ifdef QUORVANE_TEST_HOOKS
#include "platform/test_hooks.h"
#endif

namespace platform::fs {

namespace {

using Identity = std::pair<dev_t, ino_t>;

#ifdef QUORVANE_TEST_HOOKS
FaultHook faultHook;
#endif

void fault([[maybe_unused]] std::string_view operation, [[maybe_unused]] const QString& path) {
#ifdef QUORVANE_TEST_HOOKS
    if (faultHook)
        faultHook(operation, path);
#endif
}

// A path in the native encoding (what QFile::encodeName gives), NUL-terminated. Walks convert
// hundreds of thousands of paths, nearly all ASCII and short, so those are converted on the
// stack.
class NativePath {
  public:
    explicit NativePath(QStringView path) {
        bytes_.resize(path.size() + 1);
        char* out = bytes_.data();
        char16_t all = 0;
        for (const QChar c : path) {
            all |= c.unicode();
            *out++ = static_cast<char>(c.unicode());
        }
        *out = '\0';
        if (all >= 0x80) {
            const QByteArray encoded = path.toLocal8Bit();
            bytes_.resize(encoded.size() + 1);  // with its terminating NUL
            std::copy_n(encoded.constData(), bytes_.size(), bytes_.data());
        }
    }
    const char* c_str() const { return bytes_.constData(); }
    std::string_view view() const { return {bytes_.constData(), size()}; }
    size_t size() const { return static_cast<size_t>(bytes_.size() - 1); }
    bool isEmpty() const { return size() == 0; }

  private:
    QVarLengthArray<char, 512> bytes_;
};

// lstat looks through a link named with a trailing '/', so the entry itself is named without.
NativePath nativeEntry(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return NativePath(QStringView(path).left(end));
}

// A name beginning with '.' is hidden; '.' and '/' are single bytes in the native encoding.
bool isHiddenEntry(std::string_view entry) {
    const std::string_view last = entry.substr(entry.rfind('/') + 1);
    return last.size() > 0 && last[0] == '.' && last != "." && last != "..";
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

bool isMountRoot(std::string_view nativePath, const struct statx& folder) {
    if (folder.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return folder.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    // Kernels before 5.8 do not say; a mount root sits on another device than its parent,
    // or is its own parent.
    struct stat parent {};
    if (::stat((std::string(nativePath) + "/..").c_str(), &parent) != 0)
        return false;
    return major(parent.st_dev) != folder.stx_dev_major ||
           minor(parent.st_dev) != folder.stx_dev_minor || parent.st_ino == folder.stx_ino;
}

bool isVirtualMountPoint(std::string_view nativePath, const struct statx& folder) {
    return isMountRoot(nativePath, folder) && isVirtualFileSystemType(mountedFileSystemType(
                                                  folder.stx_dev_major, folder.stx_dev_minor));
}

struct Examined {
    int attributes = 0;
    Identity identity;  // of the target, after following a link
};

constexpr unsigned kExamined = STATX_TYPE | STATX_MODE | STATX_INO;

// The attribute bits of `entry` from the status of its target.
int attributeBits(std::string_view entry, const struct statx& target, bool isLink) {
    const int alias = isLink ? Alias : 0;
    if (S_ISDIR(target.stx_mode) && isVirtualMountPoint(entry, target))
        return Hidden | System | Directory | alias;
    int bits = alias;
    if (S_ISDIR(target.stx_mode))
        bits |= Directory;
    else if (S_ISREG(target.stx_mode))
        bits |= Archive;
    if (!(target.stx_mode & S_IWUSR))
        bits |= ReadOnly;
    if (isHiddenEntry(entry))
        bits |= Hidden;
    return bits;
}

Examined examine(const QString& path, PathKind kind) {
    const NativePath entry = nativeEntry(path);
    struct statx link {};
    if (entry.isEmpty() ||
        ::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, kExamined, &link) != 0)
        raiseErrno(entry.isEmpty() ? ENOENT : errno, kind);
    const bool isLink = S_ISLNK(link.stx_mode);
    struct statx target = link;
    if (isLink && ::statx(AT_FDCWD, entry.c_str(), 0, kExamined, &target) != 0)
        target = link;  // a dangling link describes itself
    return {attributeBits(entry.view(), target, isLink),
            {makedev(target.stx_dev_major, target.stx_dev_minor), target.stx_ino}};
}

using DirectoryBuffer = std::array<char, 32768>;

// Buffers of finished readers, for the next ones. Walks hold at most two readers at once.
thread_local std::array<std::unique_ptr<DirectoryBuffer>, 2> spareDirectoryBuffers;

// The entries of a folder, read with getdents64. A walk reads thousands of folders, and
// opendir would stat each one and take a fresh 32 KiB block from the heap for it; the
// readers here pass their buffers on instead.
class DirectoryReader {
  public:
    explicit DirectoryReader(const char* path)
        : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC)),
          error_(fd_ < 0 ? errno : 0) {
        for (std::unique_ptr<DirectoryBuffer>& spare : spareDirectoryBuffers)
            if (spare) {
                buffer_ = std::move(spare);
                return;
            }
        buffer_ = std::make_unique<DirectoryBuffer>();
    }
    ~DirectoryReader() {
        if (fd_ >= 0)
            ::close(fd_);
        for (std::unique_ptr<DirectoryBuffer>& spare : spareDirectoryBuffers)
            if (!spare) {
                spare = std::move(buffer_);
                return;
            }
    }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The next entry; null at the end, or after a failed read.
    const dirent64* next() {
        if (offset_ == size_) {
            const ssize_t read = ::getdents64(fd_, buffer_->data(), buffer_->size());
            offset_ = 0;
            size_ = read > 0 ? static_cast<size_t>(read) : 0;
            if (read <= 0) {
                // Some file systems fail with ENOENT for a folder deleted meanwhile; like
                // readdir, that is the end of the folder.
                error_ = read < 0 && errno != ENOENT ? errno : 0;
                return nullptr;
            }
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_->data() + offset_);
        offset_ += entry->d_reclen;
        return entry;
    }
    // The errno of a failed open or read, or 0.
    int error() const { return error_; }

  private:
    int fd_;
    int error_;
    std::unique_ptr<DirectoryBuffer> buffer_;
    size_t size_ = 0;
    size_t offset_ = 0;
};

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
    return !path.isEmpty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

bool canOpenForAttributeQuery(const QString& path) {
    if (path.isEmpty())
        return false;
    // stat succeeds exactly where open(O_PATH) would, without making a descriptor.
    struct stat st {};
    return ::stat(NativePath(throughAnsiCodes(path)).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// attributesIfOpenable for `path`, which survives the code page and names no folder through a
// trailing separator, found as `entry` relative to `folder`: then both questions are about one
// entry, and one lstat answers them unless it is a link. False for a link.
bool attributesOfPlainEntry(int folder, const NativePath& entry, const QString& path,
                            std::optional<int>& answer) {
    answer.reset();
    struct statx st {};
    if (::statx(folder, entry.c_str(), AT_SYMLINK_NOFOLLOW, kExamined, &st) != 0)
        return true;  // stat fails wherever lstat does
    if (S_ISLNK(st.stx_mode))
        return false;
    if (!S_ISDIR(st.stx_mode)) {
        fault("GetAttr", path);
        // Only the last part of the entry's path decides Hidden.
        answer = attributeBits(entry.view(), st, false);
    }
    return true;
}

}  // namespace

std::optional<int> attributesIfOpenable(const QString& path) {
    std::optional<int> answer;
    if (!path.isEmpty() && !path.endsWith(u'/') && survivesAnsiCodes(path) &&
        attributesOfPlainEntry(AT_FDCWD, NativePath(path), path, answer))
        return answer;
    if (!canOpenForAttributeQuery(path))
        return std::nullopt;
    return attributes(path);
}

namespace {

// Name order as Windows file systems keep a folder: code units compared after upper-casing
// each one, so "_" (0x5F) comes after letters, unlike in a case-folded comparison.
QString nameOrderKey(const QString& name) {
    QString key(name.size(), Qt::Uninitialized);
    QChar* out = key.data();
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        *out++ = unit < 0x80 ? QChar(unit >= 'a' && unit <= 'z' ? unit - 32 : unit) : c.toUpper();
    }
    return key;
}

// Sorts the items by the name that `nameOf` gives, in name order; names equal but for case
// keep a fixed order by their code units.
template <typename T, typename NameOf>
void sortByName(std::vector<T>& items, NameOf nameOf) {
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(nameOrderKey(nameOf(items[i])), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = QStringView(a.first).compare(QStringView(b.first));
        return order != 0 ? order < 0 : nameOf(items[a.second]) < nameOf(items[b.second]);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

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

// Both texts already case-folded.
bool matchesFolded(QStringView n, QStringView p) {
    if (wildcardMatch(n, p))
        return true;
    if (p.endsWith(u".*") && wildcardMatch(n, p.chopped(2)))
        return true;
    const qsizetype dot = p.lastIndexOf(u'.');
    const qsizetype nameDot = n.lastIndexOf(u'.');
    if (dot < 0 || nameDot < 0 || p.size() - dot - 1 != 3 || n.size() - nameDot - 1 <= 3)
        return false;
    const QStringView extension = QStringView(p).mid(dot + 1);
    return !extension.contains(u'*') && wildcardMatch(n.left(nameDot), p.left(dot)) &&
           wildcardMatch(n.mid(nameDot + 1, 3), extension);
}

}  // namespace

bool matchesPattern(QStringView name, QStringView pattern) {
    return matchesFolded(name.toString().toCaseFolded(), pattern.toString().toCaseFolded());
}

struct DirectorySearch::State {
    std::optional<DirectoryReader> dir;  // empty when the folder could not be opened
    QString folderPath;                  // as given, up to its last '/'
    bool folderSurvives = false;         // folderPath survives the ANSI code page
    QString pattern;                     // case-folded
    // The matching names in name order, each with what the directory told about it: whether
    // looking it up through the folder succeeds with something other than a folder, where
    // known.
    struct Found {
        QString name;
        std::optional<bool> opens;
        // Neither folder nor link, named by exactly its bytes: found by any lookup once the
        // folder is known to be searchable.
        bool plain = false;
    };
    std::vector<Found> found;
    bool read = false;    // the folder has been read into `found`
    size_t returned = 0;  // how many of them next() gave
    // The name next() returned last, and what is known about it.
    QString name;
    std::optional<bool> opens;
    // A name was found through the open folder, so the folder may be searched.
    bool searchable = false;

    void readMatches();
};

DirectorySearch::DirectorySearch(const QString& pathAndPattern)
    : state_(std::make_unique<State>()) {
    fault("Dir", pathAndPattern);
    const qsizetype slash = pathAndPattern.lastIndexOf(u'/');
    state_->folderPath = pathAndPattern.left(slash + 1);
    state_->folderSurvives = survivesAnsiCodes(state_->folderPath);
    state_->pattern = pathAndPattern.mid(slash + 1).toCaseFolded();
    state_->dir.emplace(slash < 0 ? "./" : NativePath(state_->folderPath).c_str());
    if (!state_->dir->isOpen()) {
        const int error = state_->dir->error();
        state_->dir.reset();
        if (error != ENOENT && error != ENOTDIR)
            raiseErrno(error, PathKind::Folder);
    }
}

DirectorySearch::~DirectorySearch() = default;

namespace {

// True when `name` gives back exactly the bytes it was decoded from.
bool decodedExactly(const QString& name, std::string_view raw) {
    if (name.size() == static_cast<qsizetype>(raw.size())) {
        // Only ASCII bytes decode to ASCII characters one for one.
        bool ascii = true;
        for (QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            return true;
    }
    return NativePath(name).view() == raw;
}

// Whether an ASCII name matches the case-folded pattern; nothing for any other name. ASCII
// bytes decode one for one in every locale, and fold by lowering A-Z.
std::optional<bool> asciiNameMatches(std::string_view raw, QStringView pattern) {
    QVarLengthArray<char16_t, 256> folded(static_cast<qsizetype>(raw.size()));
    for (size_t k = 0; k < raw.size(); ++k) {
        const auto byte = static_cast<unsigned char>(raw[k]);
        if (byte >= 0x80)
            return std::nullopt;
        folded[static_cast<qsizetype>(k)] =
            byte >= 'A' && byte <= 'Z' ? static_cast<char16_t>(byte - 'A' + 'a') : byte;
    }
    return matchesFolded(QStringView(folded.data(), folded.size()), pattern);
}

}  // namespace

void DirectorySearch::State::readMatches() {
    while (const dirent64* entry = dir->next()) {
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == ".." || entry->d_type == DT_DIR)
            continue;
        std::optional<bool> lookup;
        const bool plain = entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN;
        if (!plain) {
            struct stat st {};
            const bool exists = ::fstatat(dir->fd(), entry->d_name, &st, 0) == 0;
            searchable = searchable || exists;
            if (exists && S_ISDIR(st.st_mode))
                continue;
            lookup = exists;
        }
        // Most names are ASCII: they are matched on the stack, and only a match becomes a
        // string.
        if (const std::optional<bool> matches = asciiNameMatches(raw, pattern)) {
            if (*matches)
                found.push_back(
                    {QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())), lookup,
                     plain});
            continue;
        }
        QString decoded = QFile::decodeName(entry->d_name);
        if (matchesFolded(QString(decoded).toCaseFolded(), pattern)) {
            const bool exact = decodedExactly(decoded, raw);
            found.push_back({std::move(decoded), exact ? lookup : std::nullopt, plain && exact});
        }
    }
    sortByName(found, [](const Found& f) -> const QString& { return f.name; });
}

QString DirectorySearch::next() {
    if (!state_->dir)
        return {};
    if (!state_->read) {
        state_->readMatches();
        state_->read = true;
    }
    if (state_->returned == state_->found.size())
        return {};
    State::Found& next = state_->found[state_->returned++];
    state_->name = std::move(next.name);
    state_->opens = next.opens;
    // Neither folder nor link, in a folder that may be searched: a lookup finds it.
    if (!state_->opens && next.plain && state_->searchable)
        state_->opens = true;
    return state_->name;
}

QStringView DirectorySearch::entryName(const QString& path) const {
    const QStringView name =
        QStringView(path).sliced(std::min(state_->folderPath.size(), path.size()));
    // The folder's part ends with '/', a byte of its own in every code page, so the path
    // survives the code page when both parts do.
    if (!state_->dir || !state_->folderSurvives || name.contains(u'/') ||
        !path.startsWith(state_->folderPath) || !survivesAnsiCodes(name))
        return {};
    return name;
}

bool DirectorySearch::canOpenForAttributeQuery(const QString& path) {
    const QStringView name = entryName(path);
    if (name.isEmpty())
        return fs::canOpenForAttributeQuery(path);
    // The path names the entry in the open folder, as stat would find it through the
    // folder's path.
    if (state_->opens && name == state_->name)
        return *state_->opens;
    struct stat st {};
    const bool found = ::fstatat(state_->dir->fd(), NativePath(name).c_str(), &st, 0) == 0;
    state_->searchable = state_->searchable || found;
    return found && !S_ISDIR(st.st_mode);
}

std::optional<int> DirectorySearch::attributesIfOpenable(const QString& path) {
    const QStringView name = entryName(path);
    std::optional<int> answer;
    if (!name.isEmpty() &&
        attributesOfPlainEntry(state_->dir->fd(), NativePath(name), path, answer))
        return answer;
    return fs::attributesIfOpenable(path);
}

Folder Folder::get(const QString& path) {
    fault("GetFolder", path);
    const Examined folder = examine(path, PathKind::Folder);
    if (!(folder.attributes & Directory))
        raise(Error::PathNotFound);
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
    DirectoryReader dir(NativePath(path_).c_str());
    if (!dir.isOpen())
        raiseErrno(dir.error(), PathKind::Folder);

    // The folders on the walk's path down to this one. Through a link even a plain
    // subfolder can be one of them, so every subfolder is compared.
    std::optional<std::set<Identity>> onPath;
    const auto leadsBack = [&](const Identity& target) {
        if (!onPath) {
            onPath.emplace();
            onPath->insert(identityOf(NativePath(walkStart).c_str()));
            for (qsizetype k = walkStart.size(); k < path_.size(); ++k)
                if (path_[k] == u'/')
                    onPath->insert(identityOf(NativePath(QStringView(path_).left(k + 1)).c_str()));
            onPath->insert(identityOf(NativePath(path_).c_str()));
        }
        return onPath->count(target) > 0;
    };

    std::vector<QString> names;
    while (const dirent64* entry = dir.next()) {
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == ".." ||
            (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN))
            continue;
        struct statx st {};
        if (::statx(dir.fd(), entry->d_name, 0, STATX_TYPE | STATX_INO, &st) != 0 ||
            !S_ISDIR(st.stx_mode))
            continue;
        if (leadsBack({makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino}))
            continue;
        names.push_back(QFile::decodeName(entry->d_name));
    }
    if (dir.error())
        raiseErrno(dir.error(), PathKind::Folder);
    sortByName(names, [](const QString& name) -> const QString& { return name; });
    return QStringList(names.begin(), names.end());
}

#ifdef QUORVANE_TEST_HOOKS
void setFaultHook(FaultHook hook) {
    faultHook = std::move(hook);
}
#endif

std::optional<FileVersion> versionOf(const QString& path) {
    struct stat st {};
    if (::stat(nativePath(path).c_str(), &st) != 0)
        return std::nullopt;
    return FileVersion{engine::FileIdentity::of(st), st.st_ctim};
}

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool isNormalFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

bool mayChange(const QString& path) {
    const std::string native = nativePath(path);
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) &&
           ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) == 0;
}

void copyFilesToNewFolder(const QString& from, const QStringList& names, const QString& to) {
    const QString folder = QDir::cleanPath(to);
    const auto fail = [&](const QString& reason) {
        raise(Error::PathFileAccess,
              QCoreApplication::translate("FileSystem", "The files cannot be copied to \"%1\": %2")
                  .arg(folder, reason));
    };
    // Filled beside its final place and renamed into it, so that a folder that is there
    // holds every copy.
    const QString partial = folder + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial))
        fail(QCoreApplication::translate("FileSystem", "the folder cannot be made"));
    for (const QString& name : names) {
        QFile source(QDir(from).filePath(name));
        const QString copy = QDir(partial).filePath(name);
        if (!source.copy(copy)) {
            const QString reason = source.errorString();
            QDir(partial).removeRecursively();
            fail(reason);
        }
        QFile::setPermissions(
            copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    if (::rename(nativePath(partial).c_str(), nativePath(folder).c_str()) != 0) {
        const int error = errno;
        QDir(partial).removeRecursively();
        fail(QString::fromLocal8Bit(std::strerror(error)));
    }
}

std::optional<QByteArray> readWholeFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace platform::fs
