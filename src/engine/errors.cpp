/*
 * Turns an errno into a FormatError: missing paths, access refusals and folders get their own
 * reasons, and any other error becomes Damaged with the system's message.
 */
#include "engine/errors.h"

#include <cerrno>
#include <cstring>

namespace engine {

void failFromErrno(int err, const std::string& what) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            fail(Error::FileNotFound, "the file does not exist");
        case EACCES:
        case EPERM:
            fail(Error::PermissionDenied, "permission to " + what + " the file was denied");
        case EISDIR:
            fail(Error::UnknownFormat, "it is a folder, not a file");
        default:
            fail(Error::Damaged, "the file could not be " + what + " (" + std::strerror(err) + ")");
    }
}

}  // namespace engine
