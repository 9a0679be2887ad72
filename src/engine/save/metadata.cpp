/*
 * Copies a file's permissions, extended attributes (its access control list among them) and
 * user-settable chattr flags from one descriptor to another, and sets a copy's owner. A failure to
 * carry any of these throws SaveFailed, which names the item that could not be carried. Attribute
 * lists and values are read into buffers that grow until the kernel's answer fits.
 */
#include "engine/save/metadata.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"

namespace engine {

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
// File attributes a user may set with chattr, and so the ones a copy must carry.
constexpr unsigned kCarriedFlags = FS_FL_USER_MODIFIABLE;

// Every failure to carry metadata goes through here, so its message says that the file was left
// unchanged.
[[noreturn]] void cannotCarry(const std::string& what, int err) {
    fail(Error::SaveFailed,
         what + " could not be carried over to a saved copy, so the file was not changed", err);
}

std::string attributeName(std::string_view name) {
    return name == kAccessAcl ? std::string("its access control list")
                              : "its extended attribute \"" + std::string(name) + "\"";
}

// The names of a file's extended attributes, its access control list among them.
std::vector<std::string> attributeNames(int fd) {
    std::vector<char> list(1024);
    ssize_t n;
    // On ERANGE the buffer grows by the size now needed, which also covers a list that grew
    // between the two calls; a size query that fails adds nothing, and the loop tries again.
    while ((n = ::flistxattr(fd, list.data(), list.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(fd, nullptr, 0);
        list.resize(static_cast<size_t>(std::max<ssize_t>(needed, 0)) + list.size());
    }
    std::vector<std::string> names;
    if (n < 0) {
        // A file system without extended attributes gives an empty list instead of an error.
        if (errno == ENOTSUP)
            return names;  // the file system keeps none
        cannotCarry("its extended attributes", errno);
    }
    // The list holds names ended by NUL, one after another, so each step skips one name and its
    // terminator.
    for (const char* p = list.data(); p < list.data() + n; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

std::vector<char> attributeValue(int fd, const std::string& name) {
    std::vector<char> value(256);
    ssize_t n;
    while ((n = ::fgetxattr(fd, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        value.resize(static_cast<size_t>(std::max<ssize_t>(needed, 0)) + value.size());
    }
    if (n < 0)
        cannotCarry(attributeName(name), errno);
    // Cuts the buffer down to the value's real length.
    value.resize(static_cast<size_t>(n));
    return value;
}

}  // namespace

// nullopt when the file's attribute flags cannot be read.
std::optional<unsigned> fileFlags(int fd) {
    unsigned flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return flags;
}

// Unlike replaceFile, a copy that cannot keep both owner and group fails here instead of keeping
// only the group.
void giveOwner(const struct stat& original, int fd) {
    if (::fchown(fd, original.st_uid, original.st_gid) != 0)
        fail(Error::PermissionDenied,
             "the file is not yours to write: it belongs to another user or group, and a "
             "saved copy could not keep that owner");
}

void carryMetadata(const struct stat& original, int from, int to, std::optional<unsigned> flags) {
    if (::fchmod(to, original.st_mode & 07777) != 0)
        cannotCarry("its permissions", errno);
    const std::vector<std::string> wanted = attributeNames(from);
    // Attributes already on the copy that the original lacks are removed first, so the copy ends
    // up with exactly the original's set.
    for (const std::string& name : attributeNames(to)) {
        if (std::ranges::find(wanted, name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            cannotCarry(attributeName(name), errno);
    }
    for (const std::string& name : wanted) {
        const std::vector<char> value = attributeValue(from, name);
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            cannotCarry(attributeName(name), errno);
    }
    // Without the original's flags there is nothing to compare, so none are set.
    if (!flags)
        return;
    const std::optional<unsigned> now = fileFlags(to);
    // When the copy already has the same user-settable bits, nothing is written.
    if (now && (*now & kCarriedFlags) == (*flags & kCarriedFlags))
        return;
    // Only the user-settable bits come from the original; the copy keeps its other bits as they
    // were.
    unsigned set = (now.value_or(0) & ~kCarriedFlags) | (*flags & kCarriedFlags);
    // A copy whose flags cannot be read fails with ENOTSUP, since no safe mask can be built
    // without them.
    if (!now || ::ioctl(to, FS_IOC_SETFLAGS, &set) != 0)
        cannotCarry("its file attributes (chattr)", now ? errno : ENOTSUP);
}

}  // namespace engine
