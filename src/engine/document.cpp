#include "engine/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/errors.h"

namespace engine {

namespace {

constexpr std::array<unsigned char, 4> kZipLocalHeader = {'P', 'K', 3, 4};
constexpr std::array<unsigned char, 4> kZipEmptyArchive = {'P', 'K', 5, 6};
constexpr std::array<unsigned char, 8> kCompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};

template <size_t N>
bool startsWith(const std::array<unsigned char, 8>& head, ssize_t length,
                const std::array<unsigned char, N>& magic) {
    return length >= static_cast<ssize_t>(N) && std::memcmp(head.data(), magic.data(), N) == 0;
}

}  // namespace

bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored) {
    for (const auto& [property, value] : staged) {
        const std::optional<std::string> now = stored(property);
        if (value ? *value != now.value_or("") : now.has_value())
            return true;
    }
    return false;
}

std::unique_ptr<Document> openDocument(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failFromErrno(errno, "open");
    struct stat st {};
    std::array<unsigned char, 8> head{};
    ssize_t length = -1;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if ((length = ::read(fd, head.data(), head.size())) < 0)
        err = errno;
    ::close(fd);
    if (err != 0)
        failFromErrno(err, "read");
    if (!S_ISREG(st.st_mode))
        fail(Error::UnknownFormat, "it is not a regular file");

    if (startsWith(head, length, kZipLocalHeader) || startsWith(head, length, kZipEmptyArchive))
        return ooxml::open(path);
    if (startsWith(head, length, kCompoundFileSignature))
        return cfb::open(path);
    fail(Error::UnknownFormat,
         "the file is not a presentation (it is neither a zip package nor a compound file)");
}

}  // namespace engine
