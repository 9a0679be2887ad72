/*
 * Refuses a save while LibreOffice's lock file sits beside the document. It reads up to 4096 bytes
 * of the lock, splits them into fields and takes the user and host from them. officeEnded calls
 * the lock left over only when the host is this computer, the user resolves to a uid, and
 * officeRunsAs finds no soffice process of that uid in /proc. Either way the save fails; only the
 * message differs.
 */
#include "engine/save/office_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"

namespace engine {

namespace {

constexpr size_t kOfficeLockBytes = 4096;
// Each field keeps at most this many characters, and the rest of a longer field is dropped.
constexpr size_t kOfficeLockField = 100;

// The fields of a LibreOffice lock file, "name,user,host,time,profile;", a comma inside a
// field escaped with a backslash.
std::vector<std::string> officeLockFields(std::string_view text) {
    // Starting with one empty field means fields[0] always exists, even for empty text. For
    // example, "Ann,ann,pc;" gives Ann, ann and pc.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size() && text[i] != ';'; ++i) {
        if (text[i] == ',') {
            fields.emplace_back();
            continue;
        }
        // A backslash makes the next character literal, so "a\,b" stays one field "a,b". A
        // trailing backslash is kept as itself.
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        if (fields.back().size() < kOfficeLockField)
            fields.back() += text[i];
    }
    return fields;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The size passed is one less than the zeroed buffer, so a truncated name still ends in a
    // null.
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

std::optional<uid_t> userId(const std::string& user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user or a failed lookup gives nullopt, which makes officeEnded answer false.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

// The lock's path, for the user to find it: its folder's path as the kernel knows it.
std::string lockPath(int folder, const std::string& lockName) {
    std::string target(PATH_MAX, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = ::readlink(self.c_str(), target.data(), target.size());
    if (n <= 0)
        return lockName;
    target.resize(static_cast<size_t>(n));
    // The root folder becomes empty so that the path reads "/name", not "//name".
    return (target == "/" ? std::string() : target) + "/" + lockName;
}

// Whether the LibreOffice that wrote the lock has surely ended: it ran on this computer, as a
// user known here, and no LibreOffice of that user runs now.
bool officeEnded(const std::string& user, const std::string& host) {
    // A lock from another host, or with no host, cannot be checked here and counts as live.
    if (host.empty() || host != hostName())
        return false;
    const std::optional<uid_t> uid = userId(user);
    return uid && !officeRunsAs(*uid);
}

}  // namespace

bool officeRunsAs(uid_t user) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        struct stat st {};
        // The owner comes from the /proc/PID entry, and a process that has already ended is
        // skipped.
        if (::fstatat(::dirfd(proc), entry->d_name, &st, 0) != 0 || st.st_uid != user)
            continue;
        const std::string commPath = "/proc/" + std::string(pid) + "/comm";
        const Descriptor fd(::open(commPath.c_str(), O_RDONLY | O_CLOEXEC));
        char comm[32] = {};
        const ssize_t n = fd ? ::read(fd.get(), comm, sizeof comm - 1) : -1;
        // A process that ended between listing and reading gives no bytes and is skipped.
        if (n <= 0)
            continue;
        std::string_view name(comm, static_cast<size_t>(n));
        if (name.ends_with('\n'))
            name.remove_suffix(1);
        if (name == "soffice.bin" || name == "soffice") {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

void refuseIfOpenInOffice(const SourceFile& original) {
    const std::string lockName = ".~lock." + original.name() + "#";
    struct stat st {};
    // With no lock file there is nothing to refuse.
    if (::fstatat(original.folder(), lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    std::string text(kOfficeLockBytes, '\0');
    const Descriptor fd(::openat(original.folder(), lockName.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Only a regular file is read; otherwise the text is empty, which leaves the user and host
    // empty.
    const ssize_t n =
        fd && S_ISREG(st.st_mode) ? ::pread(fd.get(), text.data(), text.size(), 0) : 0;
    text.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
    const std::vector<std::string> fields = officeLockFields(text);
    // The user is the second field, falling back to the first when the second is empty or absent.
    const std::string user = fields.size() > 1 && !fields[1].empty() ? fields[1] : fields[0];
    const std::string host = fields.size() > 2 ? fields[2] : std::string();
    if (officeEnded(user, host))
        fail(Error::SaveFailed, "the file's lock file " + lockPath(original.folder(), lockName) +
                                    " is left over from a LibreOffice that ended (none runs for " +
                                    user +
                                    " on this computer): the file is not changed while "
                                    "it is there, and it can be deleted");
    fail(Error::SaveFailed, "the file is open in LibreOffice" +
                                (user.empty() ? "" : " by " + user) +
                                (host.empty() ? "" : " on " + host) + " (its lock file " +
                                lockName + " is beside it)");
}

}  // namespace engine
