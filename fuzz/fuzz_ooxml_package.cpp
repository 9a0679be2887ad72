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
    auto source = std::make_shared<const engine::SourceFile>(
        engine::Descriptor(memoryFile(data, size)), nullptr, "");
    try {
        auto document = engine::ooxml::open(source);
        for (engine::Property p : engine::kAllProperties)
            (void)document->property(p);
    } catch (const engine::FormatError&) {
    }
    try {
        using namespace engine::ooxml::zip;
        Directory dir = readDirectory(*source);
        engine::Descriptor out(::memfd_create("copy", MFD_CLOEXEC));
        {
            engine::OutputFile file(out.get());
            Writer writer(file);
            writer.copyRaw(*source, 0, dir.dataStart);
            for (const Entry& entry : dir.entries)
                writer.copyEntry(*source, entry);
            writer.finish(dir);
            file.flush();
        }
        const engine::SourceFile copy(std::move(out), nullptr, "");
        if (readDirectory(copy).entries.size() != dir.entries.size())
            std::abort();  // a rewritten archive must keep every entry
    } catch (const engine::FormatError&) {
    }
    return 0;
}
