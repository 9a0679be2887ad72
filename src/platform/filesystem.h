#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/errors.h"
#include "engine/io/file_io.h"

// The file system in the program's Windows terms: attribute bits, run-time errors, the two
// existence tests, directory search with Windows wildcards, and the folder object that
// folder walks use.
namespace platform::fs {

enum Attribute : int {
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    Directory = 16,
    Archive = 32,
    Alias = 1024,
};

using engine::PathKind;

// The attribute bits of the entry at `path` (a trailing '/' is allowed):
// ReadOnly when the owner may not write, Hidden for a name beginning with '.', Directory
// (after following a link), Archive for every regular file, Alias for a symbolic link.
// The mount point of a kernel virtual file system (proc, sysfs, devtmpfs, ...) is a
// protected system folder: exactly Hidden + System + Directory, plus Alias when reached
// through a link. Raises 53 or 70 when the path cannot be examined.
int attributes(const QString& path);

// "The file exists": stat succeeds. True for folders as well. Never fails.
bool exists(const QString& path);

// "The file can be opened for an attribute query": the path, taken through the ANSI code
// page and back, opens and is not a folder. A name the code page cannot represent is
// therefore not found. Never fails.
bool canOpenForAttributeQuery(const QString& path);

// canOpenForAttributeQuery(path), and where it holds, attributes(path) (which may raise);
// std::nullopt where it does not. Where both would examine the same entry, it is looked at
// once.
std::optional<int> attributesIfOpenable(const QString& path);

// Windows wildcard matching, case-insensitive: '*' any run, '?' one character, a trailing
// ".*" also matches names without that part ("*.*" is every name), and "*.xyz" with three
// characters after the dot also matches extensions that begin with them (as a short name
// would), so "*.ppt" finds .pptx and .pptm.
bool matchesPattern(QStringView name, QStringView pattern);

// A directory search: the names of the files (not folders, not "." or "..") in one folder
// that match a pattern, hidden ones included, in name order as Windows file systems keep
// them: code units compared after upper-casing each one.
class DirectorySearch {
  public:
    // `pathAndPattern` is the folder, '/', and the pattern, as in "/data/decks/*.ppt".
    // A missing folder finds nothing; a folder that cannot be read raises 70 or 75.
    explicit DirectorySearch(const QString& pathAndPattern);
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // The next matching name, or "" when there is none.
    QString next();

    // The answer of fs::canOpenForAttributeQuery(path), found more cheaply for a path in the
    // searched folder: it is looked up from the folder the search holds open, and not at all
    // for the name next() returned last where the directory has already told. A link or an
    // entry of unknown type was examined then to leave out folders; an entry that is neither
    // folder nor link is found once any lookup through the folder has succeeded.
    bool canOpenForAttributeQuery(const QString& path);

    // The answer of fs::attributesIfOpenable(path), looked up from the folder the search
    // holds open where the path names an entry in it.
    std::optional<int> attributesIfOpenable(const QString& path);

  private:
    // The part of `path` after the searched folder where the path names an entry in it that
    // the folder's lookup finds as a path lookup would; empty otherwise.
    QStringView entryName(const QString& path) const;

    struct State;
    std::unique_ptr<State> state_;
};

// A folder as folder walks see it.
class Folder {
  public:
    // Takes the folder's attributes once. Raises 76 when there is no folder at `path`, 70
    // when it cannot be examined.
    static Folder get(const QString& path);

    const QString& path() const { return path_; }
    int attributes() const;
    // True for the root of the file system.
    bool isRootFolder() const;

    // The names of the folders in this one, links to folders included, in name order as a
    // directory search gives files. A folder whose target is `walkStart` or any folder between it
    // and this one (a link back up the walk) is left out, so link loops cannot multiply a
    // walk. `walkStart` is this folder's path or a leading part of it. Raises 76 or 70
    // when the folder cannot be read.
    QStringList subFolderNames(const QString& walkStart) const;

  private:
    Folder(QString path, int attributes, bool isRoot)
        : path_(std::move(path)), attributes_(attributes), isRoot_(isRoot) {}
    QString path_;
    int attributes_;
    bool isRoot_;
};

// The path in the file system's own encoding, as system calls and the engine take it.
std::string nativePath(const QString& path);

// What tells one version of a file from another: the engine's identity of it, and the time
// of its last change of any kind.
struct FileVersion {
    engine::FileIdentity file;
    timespec changed{};

    bool operator==(const FileVersion& other) const {
        return file == other.file && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};
// The version of the file that `path` leads to (after following a link); nothing when it
// cannot be looked up.
std::optional<FileVersion> versionOf(const QString& path);

// True for a regular file (after following a link) whose name does not begin with '.': a
// file that a directory search for normal files finds. Never fails.
bool isNormalFile(const QString& path);

// True when the user may change the file or folder at `path`: its owner may write it (the
// ReadOnly bit is clear) and the system lets this process write it. Never fails.
bool mayChange(const QString& path);

// Copies the files `names` of the folder `from` into a new folder `to` (its parent folders
// made as needed), keeping their names and giving the copies to the user to change. The
// folder appears whole or not at all. Raises 75 with the system's reason when it cannot.
void copyFilesToNewFolder(const QString& from, const QStringList& names, const QString& to);

// The whole content of the file at `path`; nothing when it cannot be read, with the
// system's reason in `error`.
std::optional<QByteArray> readWholeFile(const QString& path, QString& error);

}  // namespace platform::fs
