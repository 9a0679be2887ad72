// Opens arbitrary bytes as a zip package, reads its properties, and rewrites the archive the
// way a save does, then reads the rewritten directory back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/ooxml/zip_format.h"

namespace {

int memoryFile(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memoryFile(data, size);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        auto document = engine::ooxml::open(path);
        for (engine::Property p : engine::kAllProperties)
            (void)document->property(p);
    } catch (const engine::FormatError&) {
    }
    try {
        using namespace engine::ooxml::zip;
        Directory dir = readDirectory(fd, size);
        int out = ::memfd_create("copy", MFD_CLOEXEC);
        uint64_t written = 0;
        {
            engine::OutputFile file(out);
            Writer writer(file);
            writer.copyRaw(fd, 0, dir.dataStart);
            for (const Entry& entry : dir.entries)
                writer.copyEntry(fd, entry);
            writer.finish(dir);
            file.flush();
            written = file.position();
        }
        if (readDirectory(out, written).entries.size() != dir.entries.size())
            std::abort();  // a rewritten archive must keep every entry
        ::close(out);
    } catch (const engine::FormatError&) {
    }
    ::close(fd);
    return 0;
}
