// Compound-file opening, reading and saving: the whole path of a .ppt through the engine.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/document.h"
#include "engine/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string pattern = "/dev/shm/fuzz-cfb-XXXXXX";
        return std::string(::mkdtemp(pattern.data()));
    }();
    const std::string path = dir + "/input.ppt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        abort();
    ::close(fd);
    try {
        auto doc = engine::openDocument(path);
        for (engine::Property p : engine::kAllProperties)
            (void)doc->property(p);
        doc->setProperty(engine::Property::Title, std::string(size % 5000, 'T'));
        doc->setProperty(engine::Property::Company, "\xC3\xA9\xE6\x97\xA5");
        doc->save(std::chrono::system_clock::time_point{});
        // A save that succeeded must read back what was written.
        auto again = engine::openDocument(path);
        if (again->property(engine::Property::Title) != std::string(size % 5000, 'T'))
            abort();
    } catch (const engine::FormatError&) {
    }
    return 0;
}
