#include "folderscan/add_folder.h"

#include <optional>

#include "platform/codepage.h"
#include "platform/error_trap.h"
#include "platform/filesystem.h"
#include "platform/platform.h"
#include "platform/runtime_errors.h"

namespace AddFolder {

namespace fs = platform::fs;

namespace {

const QString kWalkLocation =
    QStringLiteral("in Halvick2021/08/31.AddFolder.GetSubDirectories2016 ");

// The classic path limit, kept so that the same folders are found as on Windows.
constexpr qsizetype kMaxPath = 260;

// Protected system folders report exactly these values; any further bit makes them ordinary.
constexpr int kProtected = fs::Hidden | fs::System | fs::Directory;
constexpr int kProtectedLink = kProtected | fs::Alias;

bool PassesListingTest(const fs::Folder& folder) {
    if (folder.isRootFolder())
        return true;
    const int attributes = folder.attributes();
    return attributes != kProtected && attributes != kProtectedLink;
}

// A step that needs the folder object after obtaining it failed.
const fs::Folder& Require(const std::optional<fs::Folder>& folder) {
    if (!folder)
        platform::raise(platform::Error::ObjectNotSet);
    return *folder;
}

// The subfolders of one level's entries, each with its entry's walk start. An entry that is
// denied or gone leaves `folders` (and `starts`).
void ListLevel(const platform::ErrorTrap& trap, QStringList& folders, QStringList& starts,
               QStringList& found, QStringList& foundStarts) {
    // Once a folder has passed its listing test, failures are listing failures (rule A):
    // they pass silently and abandon the entry; before that each step reports (rule B).
    bool listing = false;
    const auto step = [&](int label, const std::function<void()>& action) {
        if (listing)
            action();
        else
            trap.step(label, action);
    };
    const auto test = [&](int label, const std::function<bool()>& condition) {
        return listing ? condition() : trap.test(label, condition);
    };

    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString entry = folders[i];
        const QString start = starts[i];
        std::optional<fs::Folder> folder;
        try {
            if (!test(108, [&] { return IsFolder(entry); }))
                continue;
            if (!test(110, [&] { return entry.size() < kMaxPath; }))
                continue;
            step(112, [&] { folder = fs::Folder::get(entry); });
            step(114, [] { platform::doEvents(); });
            if (!test(116, [&] { return PassesListingTest(Require(folder)); }))
                continue;
            listing = true;
            for (const QString& name : Require(folder).subFolderNames(start)) {
                platform::doEvents();
                if (name.size() >= kMaxPath || HasUnsafeCharacter(name) || name.contains(u'?') ||
                    name == u"." || name == u"..")
                    continue;
                found.append(entry + name + u'/');
                foundStarts.append(start);
            }
        } catch (const platform::RuntimeError& e) {
            // A folder that is denied or gone leaves the list; the walk goes on either way.
            if (e.code() == platform::Error::PermissionDenied ||
                e.code() == platform::Error::PathNotFound) {
                const qsizetype first = folders.indexOf(entry);
                folders.removeAt(first);
                starts.removeAt(first);
                --i;
            }
        }
    }
}

// Appends the deeper folders that are still folders and pass their listing test.
void AppendDeeper(const platform::ErrorTrap& trap, QStringList& folders, QStringList& starts,
                  const QStringList& found, const QStringList& foundStarts) {
    for (qsizetype k = 0; k < found.size(); ++k) {
        const QString& deeper = found[k];
        if (!trap.test(154, [&] { return IsFolder(deeper); }))
            continue;
        trap.step(156, [] { platform::doEvents(); });
        if (!trap.test(158, [&] { return PassesListingTest(fs::Folder::get(deeper)); }))
            continue;
        trap.step(160, [&] {
            folders.append(deeper);
            starts.append(foundStarts[k]);
        });
    }
}

// One level of the walk. `starts` runs beside `folders` and holds each entry's walk start,
// the folder the user named, so that a link back up the walk is recognised.
void Walk(QStringList& folders, QStringList& starts, bool recurse) {
    const platform::ErrorTrap trap(kWalkLocation);
    QStringList found;
    QStringList foundStarts;
    ListLevel(trap, folders, starts, found, foundStarts);
    if (recurse && !found.isEmpty())
        trap.step(150, [&] { Walk(found, foundStarts, true); });
    AppendDeeper(trap, folders, starts, found, foundStarts);
}

}  // namespace

QString BrowseForFolder(QWidget* owner, const QString& instruction, const QString& startFolder) {
    return platform::current().folderDialog->browse(owner, instruction, startFolder);
}

bool IsFolder(const QString& path) {
    try {
        return (fs::attributes(path) & fs::Directory) != 0;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

bool HasUnsafeCharacter(const QString& name) {
    for (QChar c : name) {
        const int code = platform::ansiCharacterCode(c);
        if (code < 32 || (code >= 127 && code <= 159) || code == '?')
            return true;
    }
    return false;
}

void GetSubDirectories2016(QStringList& folders, bool recurse) {
    QStringList starts = folders;  // each entry starts its own walk
    Walk(folders, starts, recurse);
}

namespace {

// ListFolderFiles, leaving its search open in `search` so that the caller can look at the
// files it found from the folder it holds.
QStringList ListFolderFilesIn(std::optional<fs::DirectorySearch>& search, QString folder,
                              const QString& pattern) {
    QStringList names(101);  // slot 0 and 100 names
    int count = 0;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    search.emplace(folder + pattern);
    QString path = folder;  // one buffer for every name's path
    for (QString name = search->next(); !name.isEmpty(); name = search->next()) {
        path.resize(folder.size());
        path.append(name);
        if (!search->canOpenForAttributeQuery(path))  // IsExistingFile
            continue;
        ++count;
        if (count > names.size() - 1)
            names.resize(names.size() + 50);
        names[count] = name;
    }
    if (count == 0)
        return {QString()};
    names.resize(count + 1);
    return names;
}

}  // namespace

QStringList ListFolderFiles(QString folder, QString pattern) {
    std::optional<fs::DirectorySearch> search;
    return ListFolderFilesIn(search, std::move(folder), pattern);
}

bool IsExistingFile(const QString& path) {
    return fs::canOpenForAttributeQuery(path);
}

namespace {

// The walk of FilesInFolders and FindFilesInFolders; `trap` and `found` are set together.
QStringList FilesIn(const QStringList& folders, const QString& pattern,
                    const platform::ErrorTrap* trap, const FoundFiles& found) {
    QStringList paths;
    const auto handingOverOnFailure = [&](const auto& action) {
        try {
            return action();
        } catch (...) {
            found(paths);
            paths.clear();
            throw;
        }
    };
    const auto step = [&](int label, const std::function<void()>& action) {
        if (trap) {
            trap->step(label, [&] { handingOverOnFailure(action); });
            return;
        }
        try {
            action();
        } catch (const platform::RuntimeError&) {
            // Without a trap the failed step is simply left out.
        }
    };
    const auto test = [&](int label, const std::function<bool()>& condition) {
        if (trap)
            return trap->test(label, [&] { return handingOverOnFailure(condition); });
        try {
            return condition();
        } catch (const platform::RuntimeError&) {
            return false;
        }
    };

    for (QString folder : folders) {
        step(120, [&] { folder.chop(1); });
        QStringList names{QString()};
        std::optional<fs::DirectorySearch> search;
        step(122, [&] { names = ListFolderFilesIn(search, folder, pattern); });
        for (qsizetype n = 1; n < names.size(); ++n) {
            const QString& name = names[n];
            if (name.startsWith(u'~'))  // temporary files of office programs
                continue;
            QString path;
            step(128, [&] { path = folder + u'/' + name; });
            if (test(132, [&] {
                    // IsExistingFile, then the attribute query
                    const std::optional<int> attributes = search
                                                              ? search->attributesIfOpenable(path)
                                                              : fs::attributesIfOpenable(path);
                    return attributes && *attributes != (fs::Hidden | fs::Archive);
                }))
                step(132, [&] { paths.append(path); });
        }
    }
    return paths;
}

}  // namespace

QStringList FilesInFolders(const QStringList& folders, const QString& pattern) {
    return FilesIn(folders, pattern, nullptr, {});
}

void FindFilesInFolders(const QStringList& folders, const QString& pattern,
                        const platform::ErrorTrap& trap, const FoundFiles& found) {
    found(FilesIn(folders, pattern, &trap, found));
}

}  // namespace AddFolder
