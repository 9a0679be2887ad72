// Opens arbitrary bytes as a zip package, reads its properties, sets two, saves to memory and
// reads the result back; and copies the archive entry by entry as a save does, then reads the
// rewritten directory back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/errors.h"
#include "engine/ooxml/ooxml_document.h"
#include "engine/zip/archive.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::roundTrip(data, size, [](auto source) {
        return engine::ooxml::open(source, engine::zip::readDirectory(*source));
    });
    auto source = std::make_shared<const engine::SourceFile>(
        engine::Descriptor(fuzz::memoryFile(data, size)), nullptr, "");
    try {
        using namespace engine::zip;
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
