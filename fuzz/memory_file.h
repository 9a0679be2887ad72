#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/errors.h"
#include "engine/document/document.h"
#include "engine/io/file_io.h"
#include "engine/io/output_file.h"

// Files in memory for the fuzz targets: nothing touches a disk or waits on one.
namespace fuzz {

inline int memoryFile(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    return fd;
}

// The file behind `fd` as the engine reads it, through a descriptor of its own.
inline std::shared_ptr<const engine::SourceFile> sourceOf(int fd) {
    return std::make_shared<const engine::SourceFile>(engine::Descriptor(::dup(fd)), nullptr, "");
}

// Opens the bytes with `open`, reads every property, sets two, writes the result to memory
// and opens that again: what was set must read back.
template <class Open>
void roundTrip(const uint8_t* data, size_t size, Open open) {
    const int fd = memoryFile(data, size);
    const std::string title(size % 5000, 'T');
    const std::string company = "\xC3\xA9\xE6\x97\xA5 \x01";
    int out = -1;
    try {
        auto doc = open(sourceOf(fd));
        for (engine::Property p : engine::kMainProperties)
            (void)doc->property(p);
        doc->setProperty(engine::Property::Title, title);
        doc->setProperty(engine::Property::Company, company);
        out = ::memfd_create("saved", MFD_CLOEXEC);
        engine::OutputFile file(out);
        doc->writeTo(file, std::chrono::system_clock::time_point{});
        file.flush();
    } catch (const engine::FormatError&) {
        ::close(fd);
        if (out >= 0)
            ::close(out);
        return;
    }
    // A file that was written must open, and say what was set.
    try {
        auto again = open(sourceOf(out));
        if (again->property(engine::Property::Title) != title ||
            again->property(engine::Property::Company) != company)
            std::abort();
    } catch (const engine::FormatError&) {
        std::abort();
    }
    ::close(out);
    ::close(fd);
}

}  // namespace fuzz
