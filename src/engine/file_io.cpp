/*
 * Fills a buffer from a file offset with pread, looping past short and interrupted reads.
 */
#include "engine/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/errors.h"

namespace engine {

size_t readUpTo(int fd, uint64_t offset, unsigned char* into, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(Error::Damaged, "reading the file failed", errno);
        // Zero bytes means end of file, so the count so far is returned, fewer than were asked
        // for.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace engine
