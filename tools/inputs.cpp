#include "inputs.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <deque>
#include <set>
#include <utility>

#include "engine/core/extensions.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "report.h"

namespace props {

using engine::_;

namespace {

constexpr size_t kMaxName = 4096;               // PATH_MAX: no longer name can be opened
constexpr uint64_t kMaxListBytes = 1ull << 30;  // millions of names, and still a bound

std::string_view folderOf(std::string_view path) {
    return path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
}

// The order a file manager and the window program's folder walk show a folder in: UTF-16
// code units compared after upper-casing each character, whatever the user's locale.
std::u16string nameOrderKey(std::string_view name) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    std::u16string key;
    for (size_t pos = 0; pos < name.size();) {
        char32_t c;
        if (const auto decoded = engine::decodeUtf8(name, pos)) {
            c = *decoded;
        } else {
            c = 0xDC00 + static_cast<unsigned char>(name[pos++]);  // a byte that is not UTF-8
        }
        if (c < 0x80)
            c = c >= 'a' && c <= 'z' ? c - 32 : c;
        else if (unicode && c < 0x10000)
            c = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), unicode));
        if (c >= 0x10000) {
            key += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            key += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            key += static_cast<char16_t>(c);
        }
    }
    return key;
}

void sortByName(std::vector<std::string>& names) {
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names)
        keyed.emplace_back(nameOrderKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());  // names equal but for case: by their bytes
    names.clear();
    for (auto& [key, name] : keyed)
        names.push_back(std::move(name));
}

class ExtensionFilter {
  public:
    explicit ExtensionFilter(const std::vector<std::string>& chosen) {
        for (const auto& ext : chosen)
            extensions_.insert(engine::lowerAscii(ext.starts_with('.') ? ext.substr(1) : ext));
        if (extensions_.empty())
            extensions_.insert(engine::kDocumentExtensions.begin(),
                               engine::kDocumentExtensions.end());
    }
    bool takes(std::string_view name) const {
        const auto dot = name.rfind('.');
        return dot != std::string_view::npos && dot > 0 &&
               extensions_.contains(engine::lowerAscii(name.substr(dot + 1)));
    }

  private:
    std::set<std::string, std::less<>> extensions_;
};

// One folder's entries, in name order: the files the filter takes (links to files
// included) and the folders beneath it, links to folders never.
struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

bool listFolder(const std::string& folder, const ExtensionFilter& filter, dev_t device,
                bool crossFileSystems, Listing& listing) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        report(folder, engine::format(_("the folder cannot be read (%s)"), std::strerror(err)));
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == device || crossFileSystems)
                listing.folders.push_back(name);
        } else if (filter.takes(name)) {
            // A link counts as what it leads to; a link to a folder is never walked.
            if (S_ISLNK(st.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                listing.files.push_back(name);
        }
    }
    ::closedir(dir);
    sortByName(listing.files);
    sortByName(listing.folders);
    return true;
}

// Breadth first, as the window program's folder walk: the root's files, then those of each
// folder one level down, and so on. Iterative, and each folder (by identity) is listed once,
// so no tree, however deep or looped by bind mounts, can exhaust the stack.
bool walk(const std::string& root, const ExtensionFilter& filter, bool crossFileSystems,
          std::vector<std::string>& out) {
    struct stat rootStatus {};
    if (::stat(root.c_str(), &rootStatus) != 0) {
        report(root, engine::format(_("the folder cannot be read (%s)"), std::strerror(errno)));
        return false;
    }
    bool ok = true;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::deque<std::string> folders{std::string(folderOf(root))};
    // The root itself may be a link the user named; below it, links are not followed.
    bool atRoot = true;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.front());
        folders.pop_front();
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && !seen.emplace(st.st_dev, st.st_ino).second)
            continue;
        Listing listing;
        const std::string opened = atRoot ? folder + "/." : folder;
        atRoot = false;
        if (!listFolder(opened, filter, rootStatus.st_dev, crossFileSystems, listing)) {
            ok = false;
            continue;
        }
        for (const auto& name : listing.files)
            out.push_back(folder + "/" + name);
        for (const auto& name : listing.folders)
            folders.push_back(folder + "/" + name);
    }
    return ok;
}

// The names of a list file, each ending with `separator` (the last one may not); empty
// names are skipped, as find and xargs produce none.
std::vector<std::string> readList(const std::string& source, char separator) {
    const bool standardInput = source == "-";
    const int fd =
        standardInput ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const auto failList = [&](const std::string& why) -> InputError {
        if (!standardInput && fd >= 0)
            ::close(fd);
        return InputError((standardInput ? std::string(_("standard input")) : source) + ": " + why);
    };
    if (fd < 0)
        throw failList(
            engine::format(_("the list of files cannot be read (%s)"), std::strerror(errno)));
    std::vector<std::string> names;
    std::string name;
    uint64_t total = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failList(
                engine::format(_("the list of files cannot be read (%s)"), std::strerror(errno)));
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (total > kMaxListBytes)
            throw failList(_("the list of files is larger than 1 GB"));
        for (const char c : std::string_view(buffer, static_cast<size_t>(n))) {
            if (c == separator) {
                if (!name.empty())
                    names.push_back(std::move(name));
                name.clear();
            } else if (c == '\0') {
                throw failList(_("the list holds a NUL byte; use -0 for names that end with NUL"));
            } else if (name.size() == kMaxName) {
                throw failList(_("a name in the list of files is longer than any path can be"));
            } else {
                name += c;
            }
        }
    }
    if (!name.empty())
        names.push_back(std::move(name));
    if (!standardInput)
        ::close(fd);
    return names;
}

}  // namespace

void addInputOptions(CLI::App& command, InputOptions& inputs) {
    command.add_option("FILE", inputs.operands);
    command.add_flag("-r,--recursive", inputs.recursive);
    command.add_option("--ext", inputs.extensions)->take_all()->allow_extra_args(false);
    command.add_flag("--cross-file-systems", inputs.crossFileSystems);
    command.add_option("--files-from", inputs.filesFrom);
    command.add_flag("-0,--null", inputs.nullSeparated);
}

std::optional<std::string> misuseOf(const InputOptions& options) {
    if (!options.extensions.empty() && !options.recursive)
        return _("--ext chooses the files of a folder walk: it needs --recursive");
    if (options.nullSeparated && options.filesFrom.empty())
        return _("-0 reads the names of --files-from: it needs --files-from");
    return std::nullopt;
}

std::vector<std::string> gatherFiles(const InputOptions& options, bool& failed) {
    std::vector<std::string> names = options.operands;
    if (!options.filesFrom.empty()) {
        auto listed = readList(options.filesFrom, options.nullSeparated ? '\0' : '\n');
        names.insert(names.end(), std::make_move_iterator(listed.begin()),
                     std::make_move_iterator(listed.end()));
    }
    if (!options.recursive)
        return names;
    const ExtensionFilter filter(options.extensions);
    std::vector<std::string> files;
    for (auto& name : names) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!walk(name, filter, options.crossFileSystems, files))
                failed = true;
        } else {
            files.push_back(std::move(name));
        }
    }
    return files;
}

}  // namespace props
